#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumora {

// A tile's registration transform (kind XFRM): the 2 x 3 affine map from
// base-calling coordinates to the pixel grid of the tile's cell image, with
// the registration's score and the threshold it must reach.
class AffineXform {
public:
    static constexpr int32_t EXPECTED_MAGIC_NUMBER = 0x4D524658; // "XFRM"
    static constexpr int32_t EXPECTED_VERSION = 1;
    static constexpr int32_t DATA_SECTION = 0;
    static constexpr float DEFAULT_SCORE_THRESH = 0.33332f; // a little below one third
    // Nine matrix values (3 x 3, column by column) and the score.
    static constexpr int64_t NUM_VALUES = 10;

    AffineXform(const std::filesystem::path& filename, int cycle, int channel, int subtile);

    // "BaseCalling/CellXform/<batch>/<tile>.xform", one per tile and batch.
    static std::filesystem::path getProjectionFilename(const std::filesystem::path& analysisDir,
                                                       const std::string& tile, const std::string& batch);
    // Sequencing runs: "XForms/<batch>_<tile>Z<zStep>.xform".
    static std::filesystem::path getFilename(const std::filesystem::path& analysisDir, const std::string& tile,
                                             const std::string& batch, const std::string& zStep);

    void transformInPlace(float& x, float& y) const {
        const float x0 = x;
        const float y0 = y;
        x = mat[0] * x0 + mat[1] * y0 + mat[2];
        y = mat[3] * x0 + mat[4] * y0 + mat[5];
    }

    // False for a NaN score.
    bool valid() const { return score >= thresh; }

    std::array<float, 6> mat{}; // row-major 2 x 3
    float score = 0.0f;
    float thresh = DEFAULT_SCORE_THRESH;
};

} // namespace lumora
