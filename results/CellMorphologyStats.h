#pragma once

#include "results/CellPixelRuns.h"
#include "results/SegmentationMask.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Per-cell morphology of one tile: one record per label from 1 to the largest
// label of the cell mask, in label order (record i describes label i + 1).
// Positions are pixel indices of the cell mask, counted at the pixel's integer
// index. A label that no pixel carries keeps area 0 and NaN centroids.
class CellMorphologyStats {
public:
#pragma pack(push, 1)
    struct CellStats {
        uint32_t id = 0; // the label
        float x = 0.0f;  // mean column of the cell's pixels
        float y = 0.0f;  // mean row of the cell's pixels
        uint32_t area = 0;
        uint32_t nuclearArea = 0; // pixels of the cell inside a nucleus
    };
#pragma pack(pop)
    static_assert(sizeof(CellStats) == 20, "the serialised record is 20 bytes");

    static constexpr uint32_t MAGIC_NUMBER = 0x4C4C4543; // "CELL" in file order
    static constexpr uint32_t VERSION = 2;

    // One pass over the cell mask. `nuclearMask` may be null; it is read at
    // the cell pixel's position, and a position it does not cover is outside
    // every nucleus.
    CellMorphologyStats(const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask);
    // The same from the mask's runs (with the nuclear mask's flags when made with one).
    explicit CellMorphologyStats(const CellPixelRuns& runs);
    // Reads a ".cellstats" file.
    explicit CellMorphologyStats(const std::filesystem::path& path);

    // `directory`/CellAssignment/Serialization/<tile>.cellstats
    static std::filesystem::path getFilename(const std::filesystem::path& directory, const std::string& tile);

    size_t size() const { return cells.size(); }

    std::vector<CellStats> cells;
};
