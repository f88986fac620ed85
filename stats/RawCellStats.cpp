#include "stats/RawCellStats.h"

#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/file_utils.h"
#include "common/utils/logger.h"
#include "jobs/CellBarcodeStats.h"
#include "jobs/CellMorphologyStats.h"
#include "jobs/CellProfilerStats.h"
#include "jobs/OpsTileBatchStats.h"

#include <arrow/io/file.h>
#include <arrow/util/key_value_metadata.h>
#include <fmt/format.h>
#include <parquet/exception.h>
#include <parquet/stream_writer.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr float MISSING = std::numeric_limits<float>::quiet_NaN();
constexpr const char* NOT_AVAILABLE = "NA";
constexpr size_t FIXED_COLUMN_COUNT = 12;
constexpr const char* OPS_COLUMN_FORMATS[] = {"MostAbundantTarget.{}.{}", "MostAbundantTargetCount.{}.{}",
                                              "TotalCount.{}.{}",         "Confidence.{}.{}",
                                              "Gene.{}.{}",               "ControlType.{}.{}"};
// Parquet bytes per value, less a per-row allowance, for the free-space estimate.
constexpr uint64_t PARQUET_BYTES_PER_COLUMN = 4;
constexpr uint64_t PARQUET_BYTES_PER_ROW_DISCOUNT = 19;
// Rough CSV bytes per value, only to size the first buffer reservation.
constexpr size_t CSV_BYTES_PER_VALUE_GUESS = 10;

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
std::map<std::string, std::set<std::string>>
cellProfilerPairs(const std::map<std::string, std::shared_ptr<RawCellTileStats>>& tiles,
                  CellProfilerSlots RawCellTileStats::*slots) {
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

std::shared_ptr<CellProfilerDetails>
planMorphologyColumns(const std::map<std::string, std::shared_ptr<RawCellTileStats>>& tiles,
                      CellProfilerSlots RawCellTileStats::*slots, std::vector<RawCellStats::Column>& columns) {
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
struct Micrometres {
    Micrometres(const CellMorphologyStats::CellStats& cell, double umPerPixel)
        : x(static_cast<float>(cell.x * umPerPixel)), y(static_cast<float>(cell.y * umPerPixel)),
          area(static_cast<float>(cell.area * (umPerPixel * umPerPixel))),
          nuclearArea(static_cast<float>(cell.nuclearArea * (umPerPixel * umPerPixel))) {}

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

    void startRow() { column = 0; }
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
        store.columns[column++].push_back(value);
    }

    const RawCellStats& table;
    std::string& buffer;
    RawCellStatsColumns& store;
    size_t column = 0;
};

class ParquetSink {
public:
    explicit ParquetSink(parquet::StreamWriter& stream) : stream(stream) {}

    void text(const std::string& value) { stream << value; }
    void unsignedValue(uint32_t value) { stream << value; }
    void floatValue(float value) { stream << value; }
    void count(int32_t value) { stream << static_cast<float>(value); }
    void measurement(float value) { stream << value; }

private:
    parquet::StreamWriter& stream;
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

uint32_t RawCellStats::getNumRows() const { return aggregatedCellStats->getCellCount(); }

std::vector<RawCellStats::Column> RawCellStats::buildColumns(const ErrorLines& lines) const {
    if (!aggregatedCellStats || !aggregatedCellStats->panel) {
        throw std::runtime_error("Panel is not defined");
    }
    const AggregatedCellStats& cells = *aggregatedCellStats;
    const lumora::Panel& panel = *cells.panel;
    std::vector<Column> columns;
    columns.reserve(getNumColumns());

    using Kind = ColumnKind;
    for (const auto& [name, kind] : {std::pair{"Cell", Kind::Unsigned}, {"Well", Kind::Text},
                                     {"WellLabel", Kind::Text}, {"Tile", Kind::Text}, {"X", Kind::Float},
                                     {"Y", Kind::Float}, {"Area", Kind::Unsigned}, {"NuclearArea", Kind::Unsigned},
                                     {"Xum", Kind::Float}, {"Yum", Kind::Float}, {"AreaUm", Kind::Float},
                                     {"NuclearAreaUm", Kind::Float}}) {
        columns.push_back({name, kind, true});
    }

    static constexpr Kind OPS_KINDS[] = {Kind::Text, Kind::Unsigned, Kind::Unsigned,
                                         Kind::Float, Kind::Text, Kind::Text};
    for (const auto& batch : panel.opsBatches) {
        for (const auto& site : opsSites(panel, batch.name, lines.opsBatchColumns)) {
            for (size_t k = 0; k < std::size(OPS_COLUMN_FORMATS); ++k) {
                columns.push_back({fmt::format(fmt::runtime(OPS_COLUMN_FORMATS[k]), site, batch.name), OPS_KINDS[k],
                                   true});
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

    sizeShapeDetails = nullptr;
    for (const auto& [name, tile] : cells.tileStats) {
        if (!tile) {
            continue;
        }
        std::vector<std::string> names;
        sizeShapeDetails = tile->AppendCellProfilerSizeShapeColumnNames("", names);
        if (sizeShapeDetails) {
            for (auto& column : names) {
                columns.push_back({std::move(column), Kind::Float, false});
            }
            break;
        }
    }
    morphologyDetails = planMorphologyColumns(cells.tileStats, &RawCellTileStats::morphologyStats, columns);
    minResDetails = planMorphologyColumns(cells.tileStats, &RawCellTileStats::minResStats, columns);
    return columns;
}

std::vector<std::string> RawCellStats::getColumnNames() {
    std::vector<std::string> names;
    opsColumnNames.clear();
    const std::vector<Column> columns = buildColumns(CSV_LINES);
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
    const std::vector<Column> columns = buildColumns(PARQUET_LINES);
    parquet::schema::NodeVector nodes;
    nodes.reserve(columns.size());
    for (const auto& column : columns) {
        switch (column.kind) {
        case ColumnKind::Unsigned:
            nodes.push_back(parquet::schema::PrimitiveNode::Make(column.name, parquet::Repetition::REQUIRED,
                                                                 parquet::Type::INT32,
                                                                 parquet::ConvertedType::UINT_32));
            break;
        case ColumnKind::Text:
            nodes.push_back(parquet::schema::PrimitiveNode::Make(column.name, parquet::Repetition::REQUIRED,
                                                                 parquet::Type::BYTE_ARRAY,
                                                                 parquet::ConvertedType::UTF8));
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
void RawCellStats::writeMeasurements(Sink& sink, const RawCellTileStats& tile, size_t cell, size_t numCells,
                                     const ErrorLines& lines) const {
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
            const std::vector<int32_t>* values = record ? (nuclear ? &record->nuclearCounts : &record->cellCounts)
                                                        : nullptr;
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

    if (sizeShapeDetails) {
        writeCellProfilerRow(sink, tile.sizeShape.get(), cell, numCells, sizeShapeDetails->total);
    }
    for (const auto& [plan, slots] : {std::pair{morphologyDetails.get(), &tile.morphologyStats},
                                      std::pair{minResDetails.get(), &tile.minResStats}}) {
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

std::shared_ptr<RawCellStatsColumns>
RawCellStats::exportCsv(const std::filesystem::path& path,
                        const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters) {
    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", path.string()));
    const auto tileStats = aggregatedCellStats->tileStats;
    if (tileStats.empty()) {
        lumora::Logger::warning("No tiles to export to CSV");
        return nullptr;
    }
    if (!aggregatedCellStats->panel) {
        throw std::runtime_error("Panel is not defined");
    }
    const std::vector<std::string> names = getColumnNames();
    const auto store = std::make_shared<RawCellStatsColumns>(
        names, opsColumnNames, aggregatedCellStats->tiles.size() * RESERVED_CELLS_PER_TILE);

    std::string buffer;
    const uint64_t expectedValues = uint64_t{aggregatedCellStats->getCellCount()} * names.size();
    const uint64_t expectedBytes = (expectedValues + names.size()) * CSV_BYTES_PER_VALUE_GUESS;
    buffer.reserve(std::min<uint64_t>(CSV_BUFFER_CAPACITY, expectedBytes));
    const double umPerPixel = runParameters->umPerPixel;

    std::ofstream out;
    try {
        out.exceptions(std::ios::failbit | std::ios::badbit);
        out.open(path, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            throw std::runtime_error(fmt::format("Failed to open file '{}' for writing", path.string()));
        }
        for (const auto& name : names) {
            const bool preQuoted = RawCellStatsColumns::EXCLUDE_COLUMNS.count(name) != 0 ||
                                   opsColumnNames.count(name) != 0;
            if (preQuoted) {
                buffer += name;
                buffer += ',';
            } else {
                writeStrToCsvBuf(buffer, name);
            }
        }
        buffer.back() = '\n';

        CsvSink sink(*this, buffer, *store);
        for (const auto& tileName : aggregatedCellStats->tiles) {
            const auto found = tileStats.find(tileName);
            if (found == tileStats.end()) {
                throw std::runtime_error(
                    fmt::format("Line {}: Tile {} not found in aggregatedTiles", CSV_LINES.tile, tileName));
            }
            const RawCellTileStats* tile = found->second.get();
            if (!tile || !tile->morphology) {
                lumora::Logger::warning(fmt::format("RawCellStats skipping tile {} with no data", tileName));
                continue;
            }
            const auto& records = tile->morphology->cells;
            const size_t numCells = records.size();
            store->reserveNewCells(numCells);
            for (size_t i = 0; i < numCells; ++i) {
                if (buffer.size() >= CSV_FLUSH_THRESHOLD) {
                    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                    buffer.clear();
                }
                const auto& record = records[i];
                writeIntToCsvBuf(buffer, static_cast<uint32_t>((tile->tileIndex << CELL_ID_TILE_SHIFT) + record.id));
                writeStrToCsvBuf(buffer, tile->well);
                writeStrToCsvBuf(buffer, tile->wellLabel);
                writeStrToCsvBuf(buffer, tileName);
                writeFloatToCsvBuf(buffer, record.x);
                writeFloatToCsvBuf(buffer, record.y);
                writeIntToCsvBuf(buffer, record.area);
                writeIntToCsvBuf(buffer, record.nuclearArea);
                const Micrometres um(record, umPerPixel);
                writeFloatToCsvBuf(buffer, um.x);
                writeFloatToCsvBuf(buffer, um.y);
                writeFloatToCsvBuf(buffer, um.area);
                writeFloatToCsvBuf(buffer, um.nuclearArea);
                store->tiles.push_back(tileName);
                store->wells.push_back(tile->well);
                sink.startRow();
                writeMeasurements(sink, *tile, i, numCells, CSV_LINES);
                if (sink.storedColumns() != store->columns.size()) {
                    throw std::logic_error("Per-cell row has fewer numeric values than the column store");
                }
                buffer.back() = '\n';
            }
        }
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.close();
    } catch (const std::ios_base::failure& error) {
        throw std::runtime_error(fmt::format("Failed to write CSV file: {}", error.what()));
    }
    return store;
}

void RawCellStats::exportParquet(const std::filesystem::path& path,
                                 const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
                                 const std::string& analysisId) const {
    lumora::Logger::info(fmt::format("Exporting raw cell stats to {}", path.string()));
    const arrow::Status status = exportParquetAndGetStatus(path, runParameters, analysisId);
    if (!status.ok()) {
        throw std::runtime_error(fmt::format("Failed to write {}. {}", path.string(), status.ToString()));
    }
}

arrow::Status RawCellStats::exportParquetAndGetStatus(
    const std::filesystem::path& path, const std::shared_ptr<const lumora::SpatialRunParameters>& runParameters,
    const std::string& analysisId) const {
    if (!aggregatedCellStats || aggregatedCellStats->tileStats.empty()) {
        lumora::Logger::warning("No tiles to export to Parquet");
        return arrow::Status::OK();
    }
    const AggregatedCellStats& cells = *aggregatedCellStats;
    if (!cells.panel) {
        throw std::runtime_error("Panel is not defined");
    }
    const parquet::schema::NodeVector nodes = getParquetColumnNodes();
    const auto schema = std::static_pointer_cast<parquet::schema::GroupNode>(
        parquet::schema::GroupNode::Make("schema", parquet::Repetition::REQUIRED, nodes));
    const std::shared_ptr<parquet::WriterProperties> properties = parquet::WriterProperties::Builder()
                                                                      .compression(parquet::Compression::SNAPPY)
                                                                      ->created_by(PARQUET_CREATED_BY)
                                                                      ->build();
    const auto metadata = arrow::KeyValueMetadata::Make({"FileVersion", "AnalysisID"}, {FILE_VERSION, analysisId});

    uint64_t numCells = 0;
    for (const auto& [name, tile] : cells.tileStats) {
        numCells += tile ? tile->CellCount() : 0;
    }
    const uint64_t bytes =
        numCells * (PARQUET_BYTES_PER_COLUMN * nodes.size() - PARQUET_BYTES_PER_ROW_DISCOUNT);
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (!lumora::checkDiskSpace(directory, bytes)) {
        throw std::runtime_error(fmt::format("Insufficient disk space to write {}", path.string()));
    }

    ARROW_ASSIGN_OR_RAISE(std::shared_ptr<arrow::io::FileOutputStream> out,
                          arrow::io::FileOutputStream::Open(path.string(), false));
    const double umPerPixel = runParameters->umPerPixel;

    std::unique_ptr<parquet::ParquetFileWriter> fileWriter =
        parquet::ParquetFileWriter::Open(out, schema, properties, metadata);
    // The stream writer owns the file writer; it is finished through this
    // pointer so that a failure to write the footer is reported.
    parquet::ParquetFileWriter* file = fileWriter.get();
    parquet::StreamWriter stream{std::move(fileWriter)};
    ParquetSink sink(stream);
    // A group is ended only when the next tile's rows begin: the stream
    // writer always holds an open group, and ending the last one early would
    // leave an empty group in the file.
    bool groupHasRows = false;
    for (const auto& tileName : cells.tiles) {
        const auto found = cells.tileStats.find(tileName);
        if (found == cells.tileStats.end()) {
            throw std::runtime_error(
                fmt::format("Line {}: Tile {} not found in aggregatedTiles", PARQUET_LINES.tile, tileName));
        }
        const RawCellTileStats* tile = found->second.get();
        if (!tile || !tile->morphology) {
            continue;
        }
        const auto& records = tile->morphology->cells;
        if (groupHasRows && !records.empty()) {
            stream << parquet::EndRowGroup;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            groupHasRows = true;
            const auto& record = records[i];
            const Micrometres um(record, umPerPixel);
            stream << static_cast<uint32_t>((tile->tileIndex << CELL_ID_TILE_SHIFT) + record.id) << tile->well
                   << tile->wellLabel << tileName << record.x << record.y << record.area << record.nuclearArea
                   << um.x << um.y << um.area << um.nuclearArea;
            writeMeasurements(sink, *tile, i, records.size(), PARQUET_LINES);
            stream << parquet::EndRow;
        }
    }
    try {
        file->Close();
    } catch (const std::exception& error) {
        return arrow::Status::IOError(error.what());
    }
    return out->Close();
}
