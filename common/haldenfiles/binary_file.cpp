#include "common/haldenfiles/binary_file.h"

#include "common/haldenfiles/little_endian.h"
#include "common/utils/errors.h"

#include <algorithm>
#include <exception>

namespace lumora {

namespace {

// The stream's length, leaving its position at the end; -1 when unknown.
int64_t streamSize(std::istream& ifile) {
    ifile.seekg(0, std::ios::end);
    return static_cast<int64_t>(ifile.tellg());
}

void readWord(std::istream& ifile, int32_t& word, const char* message, const std::string& filename) {
    if (!ifile.read(reinterpret_cast<char*>(&word), sizeof(word))) {
        throw InvalidFileError(message + filename);
    }
}

} // namespace

BinaryFileHeader BinaryFileBase::readHeader(std::istream& ifile, const std::string& filename,
                                            int32_t expectedMagicNumber, int32_t expectedMajorVersion) {
    ifile.seekg(0);
    int32_t magicNumber = 0;
    int32_t baseVersion = 0;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;
    int32_t dataOffset = 0;
    int32_t numSections = 0;
    readWord(ifile, magicNumber, "Failed to read magic number from binary file ", filename);
    readWord(ifile, baseVersion, "Failed to read base version from binary file ", filename);
    readWord(ifile, majorVersion, "Failed to read major version number from binary file ", filename);
    readWord(ifile, minorVersion, "Failed to read minor version number from binary file ", filename);
    readWord(ifile, dataOffset, "Failed to read data offset from binary file ", filename);
    readWord(ifile, numSections, "Failed to read number of sections from binary file ", filename);

    if (magicNumber != expectedMagicNumber) {
        throw InvalidFileError("Invalid magic number in binary file " + filename);
    }
    if (baseVersion != EXPECTED_BASE_VERSION) {
        throw InvalidFileError("Unexpected base version in binary file " + filename);
    }
    if (majorVersion != expectedMajorVersion) {
        throw InvalidFileError("Unexpected major version in binary file " + filename);
    }
    if (dataOffset < HEADER_SIZE) {
        throw InvalidFileError("Invalid data offset in binary file " + filename);
    }
    if (numSections < 0) {
        throw InvalidFileError("Invalid number of sections in binary file " + filename);
    }

    // The table is allocated only once the stream is known to hold it.
    const size_t sectionsBufferSize = static_cast<size_t>(dataOffset - HEADER_SIZE);
    checkBlockInStream(ifile, "Failed to read sections from binary file ", filename, HEADER_SIZE, sectionsBufferSize);
    std::vector<uint8_t> sectionsBuffer(sectionsBufferSize);
    ifile.seekg(HEADER_SIZE);
    if (!ifile.read(reinterpret_cast<char*>(sectionsBuffer.data()), static_cast<std::streamsize>(sectionsBufferSize))) {
        throw InvalidFileError("Failed to read sections from binary file " + filename);
    }
    return {dataOffset, readSections(filename, sectionsBuffer.data(), sectionsBufferSize, numSections)};
}

std::vector<BinaryFileSection> BinaryFileBase::readSections(const std::string& filename, const uint8_t* sectionsBuffer,
                                                            size_t sectionsBufferSize, int32_t numSections) {
    std::vector<BinaryFileSection> sections;
    // A count beyond what the table can hold fails in the walk below, so it
    // must not size the reservation.
    const size_t maxSections = sectionsBufferSize / BinaryFileSection::FIXED_FIELDS_SIZE;
    sections.reserve(std::min(static_cast<size_t>(std::max(numSections, 0)), maxSections));
    size_t offset = 0;
    for (int32_t i = 0; i < numSections; ++i) {
        try {
            sections.emplace_back(sectionsBuffer + offset, sectionsBufferSize - offset);
        } catch (const std::exception& e) {
            throw InvalidFileError("Failed to read binary file section in " + filename + " because " + e.what());
        }
        offset += sections.back().numBytes;
    }
    return sections;
}

void BinaryFileBase::checkSectionIndex(const BinaryFileHeader& header, int32_t sectionIndex) {
    if (static_cast<uint32_t>(sectionIndex) >= header.sections.size()) {
        throw InvalidFileError("Section index " + std::to_string(sectionIndex) + " too large for vector of size " +
                               std::to_string(header.sections.size()));
    }
}

int64_t BinaryFileBase::getDataBufferOffset(const BinaryFileHeader& header, int32_t subtileIndex, int32_t sectionIndex,
                                            int32_t cycleIndex, int32_t channelIndex) {
    checkSectionIndex(header, sectionIndex);
    const size_t section = static_cast<size_t>(sectionIndex);
    int64_t offset = header.sections[section].getDataBufferOffset(cycleIndex, channelIndex, subtileIndex);
    bool overflow = __builtin_add_overflow(offset, int64_t{header.dataOffset}, &offset);
    for (size_t s = 0; s < section && !overflow; ++s) {
        overflow = __builtin_add_overflow(offset, header.sections[s].getTotalDataBufferSize(), &offset);
    }
    if (overflow) {
        throw InvalidFileError("Section data offset exceeds the addressable range.");
    }
    return offset;
}

int64_t BinaryFileBase::getBlockSize(const BinaryFileHeader& header, int32_t subtileIndex, int32_t sectionIndex) {
    checkSectionIndex(header, sectionIndex);
    const BinaryFileSection& section = header.sections[static_cast<size_t>(sectionIndex)];
    int64_t entries = 0;
    if (subtileIndex < 0) {
        entries = section.getTotalEntries();
    } else if (static_cast<size_t>(subtileIndex) < section.numEntriesPerSubtile.size()) {
        entries = section.numEntriesPerSubtile[static_cast<size_t>(subtileIndex)];
    } else {
        throw InvalidFileError("Subtile index exceeds the number of subtiles");
    }
    return entries * section.bitWidth / 8;
}

void BinaryFileBase::checkBlockInStream(std::istream& ifile, const char* message, const std::string& filename,
                                        int64_t offset, uint64_t size) {
    const int64_t available = streamSize(ifile);
    if (offset < 0 || available < offset || static_cast<uint64_t>(available - offset) < size) {
        // As a read past the end would: the stream stays failed.
        ifile.setstate(std::ios::failbit);
        throw InvalidFileError(message + filename);
    }
}

void BinaryFileBase::readBlock(std::istream& ifile, const std::string& filename, int64_t offset, uint64_t size,
                               void* destination) {
    ifile.seekg(offset);
    if (!ifile.read(static_cast<char*>(destination), static_cast<std::streamsize>(size))) {
        throw InvalidFileError("Failed to read data from binary file " + filename);
    }
}

} // namespace lumora
