#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora {

// A tile's pass filter (kind FILT): one byte per polony, non-zero when the
// polony passed the instrument's filter. Its length is the tile's polony
// count, against which the base-call files are checked.
class Filter {
public:
    static constexpr int32_t EXPECTED_MAGIC_NUMBER = 0x544C4946; // "FILT"
    static constexpr int32_t EXPECTED_VERSION = 1;
    static constexpr int32_t DATA_SECTION = 0;
    static constexpr int32_t ALL_SUBTILES = -1;

    // "BaseCalling/Filter/<batch>/<tile>Z<zName>.<extension>"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& tile,
                                             const std::string& batchID, const std::string& zName,
                                             const std::string& filterExtension);
    // Sequencing runs: "Filter/<tile>.<extension>"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& tile,
                                             const std::string& filterExtension);

    explicit Filter(const std::filesystem::path& filename);
    Filter(uint64_t numPolonies, uint8_t val);

    const uint8_t* data() const { return passesFilter.data(); }

    std::vector<uint8_t> passesFilter;
    uint32_t numPolonies = 0;
};

} // namespace lumora
