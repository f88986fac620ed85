#pragma once

#include "stats/RawCellStatsColumns.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
class RunConcurrency;
class SpatialRunManifest;
} // namespace lumora

// Per-well (or per-tile) means and standard deviations of the per-cell
// table's numeric columns, over the cells whose barcoding totals lie inside
// each batch's central range, with the counts of each barcoding batch
// normalised to the cell's total and scaled by the median of the batches'
// median totals. The constructor filters and normalises the store in place.
class AverageNormStats {
public:
    enum AverageNormFileType { Tile = 0, Well = 1 };

    static constexpr const char* FILE_VERSION = "1.0.1";
    static constexpr const char* DEFAULT_WELLSTATS_CSV_FILENAME = "AverageNormWellStats.csv";
    static constexpr const char* DEFAULT_TILE_STATS_CSV_FILENAME = "AverageNormTileStats.csv";
    // A cell's batch total must exceed this, and the batch's 2.5 % quantile.
    static constexpr double MIN_CELL_TOTAL = 10.0;
    static constexpr double LOW_QUANTILE = 0.025;
    static constexpr double HIGH_QUANTILE = 0.975;
    static constexpr double HIGH_MARGIN = 0.5; // subtracted from the high quantile

    // The columns and cells are shared out over the side-by-side helpers of
    // `concurrency`, which must outlive the object; the results do not
    // depend on its worker count.
    AverageNormStats(std::shared_ptr<RawCellStatsColumns> columns,
                     std::shared_ptr<const lumora::SpatialRunManifest> runManifest,
                     const std::vector<std::string>& barcodingBatches, const lumora::RunConcurrency& concurrency);

    static std::filesystem::path getWellStatsFilename(const std::filesystem::path& directory);
    static std::filesystem::path getTileStatsFilename(const std::filesystem::path& directory);

    void doFilteringAndNormalization(const std::vector<std::string>& batches);

    void exportWellStatsCsv(const std::filesystem::path& path) const;
    void exportTileStatsCsv(const std::filesystem::path& path) const;
    void exportNormStatsCsv(const std::filesystem::path& path, AverageNormFileType fileType) const;

    // Linear-interpolated quantile p of an ascending list (not empty).
    static double quantile(const std::vector<double>& sorted, double p);
    // Whether the column holds values of batch `batch`: its name ends with "." + batch.
    static bool isBatchColumn(const std::string& columnName, const std::string& batch);

    std::shared_ptr<RawCellStatsColumns> columns;
    std::shared_ptr<const lumora::SpatialRunManifest> runManifest;

private:
    // The file's text; its warnings are logged.
    std::string buildCsvText(AverageNormFileType fileType) const;

    const lumora::RunConcurrency& concurrency;
};
