#include "common/haldenfiles/filter.h"

#include "common/haldenfiles/binary_file.h"
#include "common/utils/errors.h"
#include "common/utils/format_utils.h"

#include <fstream>

namespace lumora {

namespace fs = std::filesystem;

fs::path Filter::getFilename(const fs::path& analysisDir, const std::string& tile, const std::string& batchID,
                             const std::string& zName, const std::string& filterExtension) {
    return analysisDir / string_format("BaseCalling/Filter/%s/%sZ%s.%s", batchID.c_str(), tile.c_str(), zName.c_str(),
                                       filterExtension.c_str());
}

fs::path Filter::getFilename(const fs::path& analysisDir, const std::string& tile, const std::string& filterExtension) {
    return analysisDir / string_format("Filter/%s.%s", tile.c_str(), filterExtension.c_str());
}

Filter::Filter(const fs::path& filename) {
    if (!fs::exists(filename)) {
        throw MissingFileError("Filter file doesn't exist: " + filename.string());
    }
    std::ifstream ifile(filename, std::ios::binary);
    const std::string name = filename.string();
    const BinaryFileHeader header =
        BinaryFile<uint8_t>::readHeader(ifile, name, EXPECTED_MAGIC_NUMBER, EXPECTED_VERSION);
    BinaryFileBase::checkSectionIndex(header, DATA_SECTION);
    passesFilter = BinaryFile<uint8_t>::loadData(ifile, name, header, ALL_SUBTILES, DATA_SECTION, 0, 0);
    // The polony count is the section's byte size, and callers read that many
    // filter bytes: a section of more than one 8-bit block would leave them
    // reading past the bytes loaded.
    const int64_t sectionSize = header.sections[DATA_SECTION].getTotalDataBufferSize();
    if (sectionSize != static_cast<int64_t>(passesFilter.size())) {
        throw InvalidFileError(string_format("Unexpected size of filter data in %s: %lld bytes for %lld polonies",
                                             filename.c_str(), static_cast<long long>(sectionSize),
                                             static_cast<long long>(passesFilter.size())));
    }
    numPolonies = static_cast<uint32_t>(sectionSize);
}

Filter::Filter(uint64_t numPolonies, uint8_t val)
    : passesFilter(numPolonies, val), numPolonies(static_cast<uint32_t>(numPolonies)) {}

} // namespace lumora
