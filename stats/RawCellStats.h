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
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumora {
class RunConcurrency;
class SpatialRunParameters;
} // namespace lumora

// The per-cell table of the run, one row per cell of every tile: its column
// plan and the formatting of a tile's rows, as RawCellStats.csv lines (which
// also fill the column store of the average-normalised statistics) and as a
// RawCellStats.parquet row group, both from one column plan so that the two
// files always have the same columns. RawCellTableWriter writes the files.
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

    // The table's formatting, used by its one writer (RawCellTableWriter),
    // which writes each tile once every record of it is in.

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
    // The record of a tile of the run; fails with the writer's line when the
    // aggregation has none.
    const RawCellTileStats* findTile(const std::string& tileName, const ErrorLines& lines) const;
    // The CSV header line of the column names.
    std::string csvHeader(const std::vector<std::string>& names) const;
    // A tile with cells to write, and the first of its rows in the store.
    struct CsvTileRows {
        const std::string* name;
        const RawCellTileStats* tile;
        size_t firstRow;
    };
    // Formats the tiles (their store rows must exist) and hands their lines
    // to `write` in the order given, formatting up to the context's worker
    // count of tiles at once (one, on the calling thread, without a
    // context), each into its own text: the bytes do not depend on the thread
    // count, and at most that many tiles' lines are held at a time.
    void writeCsvTiles(const std::function<void(const std::string&)>& write, const CellProfilerPlans& plans,
                       const std::vector<CsvTileRows>& tiles, double umPerPixel, RawCellStatsColumns& store,
                       const lumora::RunConcurrency* concurrency) const;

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
    // A tile of the Parquet file, with its name as the run lists it.
    struct ParquetTile {
        const std::string* name;
        const RawCellTileStats* tile;
    };
    // Writes each tile with cells as one row group, in the order given. Up
    // to the context's worker count of tiles gather their columns at once,
    // each on a thread of its own, and each group's columns are encoded by up
    // to that many threads; the groups reach the file in order. Without a
    // context, all of it runs on the calling thread.
    void appendParquetTiles(ParquetRowGroups& parquet, const std::vector<ParquetTile>& tiles,
                            const lumora::RunConcurrency* concurrency) const;
    // Writes the empty group of a table without cells, then the footer.
    arrow::Status closeParquetRowGroups(ParquetRowGroups& parquet) const;
    // The free-space estimate of the Parquet file, over every tile's cells.
    uint64_t parquetBytesEstimate(size_t numColumns) const;

private:
    // Formats one tile's lines into `text` (emptied first) and its numbers
    // into the store's rows from `firstRow` on, which must exist.
    void formatCsvTile(const CellProfilerPlans& plans, const std::string& tileName, const RawCellTileStats& tile,
                       size_t firstRow, double umPerPixel, RawCellStatsColumns& store, std::string& text) const;
    void keepCellProfilerPlans(const CellProfilerPlans& plans) const;
    static parquet::schema::NodeVector parquetNodes(const std::vector<Column>& columns);
    // Hands the tile's rows to the sink, column by column.
    template <typename Sink>
    void gatherParquetTile(const ParquetRowGroups& parquet, const std::string& tileName, const RawCellTileStats& tile,
                           Sink& sink) const;

    template <typename Sink>
    void writeMeasurements(Sink& sink, const CellProfilerPlans& plans, const RawCellTileStats& tile, size_t cell,
                           size_t numCells, const ErrorLines& lines) const;
};
