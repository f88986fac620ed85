#pragma once

#include "common/haldenfiles/binary_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace lumora {

class AffineXform;

// Geometry of one subtile as stored in the locations definitions; `left` and
// `top` place the subtile's polonies in the tile.
struct SubtileLocation {
    int32_t x = 0;
    int32_t y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t index = 0;
};

// A tile's polony locations (kind LOCA, version 2 or 1): 16-bit fixed-point
// coordinates relative to each polony's subtile, turned into float points of
// the tile or, through the tile's registration transform, of its cell image.
class Locations {
public:
    static constexpr int32_t EXPECTED_MAGIC_NUMBER = 0x41434F4C; // "LOCA"
    static constexpr int32_t EXPECTED_VERSION = 2;
    static constexpr int32_t ALL_SUBTILES = -1;
    static constexpr int32_t DATA_SECTION = 0;
    static constexpr int32_t USHORT_MANTISSA_V1 = 6;
    static constexpr int32_t USHORT_MANTISSA_SPATIAL_V1 = 5;
    // Each polony is two 16-bit values, x then y.
    static constexpr int32_t BITS_PER_LOCATION = 32;
    static constexpr int32_t VALUES_PER_SUBTILE = 6; // x, y, left, top, width, height
    static constexpr int32_t V2_HEADER_VALUES = 3;   // mantissa, offset, super-resolution factor
    static constexpr int32_t MAX_MANTISSA = 30;

    // "BaseCalling/Location/<batch>/<tile>Z<zName>.loc"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& tile,
                                             const std::string& batchID, const std::string& zName);
    // Sequencing runs: "Location/<tile>.loc"
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& tile);

    // Points in the cell image: each tile point divided by the super-resolution
    // factor and mapped by the transform, which must be valid. The points are
    // written into `storage`, whose memory is reused (e.g. an earlier
    // plane's `locs`).
    Locations(const std::filesystem::path& filename, const std::filesystem::path& xformFilename, bool isSpatial,
              float superResolutionFactor, std::vector<float> storage = {});
    // Untransformed tile points.
    Locations(const std::filesystem::path& filename, bool isSpatial);

    float getGlobalXLocation(uint64_t subtileIdx, uint16_t loc) const;
    float getGlobalYLocation(uint64_t subtileIdx, uint16_t loc) const;

    // Two floats per polony, x then y.
    const float* data() const { return locs.data(); }

    std::vector<int32_t> numPoloniesPerSubtile;
    std::vector<float> locs;
    uint32_t numPolonies = 0;
    float USHORT_OFFSET = 128.0f;
    float USHORT_TO_FLOAT_FACTOR = 1.0f / 64.0f;
    float SUPER_RESOLUTION_FACTOR = 2.0f;
    std::vector<SubtileLocation> subtileLocations;

private:
    static std::ifstream getFstream(const std::filesystem::path& filename);
    BinaryFileHeader readHeader(std::istream& ifile, const std::string& filename, bool isSpatial);
    void parseLocationsDefinitions(const std::string& filename, size_t numSubtiles,
                                   const std::vector<uint8_t>& dataDefinitions, int32_t majorVersion, bool isSpatial);
    void xformLocsAndConvertToGlobalCoordinates(int32_t numPoloniesSubtile, const uint16_t* locsBuffer,
                                                size_t subtileIdx, const AffineXform& xform, float* points);
    void locsToGlobalCoordinates(const std::vector<int32_t>& entriesPerSubtile,
                                 const std::vector<uint16_t>& locsBuffer);

    float toFloat(uint16_t loc) const { return static_cast<float>(loc) * USHORT_TO_FLOAT_FACTOR - USHORT_OFFSET; }
};

} // namespace lumora
