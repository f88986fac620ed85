#include "stats/RawCellStats.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/RunConcurrency.h"
#include "results/CellBarcodeStats.h"
#include "results/CellMorphologyStats.h"
#include "results/CellProfilerStats.h"
#include "results/OpsTileBatchStats.h"

#include <arrow/io/file.h>
#include <arrow/util/key_value_metadata.h>
#include <fmt/format.h>
#include <parquet/column_writer.h>
#include <parquet/exception.h>
#include <parquet/file_writer.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr float MISSING = std::numeric_limits<float>::quiet_NaN();
constexpr const char* NOT_AVAILABLE = "NA";
constexpr size_t FIXED_COLUMN_COUNT = 12;
constexpr const char* OPS_COLUMN_FORMATS[] = {
    "MostAbundantTarget.{}.{}", "MostAbundantTargetCount.{}.{}", "TotalCount.{}.{}", "Confidence.{}.{}", "Gene.{}.{}",
    "ControlType.{}.{}"};
// Parquet bytes per value, less a per-row allowance, for the free-space estimate.
constexpr uint64_t PARQUET_BYTES_PER_COLUMN = 4;
constexpr uint64_t PARQUET_BYTES_PER_ROW_DISCOUNT = 19;
// Rough CSV bytes per value, only to size a tile's text reservation.
constexpr size_t CSV_BYTES_PER_VALUE_GUESS = 10;

// How many threads may work on the table at once: the run's workers, or the
// calling thread alone without a context (while the jobs keep every core busy).
size_t sideBySideWidth(const lumora::RunConcurrency* concurrency) {
    return concurrency ? std::max<size_t>(concurrency->workers(), 1) : 1;
}

// `work(k)` for k = 0 .. count - 1 (at most `sideBySideWidth` items): side by
// side through the context, or in order on the calling thread without one.
template <typename Work>
void sideBySide(const lumora::RunConcurrency* concurrency, size_t count, const Work& work) {
    if (concurrency) {
        concurrency->sideBySide(count, work);
        return;
    }
    for (size_t k = 0; k < count; ++k) {
        work(k);
    }
}

std::string quoted(const std::string& name) {
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"') {
            text += '"';
        }
        text += c;
    }
    return text + "\"";
}

// A text field as RFC 4180 wants it: quoted only when a separator, quote or
// line break inside it would otherwise split or shift the line.
void appendCsvText(std::string& buffer, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        buffer += text;
    } else {
        buffer += quoted(text);
    }
}

const std::vector<std::string>& opsSites(const lumora::Panel& panel, const std::string& batch, int line) {
    const auto sites = panel.opsBatch2SpacerGroups.find(batch);
    if (sites == panel.opsBatch2SpacerGroups.end()) {
        throw std::runtime_error(fmt::format("Line {}: Batch {} not found in opsBatch2SpacerGroups", line, batch));
    }
    return sites->second;
}

size_t countTargets(const lumora::Panel& panel, const std::string& batch, int line) {
    const auto targets = panel.batch2Targets.find(batch);
    if (targets == panel.batch2Targets.end()) {
        throw std::runtime_error(fmt::format("Line {}: Batch {} not found in batch2Targets", line, batch));
    }
    return targets->second.size();
}

// The morphology pairs (batch, target) of all tiles, in byte order.
using CellProfilerSlots = std::map<std::string, std::map<std::string, std::shared_ptr<const CellProfilerStats>>>;
std::map<std::string, std::set<std::string>> cellProfilerPairs(
    const std::map<std::string, std::shared_ptr<RawCellTileStats>>& tiles, CellProfilerSlots RawCellTileStats::*slots) {
    std::map<std::string, std::set<std::string>> pairs;
    for (const auto& [name, tile] : tiles) {
        if (!tile) {
            continue;
        }
        for (const auto& [batch, targets] : (*tile).*slots) {
            auto& names = pairs[batch];
            for (const auto& entry : targets) {
                names.insert(entry.first);
            }
        }
    }
    return pairs;
}

std::shared_ptr<CellProfilerDetails> planMorphologyColumns(
    const std::map<std::string, std::shared_ptr<RawCellTileStats>>& tiles, CellProfilerSlots RawCellTileStats::*slots,
    std::vector<RawCellStats::Column>& columns) {
    auto plan = std::make_shared<CellProfilerDetails>();
    for (const auto& [batch, targets] : cellProfilerPairs(tiles, slots)) {
        for (const auto& target : targets) {
            int32_t& count = plan->columnCounts[batch][target];
            count = 0;
            for (const auto& [name, tile] : tiles) {
                if (!tile) {
                    continue;
                }
                const auto byBatch = ((*tile).*slots).find(batch);
                if (byBatch == ((*tile).*slots).end()) {
                    continue;
                }
                const auto record = byBatch->second.find(target);
                if (record == byBatch->second.end() || !record->second) {
                    continue;
                }
                for (auto& column : record->second->getColumns()) {
                    columns.push_back({std::move(column), RawCellStats::ColumnKind::Float, false});
                    ++count;
                }
                plan->found = true;
                break;
            }
            plan->total += count;
        }
    }
    return plan->found ? plan : nullptr;
}

// `count` values of row `cell` of a CellProfiler table, or NaN for each when
// the table does not describe the tile's cells.
template <typename Sink>
void writeCellProfilerRow(Sink& sink, const CellProfilerStats* record, size_t cell, size_t numCells, int32_t count) {
    const bool usable = record != nullptr && record->numRows == numCells;
    for (int32_t j = 0; j < count; ++j) {
        const size_t position = cell * size_t{usable ? record->numColumns : 0} + static_cast<size_t>(j);
        if (usable && static_cast<uint32_t>(j) < record->numColumns && position < record->values.size()) {
            sink.measurement(record->values[position]);
        } else {
            sink.measurement(MISSING);
        }
    }
}

// A cell's position and areas in micrometres, computed in double precision
// for both files so that they carry the same values.
// A cell's centroid and areas in micrometres. The two tables round
// differently, and readers compare each with its own rule: the CSV computes in
// double precision and rounds once at the end, the Parquet table works in
// single precision from the scale factor rounded to float.
struct Micrometres {
    static Micrometres inDoublePrecision(const CellMorphologyStats::CellStats& cell, double umPerPixel) {
        const double squareUm = umPerPixel * umPerPixel;
        return {static_cast<float>(cell.x * umPerPixel), static_cast<float>(cell.y * umPerPixel),
                static_cast<float>(cell.area * squareUm), static_cast<float>(cell.nuclearArea * squareUm)};
    }

    // `squareUm` is `umPerPixel` x `umPerPixel`, computed once in float.
    static Micrometres inSinglePrecision(const CellMorphologyStats::CellStats& cell, float umPerPixel, float squareUm) {
        return {cell.x * umPerPixel, cell.y * umPerPixel, static_cast<float>(cell.area) * squareUm,
                static_cast<float>(cell.nuclearArea) * squareUm};
    }

    float x;
    float y;
    float area;
    float nuclearArea;
};

const CellProfilerStats* findCellProfilerRecord(const CellProfilerSlots& slots, const std::string& batch,
                                                const std::string& target) {
    const auto byBatch = slots.find(batch);
    if (byBatch == slots.end()) {
        return nullptr;
    }
    const auto record = byBatch->second.find(target);
    return record == byBatch->second.end() ? nullptr : record->second.get();
}

// Formats one CSV line into the buffer and the line's numbers into the store.
class CsvSink {
public:
    CsvSink(const RawCellStats& table, std::string& buffer, RawCellStatsColumns& store)
        : table(table), buffer(buffer), store(store) {}

    void startRow(size_t storeRow) {
        row = storeRow;
        column = 0;
    }
    void text(const std::string& value) { table.writeStrToCsvBuf(buffer, value); }
    void unsignedValue(uint32_t value) { table.writeIntToCsvBuf(buffer, value); }
    void floatValue(float value) { table.writeFloatToCsvBuf(buffer, value); }
    void count(int32_t value) {
        table.writeIntToCsvBuf(buffer, value);
        keep(static_cast<float>(value));
    }
    void measurement(float value) {
        table.writeFloatToCsvBuf(buffer, value);
        keep(value);
    }
    size_t storedColumns() const { return column; }

private:
    void keep(float value) {
        if (column >= store.columns.size()) {
            throw std::logic_error("Per-cell row has more numeric values than the column store");
        }
        store.columns[column++][row] = value;
    }

    const RawCellStats& table;
    std::string& buffer;
    RawCellStatsColumns& store;
    size_t row = 0;
    size_t column = 0;
};

// Gathers one row group's values column by column, as the rows hand them
// over, so that each column reaches the file writer in one batch instead of
// one value at a time. Text values point at strings that outlive the group
// (the cell records and the constants above).
class ParquetColumnsSink {
public:
    explicit ParquetColumnsSink(const std::vector<RawCellStats::Column>& columns) : columns(columns) {
        values.resize(columns.size());
    }

    void startRow() { column = 0; }
    void text(const std::string& value) { text(value.data(), value.size()); }
    // A string literal, kept by pointer rather than through a temporary string.
    void text(const char* value) { text(value, std::strlen(value)); }
    void unsignedValue(uint32_t value) {
        // A UINT_32 column holds the bits of the value in a 32-bit integer.
        next(RawCellStats::ColumnKind::Unsigned).integers.push_back(static_cast<int32_t>(value));
    }
    void floatValue(float value) { next(RawCellStats::ColumnKind::Float).floats.push_back(value); }
    void count(int32_t value) { floatValue(static_cast<float>(value)); }
    void measurement(float value) { floatValue(value); }

    void endRow() const {
        if (column != columns.size()) {
            throw std::logic_error("Per-cell row does not fill every Parquet column");
        }
    }

    // Writes the gathered rows as one row group and empties the columns. The
    // group is buffered, so that its columns can be encoded side by side (see
    // `sideBySide` below), each column by one thread; the group then reaches
    // the file in column order.
    void writeRowGroup(parquet::ParquetFileWriter& file, size_t rows, const lumora::RunConcurrency* concurrency) {
        parquet::RowGroupWriter* group = file.AppendBufferedRowGroup();
        // Taken before any value is written: asking the group for a column
        // compares the row counts of all of them.
        std::vector<parquet::ColumnWriter*> writers;
        writers.reserve(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            writers.push_back(group->column(static_cast<int>(i)));
        }
        const auto count = static_cast<int64_t>(rows);
        const auto writeColumns = [&](size_t first, size_t step) {
            for (size_t i = first; i < columns.size(); i += step) {
                Values& column = values[i];
                switch (columns[i].kind) {
                case RawCellStats::ColumnKind::Unsigned:
                    static_cast<parquet::Int32Writer*>(writers[i])
                        ->WriteBatch(count, nullptr, nullptr, column.integers.data());
                    break;
                case RawCellStats::ColumnKind::Text:
                    static_cast<parquet::ByteArrayWriter*>(writers[i])
                        ->WriteBatch(count, nullptr, nullptr, column.texts.data());
                    break;
                case RawCellStats::ColumnKind::Float:
                    static_cast<parquet::FloatWriter*>(writers[i])
                        ->WriteBatch(count, nullptr, nullptr, column.floats.data());
                    break;
                }
                column.integers.clear();
                column.texts.clear();
                column.floats.clear();
            }
        };
        const size_t width = std::clamp<size_t>(sideBySideWidth(concurrency), 1, std::max<size_t>(columns.size(), 1));
        sideBySide(concurrency, width, [&](size_t k) { writeColumns(k, width); });
        group->Close();
    }

private:
    struct Values {
        std::vector<int32_t> integers;
        std::vector<parquet::ByteArray> texts;
        std::vector<float> floats;
    };

    void text(const char* data, size_t size) {
        next(RawCellStats::ColumnKind::Text)
            .texts.emplace_back(static_cast<uint32_t>(size), reinterpret_cast<const uint8_t*>(data));
    }

    // The next column of the row, which must be of the given kind: the
    // table's rows and its schema come from the same plan.
    Values& next(RawCellStats::ColumnKind kind) {
        if (column >= columns.size() || columns[column].kind != kind) {
            throw std::logic_error("Per-cell row does not match the Parquet columns");
        }
        return values[column++];
    }

    const std::vector<RawCellStats::Column>& columns;
    std::vector<Values> values;
    size_t column = 0;
};

} // namespace

const RawCellStats::ErrorLines RawCellStats::CSV_LINES{332, 0, 572, 626, 701, 746};
const RawCellStats::ErrorLines RawCellStats::PARQUET_LINES{126, 160, 945, 978, 1037, 1077};

RawCellStats::RawCellStats(std::shared_ptr<AggregatedCellStats> cellStats)
    : aggregatedCellStats(std::move(cellStats)) {}

std::filesystem::path RawCellStats::getCsvFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_CSV_FILENAME;
}

std::filesystem::path RawCellStats::getParquetFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_PARQUET_FILENAME;
}

uint32_t RawCellStats::getNumColumns() const {
    const lumora::Panel& panel = *aggregatedCellStats->panel;
    uint64_t count = FIXED_COLUMN_COUNT;
    for (const auto& batch : panel.opsBatches) {
        count += 4 * opsSites(panel, batch.name, 79).size();
    }
    count += 2 * uint64_t{aggregatedCellStats->getTargetBatchCount()};
    return static_cast<uint32_t>(count);
}

RawCellStats::ColumnPlan RawCellStats::buildColumns(const ErrorLines& lines) const {
    if (!aggregatedCellStats || !aggregatedCellStats->panel) {
        throw std::runtime_error("Panel is not defined");
    }
    const AggregatedCellStats& cells = *aggregatedCellStats;
    const lumora::Panel& panel = *cells.panel;
    ColumnPlan plan;
    std::vector<Column>& columns = plan.columns;
    columns.reserve(getNumColumns());

    using Kind = ColumnKind;
    for (const auto& [name, kind] : {std::pair{"Cell", Kind::Unsigned},
                                     {"Well", Kind::Text},
                                     {"WellLabel", Kind::Text},
                                     {"Tile", Kind::Text},
                                     {"X", Kind::Float},
                                     {"Y", Kind::Float},
                                     {"Area", Kind::Unsigned},
                                     {"NuclearArea", Kind::Unsigned},
                                     {"Xum", Kind::Float},
                                     {"Yum", Kind::Float},
                                     {"AreaUm", Kind::Float},
                                     {"NuclearAreaUm", Kind::Float}}) {
        columns.push_back({name, kind, true});
    }

    static constexpr Kind OPS_KINDS[] = {Kind::Text,  Kind::Unsigned, Kind::Unsigned,
                                         Kind::Float, Kind::Text,     Kind::Text};
    for (const auto& batch : panel.opsBatches) {
        for (const auto& site : opsSites(panel, batch.name, lines.opsBatchColumns)) {
            for (size_t k = 0; k < std::size(OPS_COLUMN_FORMATS); ++k) {
                columns.push_back(
                    {fmt::format(fmt::runtime(OPS_COLUMN_FORMATS[k]), site, batch.name), OPS_KINDS[k], true});
            }
        }
    }

    for (const char* suffix : {"", "_Nuclear"}) {
        if (lines.countBatchColumns != 0) {
            for (const auto& batch : cells.allBatches) {
                countTargets(panel, batch, lines.countBatchColumns);
            }
        }
        std::vector<std::string> names;
        RawCellTileStats::AppendBatchTargetColumnCountNames(cells.allBatches, panel, suffix, "", names);
        for (auto& name : names) {
            columns.push_back({std::move(name), Kind::Float, false});
        }
    }

    for (const auto& [name, tile] : cells.tileStats) {
        if (!tile) {
            continue;
        }
        std::vector<std::string> names;
        plan.cellProfiler.sizeShape = tile->AppendCellProfilerSizeShapeColumnNames("", names);
        if (plan.cellProfiler.sizeShape) {
            for (auto& column : names) {
                columns.push_back({std::move(column), Kind::Float, false});
            }
            break;
        }
    }
    plan.cellProfiler.morphology = planMorphologyColumns(cells.tileStats, &RawCellTileStats::morphologyStats, columns);
    plan.cellProfiler.minRes = planMorphologyColumns(cells.tileStats, &RawCellTileStats::minResStats, columns);
    return plan;
}

void RawCellStats::keepCellProfilerPlans(const CellProfilerPlans& plans) const {
    sizeShapeDetails = plans.sizeShape;
    morphologyDetails = plans.morphology;
    minResDetails = plans.minRes;
}

std::vector<std::string> RawCellStats::getColumnNames() {
    std::vector<std::string> names;
    opsColumnNames.clear();
    const ColumnPlan plan = buildColumns(CSV_LINES);
    keepCellProfilerPlans(plan.cellProfiler);
    const std::vector<Column>& columns = plan.columns;
    names.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].quotedInCsv) {
            names.push_back(columns[i].name);
            continue;
        }
        names.push_back(quoted(columns[i].name));
        if (i >= FIXED_COLUMN_COUNT) {
            opsColumnNames.insert(names.back());
        }
    }
    return names;
}

parquet::schema::NodeVector RawCellStats::getParquetColumnNodes() const {
    if (!aggregatedCellStats || aggregatedCellStats->tileStats.empty()) {
        throw std::runtime_error("Attempted to aggregate empty RawCellStats object");
    }
    const ColumnPlan plan = buildColumns(PARQUET_LINES);
    keepCellProfilerPlans(plan.cellProfiler);
    return parquetNodes(plan.columns);
}

parquet::schema::NodeVector RawCellStats::parquetNodes(const std::vector<Column>& columns) {
    parquet::schema::NodeVector nodes;
    nodes.reserve(columns.size());
    for (const auto& column : columns) {
        switch (column.kind) {
        case ColumnKind::Unsigned:
            nodes.push_back(parquet::schema::PrimitiveNode::Make(
                column.name, parquet::Repetition::REQUIRED, parquet::Type::INT32, parquet::ConvertedType::UINT_32));
            break;
        case ColumnKind::Text:
            nodes.push_back(parquet::schema::PrimitiveNode::Make(
                column.name, parquet::Repetition::REQUIRED, parquet::Type::BYTE_ARRAY, parquet::ConvertedType::UTF8));
            break;
        case ColumnKind::Float:
            nodes.push_back(parquet::schema::PrimitiveNode::Make(column.name, parquet::Repetition::REQUIRED,
                                                                 parquet::Type::FLOAT, parquet::ConvertedType::NONE));
            break;
        }
    }
    return nodes;
}

void RawCellStats::writeIntToCsvBuf(std::string& buffer, int64_t value) const {
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    buffer.append(digits, result.ptr);
    buffer += ',';
}

void RawCellStats::writeFloatToCsvBuf(std::string& buffer, float value) const {
    // Shortest text that reads back as the same float, fixed or exponent
    // notation whichever is shorter; "nan", "-nan", "inf", "-inf" otherwise.
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    buffer.append(text, result.ptr);
    buffer += ',';
}

void RawCellStats::writeStrToCsvBuf(std::string& buffer, const std::string& text) const {
    appendCsvText(buffer, text);
    buffer += ',';
}

template <typename Sink>
void RawCellStats::writeMeasurements(Sink& sink, const CellProfilerPlans& plans, const RawCellTileStats& tile,
                                     size_t cell, size_t numCells, const ErrorLines& lines) const {
    const AggregatedCellStats& cells = *aggregatedCellStats;
    const lumora::Panel& panel = *cells.panel;

    for (const auto& batch : panel.opsBatches) {
        const auto& sites = opsSites(panel, batch.name, lines.opsBatchRows);
        const auto found = tile.opsStats.find(batch.name);
        const OpsTileBatchStats* record = found == tile.opsStats.end() ? nullptr : found->second.get();
        for (size_t site = 0; site < sites.size(); ++site) {
            const size_t position = site * size_t{record ? record->numCells : 0} + cell;
            if (record && cell < record->numCells && position < record->spacerAssignments.size()) {
                const auto& row = record->spacerAssignments[position];
                sink.text(row.spacer);
                sink.unsignedValue(row.maxCount);
                sink.unsignedValue(row.countSum);
                sink.floatValue(row.confidence);
                sink.text(row.gene);
                sink.text(row.controlType);
            } else {
                sink.text(NOT_AVAILABLE);
                sink.unsignedValue(0);
                sink.unsignedValue(0);
                sink.floatValue(MISSING);
                sink.text(NOT_AVAILABLE);
                sink.text(NOT_AVAILABLE);
            }
        }
    }

    // Each entry stands alone: one target that was not measured (or a
    // record shorter than the panel's list) leaves the others of its batch
    // as they are, and a batch always gives one value per panel target.
    for (const bool nuclear : {false, true}) {
        for (const auto& batch : cells.allBatches) {
            const size_t targets = countTargets(panel, batch, nuclear ? lines.nuclearBatch : lines.wholeCellBatch);
            const auto found = tile.counts.find(batch);
            const CellBarcodeStats* record = found == tile.counts.end() ? nullptr : found->second.get();
            const std::vector<int32_t>* values =
                record ? (nuclear ? &record->nuclearCounts : &record->cellCounts) : nullptr;
            for (size_t target = 0; target < targets; ++target) {
                if (record && cell < static_cast<size_t>(std::max(record->numCells, 0)) &&
                    target < static_cast<size_t>(std::max(record->numTargets, 0))) {
                    const size_t position = static_cast<size_t>(record->numCells) * target + cell;
                    if (position < values->size() && (*values)[position] >= 0) {
                        sink.count((*values)[position]);
                        continue;
                    }
                }
                sink.measurement(MISSING);
            }
        }
    }

    if (plans.sizeShape) {
        writeCellProfilerRow(sink, tile.sizeShape.get(), cell, numCells, plans.sizeShape->total);
    }
    for (const auto& [plan, slots] :
         {std::pair{plans.morphology.get(), &tile.morphologyStats}, std::pair{plans.minRes.get(), &tile.minResStats}}) {
        if (!plan) {
            continue;
        }
        for (const auto& [batch, targets] : plan->columnCounts) {
            for (const auto& [target, count] : targets) {
                writeCellProfilerRow(sink, findCellProfilerRecord(*slots, batch, target), cell, numCells, count);
            }
        }
    }
}

const RawCellTileStats* RawCellStats::findTile(const std::string& tileName, const ErrorLines& lines) const {
    const auto& tileStats = aggregatedCellStats->tileStats;
    const auto found = tileStats.find(tileName);
    if (found == tileStats.end()) {
        throw std::runtime_error(fmt::format("Line {}: Tile {} not found in aggregatedTiles", lines.tile, tileName));
    }
    return found->second.get();
}

std::string RawCellStats::csvHeader(const std::vector<std::string>& names) const {
    std::string header;
    for (const auto& name : names) {
        const bool preQuoted = RawCellStatsColumns::EXCLUDE_COLUMNS.count(name) != 0 || opsColumnNames.count(name) != 0;
        if (preQuoted) {
            header += name;
            header += ',';
        } else {
            writeStrToCsvBuf(header, name);
        }
    }
    header.back() = '\n';
    return header;
}

void RawCellStats::formatCsvTile(const CellProfilerPlans& plans, const std::string& tileName,
                                 const RawCellTileStats& tile, size_t firstRow, double umPerPixel,
                                 RawCellStatsColumns& store, std::string& text) const {
    const auto& records = tile.morphology->cells;
    const size_t numCells = records.size();
    text.clear();
    text.reserve(numCells * (store.columns.size() + FIXED_COLUMN_COUNT) * CSV_BYTES_PER_VALUE_GUESS);
    CsvSink sink(*this, text, store);
    for (size_t i = 0; i < numCells; ++i) {
        const auto& record = records[i];
        writeIntToCsvBuf(text, static_cast<uint32_t>((tile.tileIndex << CELL_ID_TILE_SHIFT) + record.id));
        writeStrToCsvBuf(text, tile.well);
        writeStrToCsvBuf(text, tile.wellLabel);
        writeStrToCsvBuf(text, tileName);
        writeFloatToCsvBuf(text, record.x);
        writeFloatToCsvBuf(text, record.y);
        writeIntToCsvBuf(text, record.area);
        writeIntToCsvBuf(text, record.nuclearArea);
        const Micrometres um = Micrometres::inDoublePrecision(record, umPerPixel);
        writeFloatToCsvBuf(text, um.x);
        writeFloatToCsvBuf(text, um.y);
        writeFloatToCsvBuf(text, um.area);
        writeFloatToCsvBuf(text, um.nuclearArea);
        const size_t row = firstRow + i;
        store.tiles[row] = tileName;
        store.wells[row] = tile.well;
        sink.startRow(row);
        writeMeasurements(sink, plans, tile, i, numCells, CSV_LINES);
        if (sink.storedColumns() != store.columns.size()) {
            throw std::logic_error("Per-cell row has fewer numeric values than the column store");
        }
        text.back() = '\n';
    }
}

void RawCellStats::writeCsvTiles(const std::function<void(const std::string&)>& write, const CellProfilerPlans& plans,
                                 const std::vector<CsvTileRows>& tiles, double umPerPixel, RawCellStatsColumns& store,
                                 const lumora::RunConcurrency* concurrency) const {
    const size_t width = sideBySideWidth(concurrency);
    std::vector<std::string> texts(std::min(width, tiles.size()));
    for (size_t first = 0; first < tiles.size(); first += width) {
        const size_t count = std::min(width, tiles.size() - first);
        sideBySide(concurrency, count, [&](size_t k) {
            const CsvTileRows& rows = tiles[first + k];
            formatCsvTile(plans, *rows.name, *rows.tile, rows.firstRow, umPerPixel, store, texts[k]);
        });
        for (size_t k = 0; k < count; ++k) {
            write(texts[k]);
        }
    }
}

template <typename Sink>
void RawCellStats::gatherParquetTile(const ParquetRowGroups& parquet, const std::string& tileName,
                                     const RawCellTileStats& tile, Sink& sink) const {
    const float umPerPixel = parquet.umPerPixel;
    const float squareUm = umPerPixel * umPerPixel;
    const auto& records = tile.morphology->cells;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        const Micrometres um = Micrometres::inSinglePrecision(record, umPerPixel, squareUm);
        sink.startRow();
        sink.unsignedValue(static_cast<uint32_t>((tile.tileIndex << CELL_ID_TILE_SHIFT) + record.id));
        sink.text(tile.well);
        sink.text(tile.wellLabel);
        sink.text(tileName);
        sink.floatValue(record.x);
        sink.floatValue(record.y);
        sink.unsignedValue(record.area);
        sink.unsignedValue(record.nuclearArea);
        sink.floatValue(um.x);
        sink.floatValue(um.y);
        sink.floatValue(um.area);
        sink.floatValue(um.nuclearArea);
        writeMeasurements(sink, parquet.plan.cellProfiler, tile, i, records.size(), PARQUET_LINES);
        sink.endRow();
    }
}

void RawCellStats::appendParquetTiles(ParquetRowGroups& parquet, const std::vector<ParquetTile>& tiles,
                                      const lumora::RunConcurrency* concurrency) const {
    std::vector<ParquetTile> withCells;
    for (const ParquetTile& tile : tiles) {
        if (tile.tile && tile.tile->morphology && !tile.tile->morphology->cells.empty()) {
            withCells.push_back(tile);
        }
    }
    const size_t width = sideBySideWidth(concurrency);
    std::vector<std::unique_ptr<ParquetColumnsSink>> sinks(std::min(width, withCells.size()));
    for (size_t first = 0; first < withCells.size(); first += width) {
        const size_t count = std::min(width, withCells.size() - first);
        sideBySide(concurrency, count, [&](size_t k) {
            sinks[k] = std::make_unique<ParquetColumnsSink>(parquet.plan.columns);
            gatherParquetTile(parquet, *withCells[first + k].name, *withCells[first + k].tile, *sinks[k]);
        });
        for (size_t k = 0; k < count; ++k) {
            sinks[k]->writeRowGroup(*parquet.file, withCells[first + k].tile->morphology->cells.size(), concurrency);
            ++parquet.groups;
        }
    }
}

uint64_t RawCellStats::parquetBytesEstimate(size_t numColumns) const {
    uint64_t numCells = 0;
    for (const auto& [name, tile] : aggregatedCellStats->tileStats) {
        numCells += tile ? tile->CellCount() : 0;
    }
    return numCells * (PARQUET_BYTES_PER_COLUMN * numColumns - PARQUET_BYTES_PER_ROW_DISCOUNT);
}

arrow::Result<RawCellStats::ParquetRowGroups> RawCellStats::openParquetRowGroups(
    const std::filesystem::path& temporaryPath, ColumnPlan plan,
    const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters, const std::string& analysisId) const {
    ParquetRowGroups parquet;
    parquet.plan = std::move(plan);
    const parquet::schema::NodeVector nodes = parquetNodes(parquet.plan.columns);
    const auto schema = std::static_pointer_cast<parquet::schema::GroupNode>(
        parquet::schema::GroupNode::Make("schema", parquet::Repetition::REQUIRED, nodes));
    const std::shared_ptr<parquet::WriterProperties> properties = parquet::WriterProperties::Builder()
                                                                      .compression(parquet::Compression::SNAPPY)
                                                                      ->created_by(PARQUET_CREATED_BY)
                                                                      ->build();
    const auto metadata = arrow::KeyValueMetadata::Make({"FileVersion", "AnalysisID"}, {FILE_VERSION, analysisId});
    ARROW_ASSIGN_OR_RAISE(parquet.out, arrow::io::FileOutputStream::Open(temporaryPath.string(), false));
    parquet.file = parquet::ParquetFileWriter::Open(parquet.out, schema, properties, metadata);
    parquet.umPerPixel = static_cast<float>(runParameters->umPerPixel);
    return parquet;
}

arrow::Status RawCellStats::closeParquetRowGroups(ParquetRowGroups& parquet) const {
    // A table without cells still has its one empty group.
    if (parquet.groups == 0) {
        ParquetColumnsSink(parquet.plan.columns).writeRowGroup(*parquet.file, 0, nullptr);
    }
    try {
        parquet.file->Close();
    } catch (const std::exception& error) {
        return arrow::Status::IOError(error.what());
    }
    return parquet.out->Close();
}
