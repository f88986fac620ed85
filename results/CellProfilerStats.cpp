/*
 * Reads per-cell measurement spreadsheets into one flat table of floats and names the columns that
 * were kept. Three nested types, one per kind of spreadsheet, each supply the expected header, the
 * column indices to leave out and the file paths. The constructor picks one of them by mode and
 * parses the whole file, checking the header first and then each row's width. getColumns later
 * applies the same exclusions in the same order, so its names line up with the stored values.
 */
#include "results/CellProfilerStats.h"

#include "common/utils/errors.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

// The position of a name is its column index in the file, and the header must match name by name
// in this order. Inserting or moving an entry therefore means renumbering EXCLUDE_COL_IDX as well.
// Taking a name out without lowering the array size still compiles, but leaves an empty expected
// name at the end.
const std::array<std::string_view, 31> CellProfilerStats::SizeShape::COLUMNS = {
    "ImageNumber",
    "ObjectNumber",
    "AreaShape_Area",
    "AreaShape_BoundingBoxArea",
    "AreaShape_BoundingBoxMaximum_X",
    "AreaShape_BoundingBoxMaximum_Y",
    "AreaShape_BoundingBoxMinimum_X",
    "AreaShape_BoundingBoxMinimum_Y",
    "AreaShape_Center_X",
    "AreaShape_Center_Y",
    "AreaShape_Compactness",
    "AreaShape_ConvexArea",
    "AreaShape_Eccentricity",
    "AreaShape_EquivalentDiameter",
    "AreaShape_EulerNumber",
    "AreaShape_Extent",
    "AreaShape_FormFactor",
    "AreaShape_MajorAxisLength",
    "AreaShape_MaxFeretDiameter",
    "AreaShape_MaximumRadius",
    "AreaShape_MeanRadius",
    "AreaShape_MedianRadius",
    "AreaShape_MinFeretDiameter",
    "AreaShape_MinorAxisLength",
    "AreaShape_Orientation",
    "AreaShape_Perimeter",
    "AreaShape_Solidity",
    "Location_Center_X",
    "Location_Center_Y",
    "Location_Center_Z",
    "Number_Object_Number",
};
// Object numbering, area, bounding box and position are known from the mask
// already; only the shape descriptors are kept.
const std::set<uint32_t> CellProfilerStats::SizeShape::EXCLUDE_COL_IDX = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 27, 28, 29, 30};

// MorphologyTarget stands in each measured name where getColumns later puts the real target and
// batch. The file itself must carry the placeholder literally, as the header check compares
// against these strings before any replacement.
const std::array<std::string_view, 66> CellProfilerStats::Morphology::COLUMNS = {
    "ImageNumber",
    "ObjectNumber",
    "Granularity_1_MorphologyTarget",
    "Granularity_2_MorphologyTarget",
    "Granularity_3_MorphologyTarget",
    "Granularity_4_MorphologyTarget",
    "Granularity_5_MorphologyTarget",
    "Granularity_6_MorphologyTarget",
    "Granularity_7_MorphologyTarget",
    "Granularity_8_MorphologyTarget",
    "Location_Center_X",
    "Location_Center_Y",
    "Location_Center_Z",
    "Number_Object_Number",
    "Texture_AngularSecondMoment_MorphologyTarget_3_00_256",
    "Texture_AngularSecondMoment_MorphologyTarget_3_01_256",
    "Texture_AngularSecondMoment_MorphologyTarget_3_02_256",
    "Texture_AngularSecondMoment_MorphologyTarget_3_03_256",
    "Texture_Contrast_MorphologyTarget_3_00_256",
    "Texture_Contrast_MorphologyTarget_3_01_256",
    "Texture_Contrast_MorphologyTarget_3_02_256",
    "Texture_Contrast_MorphologyTarget_3_03_256",
    "Texture_Correlation_MorphologyTarget_3_00_256",
    "Texture_Correlation_MorphologyTarget_3_01_256",
    "Texture_Correlation_MorphologyTarget_3_02_256",
    "Texture_Correlation_MorphologyTarget_3_03_256",
    "Texture_DifferenceEntropy_MorphologyTarget_3_00_256",
    "Texture_DifferenceEntropy_MorphologyTarget_3_01_256",
    "Texture_DifferenceEntropy_MorphologyTarget_3_02_256",
    "Texture_DifferenceEntropy_MorphologyTarget_3_03_256",
    "Texture_DifferenceVariance_MorphologyTarget_3_00_256",
    "Texture_DifferenceVariance_MorphologyTarget_3_01_256",
    "Texture_DifferenceVariance_MorphologyTarget_3_02_256",
    "Texture_DifferenceVariance_MorphologyTarget_3_03_256",
    "Texture_Entropy_MorphologyTarget_3_00_256",
    "Texture_Entropy_MorphologyTarget_3_01_256",
    "Texture_Entropy_MorphologyTarget_3_02_256",
    "Texture_Entropy_MorphologyTarget_3_03_256",
    "Texture_InfoMeas1_MorphologyTarget_3_00_256",
    "Texture_InfoMeas1_MorphologyTarget_3_01_256",
    "Texture_InfoMeas1_MorphologyTarget_3_02_256",
    "Texture_InfoMeas1_MorphologyTarget_3_03_256",
    "Texture_InfoMeas2_MorphologyTarget_3_00_256",
    "Texture_InfoMeas2_MorphologyTarget_3_01_256",
    "Texture_InfoMeas2_MorphologyTarget_3_02_256",
    "Texture_InfoMeas2_MorphologyTarget_3_03_256",
    "Texture_InverseDifferenceMoment_MorphologyTarget_3_00_256",
    "Texture_InverseDifferenceMoment_MorphologyTarget_3_01_256",
    "Texture_InverseDifferenceMoment_MorphologyTarget_3_02_256",
    "Texture_InverseDifferenceMoment_MorphologyTarget_3_03_256",
    "Texture_SumAverage_MorphologyTarget_3_00_256",
    "Texture_SumAverage_MorphologyTarget_3_01_256",
    "Texture_SumAverage_MorphologyTarget_3_02_256",
    "Texture_SumAverage_MorphologyTarget_3_03_256",
    "Texture_SumEntropy_MorphologyTarget_3_00_256",
    "Texture_SumEntropy_MorphologyTarget_3_01_256",
    "Texture_SumEntropy_MorphologyTarget_3_02_256",
    "Texture_SumEntropy_MorphologyTarget_3_03_256",
    "Texture_SumVariance_MorphologyTarget_3_00_256",
    "Texture_SumVariance_MorphologyTarget_3_01_256",
    "Texture_SumVariance_MorphologyTarget_3_02_256",
    "Texture_SumVariance_MorphologyTarget_3_03_256",
    "Texture_Variance_MorphologyTarget_3_00_256",
    "Texture_Variance_MorphologyTarget_3_01_256",
    "Texture_Variance_MorphologyTarget_3_02_256",
    "Texture_Variance_MorphologyTarget_3_03_256",
};
// Leaves out the image and object numbers, the centre position and the object number column, so 66
// - 6 = 60 columns are kept. Each index must be below the column count: numColumns is worked out
// from the size of this set, and an index that matches no column would make it smaller than the
// values stored per row.
const std::set<uint32_t> CellProfilerStats::Morphology::EXCLUDE_COL_IDX = {0, 1, 10, 11, 12, 13};

// These names carry the placeholder followed by ReducedResolution. getColumns removes both, so the
// names it returns no longer show the reduced resolution.
const std::array<std::string_view, 39> CellProfilerStats::MorphologyMinRes::COLUMNS = {
    "ImageNumber",
    "ObjectNumber",
    "Intensity_IntegratedIntensityEdge_MorphologyTargetReducedResolution",
    "Intensity_IntegratedIntensity_MorphologyTargetReducedResolution",
    "Intensity_LowerQuartileIntensity_MorphologyTargetReducedResolution",
    "Intensity_MADIntensity_MorphologyTargetReducedResolution",
    "Intensity_MassDisplacement_MorphologyTargetReducedResolution",
    "Intensity_MaxIntensityEdge_MorphologyTargetReducedResolution",
    "Intensity_MaxIntensity_MorphologyTargetReducedResolution",
    "Intensity_MeanIntensityEdge_MorphologyTargetReducedResolution",
    "Intensity_MeanIntensity_MorphologyTargetReducedResolution",
    "Intensity_MedianIntensity_MorphologyTargetReducedResolution",
    "Intensity_MinIntensityEdge_MorphologyTargetReducedResolution",
    "Intensity_MinIntensity_MorphologyTargetReducedResolution",
    "Intensity_StdIntensityEdge_MorphologyTargetReducedResolution",
    "Intensity_StdIntensity_MorphologyTargetReducedResolution",
    "Intensity_UpperQuartileIntensity_MorphologyTargetReducedResolution",
    "Location_CenterMassIntensity_X_MorphologyTargetReducedResolution",
    "Location_CenterMassIntensity_Y_MorphologyTargetReducedResolution",
    "Location_CenterMassIntensity_Z_MorphologyTargetReducedResolution",
    "Location_Center_X",
    "Location_Center_Y",
    "Location_Center_Z",
    "Location_MaxIntensity_X_MorphologyTargetReducedResolution",
    "Location_MaxIntensity_Y_MorphologyTargetReducedResolution",
    "Location_MaxIntensity_Z_MorphologyTargetReducedResolution",
    "Number_Object_Number",
    "RadialDistribution_FracAtD_MorphologyTargetReducedResolution_1of4",
    "RadialDistribution_FracAtD_MorphologyTargetReducedResolution_2of4",
    "RadialDistribution_FracAtD_MorphologyTargetReducedResolution_3of4",
    "RadialDistribution_FracAtD_MorphologyTargetReducedResolution_4of4",
    "RadialDistribution_MeanFrac_MorphologyTargetReducedResolution_1of4",
    "RadialDistribution_MeanFrac_MorphologyTargetReducedResolution_2of4",
    "RadialDistribution_MeanFrac_MorphologyTargetReducedResolution_3of4",
    "RadialDistribution_MeanFrac_MorphologyTargetReducedResolution_4of4",
    "RadialDistribution_RadialCV_MorphologyTargetReducedResolution_1of4",
    "RadialDistribution_RadialCV_MorphologyTargetReducedResolution_2of4",
    "RadialDistribution_RadialCV_MorphologyTargetReducedResolution_3of4",
    "RadialDistribution_RadialCV_MorphologyTargetReducedResolution_4of4",
};
// Besides the numbering and centre columns this drops the Z coordinates of the centre of mass (19)
// and of the maximum (25), while their X and Y at 17, 18, 23 and 24 stay. That keeps 39 - 8 = 31
// columns.
const std::set<uint32_t> CellProfilerStats::MorphologyMinRes::EXCLUDE_COL_IDX = {0, 1, 19, 20, 21, 22, 25, 26};

namespace {

// Shared by the size-shape and morphology kinds, so a single output directory can hold the
// spreadsheet of only one of them.
constexpr const char* SPREADSHEET_NAME = "CellMaskObjects.csv";
constexpr const char* REDUCED_RESOLUTION_SPREADSHEET_NAME = "CellMaskObjectsReducedResolution.csv";
constexpr std::string_view TARGET_PLACEHOLDER = "MorphologyTarget";
constexpr std::string_view REDUCED_RESOLUTION_SUFFIX = "ReducedResolution";

// Splits at commas (the spreadsheets are never quoted). An empty line has no fields.
std::vector<std::string_view> splitFields(std::string_view line) {
    // The fields are views into the caller's line and own no text, so they are valid only until
    // that line is changed or read over.
    std::vector<std::string_view> fields;
    if (line.empty()) {
        return fields;
    }
    // Empty fields are kept so that later ones hold their index: "a,,b" gives three fields, and
    // "a," gives two, the last one empty.
    size_t begin = 0;
    while (true) {
        const size_t comma = line.find(',', begin);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(begin));
            return fields;
        }
        fields.push_back(line.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

// getline strips only the newline, so a file with CRLF line ends would otherwise keep a '\r' on
// its last field and fail the comparison with the last header name. A line holding nothing but
// '\r' becomes empty and so has no fields.
void dropCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
}

} // namespace

std::filesystem::path CellProfilerStats::SizeShape::getFilename(const std::filesystem::path& outputDirectory) {
    return outputDirectory / SPREADSHEET_NAME;
}

// The per-tile location below the root, as opposed to the fixed name inside an output directory.
// Well "A1" and tile "T1" give Morphology/WellA1/T1_CellProfilerSizeShape.csv. Neither batch nor
// target is part of it, unlike the other two kinds.
std::filesystem::path CellProfilerStats::SizeShape::getFilename(const std::filesystem::path& root,
                                                                const std::string& well, const std::string& tile) {
    return root / fmt::format("Morphology/Well{}/{}_CellProfilerSizeShape.csv", well, tile);
}

std::filesystem::path CellProfilerStats::Morphology::getFilename(const std::filesystem::path& outputDirectory) {
    return outputDirectory / SPREADSHEET_NAME;
}

// The file name puts the batch before the tile, while the parameters take the tile first. All of
// them are strings, so swapped arguments compile and simply yield another path.
std::filesystem::path CellProfilerStats::Morphology::getFilename(const std::filesystem::path& root,
                                                                 const std::string& well, const std::string& tile,
                                                                 const std::string& batch, const std::string& target) {
    return root / fmt::format("Morphology/Well{}/{}_{}_{}_CellProfilerMorphology.csv", well, batch, tile, target);
}

std::filesystem::path CellProfilerStats::MorphologyMinRes::getFilename(const std::filesystem::path& outputDirectory) {
    return outputDirectory / REDUCED_RESOLUTION_SPREADSHEET_NAME;
}

// Differs from the morphology path only in its ending, which keeps both files of one tile, batch
// and target apart in the same directory.
std::filesystem::path CellProfilerStats::MorphologyMinRes::getFilename(const std::filesystem::path& root,
                                                                       const std::string& well, const std::string& tile,
                                                                       const std::string& batch,
                                                                       const std::string& target) {
    return root / fmt::format("Morphology/Well{}/{}_{}_{}_CellProfilerMorphologyMinRes.csv", well, batch, tile, target);
}

// Loads everything at once: an object exists only if the whole file was accepted, since any
// exception from the parsing leaves the constructor. Tile, batch and target are only stored here
// and play no part in finding or checking the file; the caller passes the finished path.
CellProfilerStats::CellProfilerStats(const std::filesystem::path& csvPath, Mode mode, std::string tile,
                                     std::string batch, std::string target)
    : mode(mode), tile(std::move(tile)), batch(std::move(batch)), target(std::move(target)) {
    if (!std::filesystem::exists(csvPath)) {
        throw lumora::MissingFileError(fmt::format("cellprofiler stats file does not exist {}", csvPath.string()));
    }
    switch (mode) {
    case Mode::MorphologyMinRes:
        readCSVStats<MorphologyMinRes>(csvPath);
        break;
    case Mode::Morphology:
        readCSVStats<Morphology>(csvPath);
        break;
    case Mode::SizeShape:
        readCSVStats<SizeShape>(csvPath);
        break;
    default:
        throw std::runtime_error("Unknown cellprofiler mode");
    }
}

// Appends to values and numRows without clearing them, so it relies on being run once per object,
// as the constructor does. K supplies COLUMNS and EXCLUDE_COL_IDX.
template <typename K>
void CellProfilerStats::readCSVStats(const std::filesystem::path& csvPath) {
    const size_t expectedFields = K::COLUMNS.size();
    // Set before anything is read, so that even an empty file leaves the right column count and
    // only the rows are missing.
    numColumns = static_cast<uint32_t>(expectedFields - K::EXCLUDE_COL_IDX.size());
    const std::string pathText = csvPath.string();

    std::ifstream in(csvPath);
    std::string line;
    if (!std::getline(in, line)) {
        return; // no header: nothing was measured
    }
    dropCarriageReturn(line);
    // These views point into line, which the row loop overwrites, so the header must be checked
    // before the next getline and not used afterwards.
    const std::vector<std::string_view> header = splitFields(line);
    // A header that stops early is treated like a wrong one: its rows could
    // not fill the table and would shift the cells after them.
    for (size_t i = 0; i < expectedFields; ++i) {
        // The length test comes first so that a short header is never indexed past its end. A
        // blank first line has no fields and fails at index 0, whereas a wholly empty file has
        // already returned. Columns beyond the expected ones are not looked at, here or in the
        // rows.
        if (i >= header.size() || header[i] != K::COLUMNS[i]) {
            throw lumora::InvalidFileError(
                fmt::format("Column idx {} does not match expected for cellprofiler CSV {}", i, pathText));
        }
    }

    while (std::getline(in, line)) {
        dropCarriageReturn(line);
        const std::vector<std::string_view> fields = splitFields(line);
        // Row r must describe cell r + 1: a short or empty line would shift
        // every later row onto the wrong cell and read past the table.
        if (fields.size() < expectedFields) {
            // numRows grows only after this check, so adding 1 names the row at hand, counted from
            // the first line after the header.
            throw lumora::InvalidFileError(fmt::format("Row {} of cellprofiler CSV {} has {} columns, expected {}",
                                                       numRows + 1, pathText, fields.size(), expectedFields));
        }
        ++numRows;
        for (size_t j = 0; j < expectedFields; ++j) {
            // Each row appends exactly its kept columns in file order, so the table is row by row:
            // kept column j of row r is at r x numColumns + j. With the 17 columns of the
            // size-shape kind, row 2 starts at 34. Excluded fields are never parsed, so they may
            // hold any text.
            if (K::EXCLUDE_COL_IDX.count(static_cast<uint32_t>(j)) == 0) {
                // stof takes a std::string, hence the copy. An empty or non-numeric field throws
                // std::invalid_argument and ends the load, while "nan" is accepted as a value.
                values.push_back(std::stof(std::string(fields[j])));
            }
        }
    }
}

// Walks the same columns with the same exclusions as readCSVStats, so name j belongs to value j of
// every row. Changing the filter or the order in one of them requires the same change in the
// other.
template <typename K>
std::vector<std::string> CellProfilerStats::getColumnsForMode() const {
    const std::string targetAndBatch = fmt::format("{}.{}", target, batch);
    std::vector<std::string> columns;
    columns.reserve(numColumns);
    for (size_t i = 0; i < K::COLUMNS.size(); ++i) {
        if (K::EXCLUDE_COL_IDX.count(static_cast<uint32_t>(i)) != 0) {
            continue;
        }
        std::string name(K::COLUMNS[i]);
        // The suffix goes first so that a target name holding the same word keeps it.
        const size_t suffix = name.find(REDUCED_RESOLUTION_SUFFIX);
        if (suffix != std::string::npos) {
            name.erase(suffix, REDUCED_RESOLUTION_SUFFIX.size());
        }
        // With target "T" and batch "B1", Intensity_MaxIntensity_MorphologyTargetReducedResolution
        // has lost its suffix by now and becomes Intensity_MaxIntensity_T.B1. Size-shape names
        // hold no placeholder and pass unchanged, whatever the target and batch are.
        const size_t placeholder = name.find(TARGET_PLACEHOLDER);
        if (placeholder != std::string::npos) {
            name.replace(placeholder, TARGET_PLACEHOLDER.size(), targetAndBatch);
        }
        columns.push_back(std::move(name));
    }
    return columns;
}

// Builds the names afresh on each call from the mode, target and batch, without going back to the
// file. A new mode needs a case here as well as in the constructor and in modeStr, or it ends in
// the exception.
std::vector<std::string> CellProfilerStats::getColumns() const {
    switch (mode) {
    case Mode::SizeShape:
        return getColumnsForMode<SizeShape>();
    case Mode::Morphology:
        return getColumnsForMode<Morphology>();
    case Mode::MorphologyMinRes:
        return getColumnsForMode<MorphologyMinRes>();
    default:
        throw std::runtime_error("Unkonwn cellprofiler mode");
    }
}

// Readable text for the mode only: the paths above are not built from it, so rewording it moves no
// file.
std::string CellProfilerStats::modeStr() const {
    switch (mode) {
    case Mode::SizeShape:
        return "size-shape";
    case Mode::Morphology:
        return "morphology";
    case Mode::MorphologyMinRes:
        return "morphology min-res";
    default:
        throw std::runtime_error("Unkonwn cellprofiler mode");
    }
}
