#include "common/haldenfiles/zip_archive_stat.h"

#include "common/haldenfiles/imemstream.h"
#include "common/haldenfiles/little_endian.h"
#include "common/utils/errors.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace lumora {

namespace {

template <typename T>
bool readValue(std::istream& ifile, T& value) {
    return static_cast<bool>(ifile.read(reinterpret_cast<char*>(&value), sizeof(T)));
}

template <typename T>
T readOrThrow(std::istream& ifile, const char* message) {
    T value{};
    if (!readValue(ifile, value)) {
        throw InvalidFileError(message);
    }
    return value;
}

// Reads [offset, offset + size) of the file in one piece.
bool readRange(std::ifstream& ifile, uint64_t offset, uint64_t size, std::vector<uint8_t>& bytes) {
    bytes.resize(size);
    ifile.clear();
    ifile.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(ifile.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)));
}

} // namespace

ZipArchiveStat::CentralDirectoryEntry::CentralDirectoryEntry(std::istream& ifile) {
    uint32_t signature = 0;
    if (!readValue(ifile, signature)) {
        throw InvalidFileError("Unable to parse central directory.");
    }
    if (signature != CENTRAL_DIRECTORY_HEADER_START) {
        throw InvalidFileError("Unable to find central directory header entry.");
    }
    ifile.seekg(4, std::ios::cur); // versions made by and needed
    const auto flags =
        readOrThrow<uint16_t>(ifile, "Unable to parse general purpose bit flag from central directory entry.");
    if (flags != 0) {
        throw InvalidFileError("Nonzero general purpose bit flag in zip archive unsupported");
    }
    ifile.seekg(10, std::ios::cur); // compression method, time, date, CRC-32
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    if (!readValue(ifile, compressedSize) || !readValue(ifile, uncompressedSize)) {
        throw InvalidFileError("Unable to parse compressed size from central directory.");
    }
    if (compressedSize != uncompressedSize) {
        throw InvalidFileError("Basecalls file found in archive with nonzero compression");
    }
    dataSize = uncompressedSize;
    const auto nameLength = readOrThrow<uint16_t>(ifile, "Unable to parse filename size from central directory.");
    const auto extraLength = readOrThrow<uint16_t>(ifile, "Unable to parse extra size from central directory.");
    const auto commentLength = readOrThrow<uint16_t>(ifile, "Unable to parse comment size from central directory.");
    ifile.seekg(8, std::ios::cur); // disk number start, internal and external attributes
    const auto headerOffset = readOrThrow<uint32_t>(ifile, "Unable to parse header offset from central directory.");
    // Modulo 2^32, as the 32-bit fields of the format are.
    dataOffset = static_cast<uint32_t>(headerOffset + nameLength + extraLength + LOCAL_HEADER_DATA_OFFSET);

    std::string name(nameLength, '\0');
    if (!ifile.read(name.data(), nameLength)) {
        throw InvalidFileError("Unable to parse filename from central directory.");
    }
    const size_t slash = name.find_last_of('/');
    filename = slash == std::string::npos ? name : name.substr(slash + 1);
    ifile.seekg(extraLength + commentLength, std::ios::cur);
}

ZipArchiveStat::ZipArchiveStat(const std::string& filename) {
    std::ifstream ifile(filename, std::ios::binary | std::ios::ate);
    const std::streamoff end = ifile ? static_cast<std::streamoff>(ifile.tellg()) : -1;
    if (end < static_cast<std::streamoff>(END_OF_CENTRAL_DIRECTORY_SIZE)) {
        throw InvalidFileError("Missing central directory in archive ");
    }
    const uint64_t fileSize = static_cast<uint64_t>(end);

    // The end record and the comment behind it, read in one piece.
    const uint64_t tailSize = std::min(fileSize, END_OF_CENTRAL_DIRECTORY_SIZE + MAX_COMMENT_SIZE);
    const uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail;
    if (!readRange(ifile, tailStart, tailSize, tail)) {
        throw InvalidFileError("Missing central directory in archive ");
    }
    // The first signature found from the end wins; the comment is not parsed.
    uint64_t record = tailSize - END_OF_CENTRAL_DIRECTORY_SIZE;
    while (readLittleEndian<uint32_t>(tail.data() + record) != END_OF_CENTRAL_DIRECTORY) {
        if (record == 0) {
            throw InvalidFileError("Missing central directory in archive ");
        }
        --record;
    }
    const uint8_t* endRecord = tail.data() + record;
    const uint16_t recordsOnDisk = readLittleEndian<uint16_t>(endRecord + 8);
    const uint16_t totalRecords = readLittleEndian<uint16_t>(endRecord + 10);
    const uint32_t directorySize = readLittleEndian<uint32_t>(endRecord + 12);
    if (recordsOnDisk != totalRecords) {
        throw InvalidFileError("Zipfile split between disks not supported.");
    }
    if (totalRecords == 0) {
        return;
    }

    // The directory is taken to end where the end record starts; its records
    // are parsed from memory, up to the end of the file as a stream would.
    const uint64_t endRecordStart = tailStart + record;
    if (directorySize > endRecordStart) {
        throw InvalidFileError("Unable to parse central directory.");
    }
    const uint64_t directoryStart = endRecordStart - directorySize;
    std::vector<uint8_t> directory;
    if (!readRange(ifile, directoryStart, fileSize - directoryStart, directory)) {
        throw InvalidFileError("Unable to parse central directory.");
    }
    imemstream records(directory.data(), directory.size());
    for (uint16_t i = 0; i < totalRecords; ++i) {
        const CentralDirectoryEntry entry(records);
        if (!entry.filename.empty()) {
            filename2DataOffset[entry.filename] = entry.dataOffset;
            filename2DataSize[entry.filename] = entry.dataSize;
        }
    }
}

} // namespace lumora
