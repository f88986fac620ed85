#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One spreadsheet that CellProfiler exported, read back as a dense row-major
// table of floats: one row per object in file order (row r is the cell with
// label r + 1, because the project files keep the mask labels as object
// numbers) and one column per kept measurement.
class CellProfilerStats {
public:
    // Scoped so that the enumerators do not clash with the nested kind types
    // of the same names; the numbering is what the aggregation files by.
    enum class Mode : int { SizeShape = 0, Morphology = 1, MorphologyMinRes = 2 };

    // Cell size and shape of a tile, from CellMaskObjects.csv of a size-shape run.
    struct SizeShape {
        static const std::array<std::string_view, 31> COLUMNS;
        static const std::set<uint32_t> EXCLUDE_COL_IDX;

        // outputDirectory/CellMaskObjects.csv
        static std::filesystem::path getFilename(const std::filesystem::path& outputDirectory);
        // root/Morphology/Well<well>/<tile>_CellProfilerSizeShape.csv
        static std::filesystem::path getFilename(const std::filesystem::path& root, const std::string& well,
                                                 const std::string& tile);
    };

    // Granularity and texture of one target at full resolution, from
    // CellMaskObjects.csv of a morphology run.
    struct Morphology {
        static const std::array<std::string_view, 66> COLUMNS;
        static const std::set<uint32_t> EXCLUDE_COL_IDX;

        // outputDirectory/CellMaskObjects.csv
        static std::filesystem::path getFilename(const std::filesystem::path& outputDirectory);
        // root/Morphology/Well<well>/<batch>_<tile>_<target>_CellProfilerMorphology.csv
        static std::filesystem::path getFilename(const std::filesystem::path& root, const std::string& well,
                                                 const std::string& tile, const std::string& batch,
                                                 const std::string& target);
    };

    // Intensity and its radial distribution of one target at half
    // resolution, from CellMaskObjectsReducedResolution.csv of a morphology run.
    struct MorphologyMinRes {
        static const std::array<std::string_view, 39> COLUMNS;
        static const std::set<uint32_t> EXCLUDE_COL_IDX;

        // outputDirectory/CellMaskObjectsReducedResolution.csv
        static std::filesystem::path getFilename(const std::filesystem::path& outputDirectory);
        // root/Morphology/Well<well>/<batch>_<tile>_<target>_CellProfilerMorphologyMinRes.csv
        static std::filesystem::path getFilename(const std::filesystem::path& root, const std::string& well,
                                                 const std::string& tile, const std::string& batch,
                                                 const std::string& target);
    };

    // Reads the spreadsheet. Throws lumora::MissingFileError when it is
    // absent, lumora::InvalidFileError when its header or a row does not
    // have the expected columns, and the conversion's std::invalid_argument
    // or std::out_of_range for a kept field that is not a float.
    CellProfilerStats(const std::filesystem::path& csvPath, Mode mode, std::string tile, std::string batch,
                      std::string target);

    // The kept column names in order, with the target and batch in place of
    // "MorphologyTarget" and without "ReducedResolution".
    std::vector<std::string> getColumns() const;

    // "size-shape", "morphology" or "morphology min-res".
    std::string modeStr() const;

    uint32_t numRows = 0;
    uint32_t numColumns = 0;
    std::vector<float> values; // row r, kept column c at r * numColumns + c
    Mode mode;
    std::string tile;
    std::string batch;  // empty for SizeShape
    std::string target; // empty for SizeShape

private:
    template <typename K>
    void readCSVStats(const std::filesystem::path& csvPath);

    template <typename K>
    std::vector<std::string> getColumnsForMode() const;
};
