#pragma once

#include "stats/AggregatedCellStats.h"
#include "stats/CellProfilerDetails.h"
#include "stats/RawCellStatsColumns.h"

#include <arrow/io/file.h>
#include <arrow/status.h>
#include <parquet/file_writer.h>
#include <parquet/schema.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace lumora {
class SpatialRunParameters;
}

// The per-cell table of the run, one row per cell of every tile: written as
// RawCellStats.csv (which also fills the column store of the
// average-normalised statistics) and as RawCellStats.parquet, both from one
// column plan so that the two files always have the same columns.
class RawCellStats {
public:
    static constexpr const char* DEFAULT_CSV_FILENAME = "RawCellStats.csv";
    static constexpr const char* DEFAULT_PARQUET_FILENAME = "RawCellStats.parquet";
    static constexpr const char* FILE_VERSION = "1.1.0";
    static constexpr const char* PARQUET_CREATED_BY = "Halden Coravels";
    static constexpr uint64_t RESERVED_CELLS_PER_TILE = 1000; // first guess for the column store
    static constexpr uint32_t CELL_ID_TILE_SHIFT = 16;        // cell id = tile index x 65,536 + label

    explicit RawCellStats(std::shared_ptr<AggregatedCellStats> cellStats);

    static std::filesystem::path getCsvFilename(const std::filesystem::path& directory);
    static std::filesystem::path getParquetFilename(const std::filesystem::path& directory);

    // The CSV header names in table order; the fixed and OPS names carry
    // their enclosing quotes. Rebuilds the three CellProfiler plans and the
    // OPS name set.
    std::vector<std::string> getColumnNames();
    // A capacity hint for the name list, not its length.
    uint32_t getNumColumns() const;

    // Writes RawCellStats.csv and returns the store of its numeric columns;
    // null, writing nothing, when the run has no tiles.
    std::shared_ptr<RawCellStatsColumns> exportCsv(
        const std::filesystem::path& path, const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters);

    // Writes both files at once, the Parquet file beside the CSV file, each
    // handling up to `threads` tiles at a time, and returns what `exportCsv`
    // returns. The files and the log lines are those of the two calls one
    // after the other; when both writers fail, the CSV writer's failure is
    // the one reported.
    std::shared_ptr<RawCellStatsColumns> exportCsvAndParquet(
        const std::filesystem::path& csvPath, const std::filesystem::path& parquetPath,
        const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters, const std::string& analysisId,
        size_t threads);

    // Writes RawCellStats.parquet; fails with "Failed to write <path>. <status>".
    void exportParquet(const std::filesystem::path& path,
                       const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                       const std::string& analysisId) const;
    // The same with the failure as a status; `parquetThreads` threads gather
    // tiles' rows and encode a row group's columns side by side.
    arrow::Status exportParquetAndGetStatus(const std::filesystem::path& path,
                                            const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                                            const std::string& analysisId, size_t parquetThreads = 1) const;
    // The Parquet columns in table order; rebuilds the three CellProfiler plans.
    parquet::schema::NodeVector getParquetColumnNodes() const;

    // Each appends one CSV field and its "," to the buffer.
    void writeIntToCsvBuf(std::string& buffer, int64_t value) const;
    void writeFloatToCsvBuf(std::string& buffer, float value) const;
    void writeStrToCsvBuf(std::string& buffer, const std::string& text) const;

    std::shared_ptr<AggregatedCellStats> aggregatedCellStats;
    // Column plans of the three CellProfiler modes; null for a mode without columns.
    mutable std::shared_ptr<CellProfilerDetails> sizeShapeDetails;
    mutable std::shared_ptr<CellProfilerDetails> morphologyDetails;
    mutable std::shared_ptr<CellProfilerDetails> minResDetails;
    std::set<std::string> opsColumnNames; // quoted, as in the CSV header

    // How a column's values are typed in the Parquet file.
    enum class ColumnKind { Unsigned, Text, Float };
    struct Column {
        std::string name; // without quotes
        ColumnKind kind;
        bool quotedInCsv; // the fixed and OPS names
    };

    // Fixed source line numbers that the table's failure messages carry, one
    // set for the CSV writer and one for the Parquet writer.
    struct ErrorLines {
        int opsBatchColumns;
        int countBatchColumns; // 0: the standard map error
        int tile;
        int opsBatchRows;
        int wholeCellBatch;
        int nuclearBatch;
    };
    static const ErrorLines CSV_LINES;
    static const ErrorLines PARQUET_LINES;

private:
    friend class RawCellStatsStream;

    // The CellProfiler plans a row is written with.
    struct CellProfilerPlans {
        std::shared_ptr<CellProfilerDetails> sizeShape;
        std::shared_ptr<CellProfilerDetails> morphology;
        std::shared_ptr<CellProfilerDetails> minRes;
    };
    struct ColumnPlan {
        std::vector<Column> columns;
        CellProfilerPlans cellProfiler;
    };

    // The one column plan of both files. Touches no member, so that the
    // Parquet writer can build its own while the CSV writer runs.
    ColumnPlan buildColumns(const ErrorLines& lines) const;
    void keepCellProfilerPlans(const CellProfilerPlans& plans) const;
    static parquet::schema::NodeVector parquetNodes(const std::vector<Column>& columns);
    // The CSV header line of the column names.
    std::string csvHeader(const std::vector<std::string>& names) const;
    // Formats one tile's lines into `text` (emptied first) and its numbers
    // into the store's rows from `firstRow` on, which must exist.
    void formatCsvTile(const CellProfilerPlans& plans, const std::string& tileName, const RawCellTileStats& tile,
                       size_t firstRow, double umPerPixel, RawCellStatsColumns& store, std::string& text) const;
    // A tile with cells to write, and the first of its rows in the store.
    struct CsvTileRows {
        const std::string* name;
        const RawCellTileStats* tile;
        size_t firstRow;
    };
    // Formats the tiles (their store rows must exist) and writes their lines
    // to `out` in the order given, formatting up to `threads` tiles at once,
    // each into its own text: the bytes do not depend on the thread count,
    // and at most that many tiles' lines are held at a time.
    void writeCsvTiles(std::ostream& out, const CellProfilerPlans& plans, const std::vector<CsvTileRows>& tiles,
                       double umPerPixel, RawCellStatsColumns& store, size_t threads) const;

    // A Parquet file being written one row group per tile, in run order.
    struct ParquetRowGroups {
        ColumnPlan plan;
        std::shared_ptr<arrow::io::FileOutputStream> out;
        std::unique_ptr<parquet::ParquetFileWriter> file;
        float umPerPixel = 0;
        size_t groups = 0;
    };
    // Opens `temporaryPath` with the schema of `plan` (from
    // `buildColumns(PARQUET_LINES)`) and the table's metadata.
    arrow::Result<ParquetRowGroups> openParquetRowGroups(
        const std::filesystem::path& temporaryPath, ColumnPlan plan,
        const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters, const std::string& analysisId) const;
    // Writes the tile's cells as one row group, encoding up to `threads` columns at once.
    void appendParquetTile(ParquetRowGroups& parquet, const std::string& tileName, const RawCellTileStats& tile,
                           size_t threads) const;
    // Hands the tile's rows to the sink, column by column.
    template <typename Sink>
    void gatherParquetTile(const ParquetRowGroups& parquet, const std::string& tileName, const RawCellTileStats& tile,
                           Sink& sink) const;
    // Writes the empty group of a table without cells, then the footer.
    arrow::Status closeParquetRowGroups(ParquetRowGroups& parquet) const;
    // The free-space estimate of the Parquet file, over every tile's cells.
    uint64_t parquetBytesEstimate(size_t numColumns) const;

    // `exportCsv` without its log line, formatting up to `csvThreads` tiles at once.
    std::shared_ptr<RawCellStatsColumns> writeCsv(
        const std::filesystem::path& path, const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
        size_t csvThreads);

    template <typename Sink>
    void writeMeasurements(Sink& sink, const CellProfilerPlans& plans, const RawCellTileStats& tile, size_t cell,
                           size_t numCells, const ErrorLines& lines) const;
};
