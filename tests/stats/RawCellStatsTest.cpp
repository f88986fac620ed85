#include "stats/RawCellStats.h"

#include "results/CellProfilerStats.h"
#include "tests/stats/stats_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <limits>

using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::readFile;
using quillon::test::LineLogCapture;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A CellProfiler spreadsheet of `rows` cells written in the mode's layout and
// read back through the real reader; cell r, column c holds r + 1 + c / 1000.
template <typename Kind>
std::shared_ptr<CellProfilerStats> cellProfilerRecord(const TempDir& dir, CellProfilerStats::Mode mode,
                                                      const std::string& tile, const std::string& batch,
                                                      const std::string& target, size_t rows) {
    std::string text;
    for (size_t c = 0; c < Kind::COLUMNS.size(); ++c) {
        text += (c == 0 ? "" : ",") + std::string(Kind::COLUMNS[c]);
    }
    text += "\n";
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < Kind::COLUMNS.size(); ++c) {
            text += (c == 0 ? "" : ",") + std::to_string(static_cast<double>(r + 1) + static_cast<double>(c) / 1000);
        }
        text += "\n";
    }
    const auto path = dir / (tile + batch + target + std::to_string(static_cast<int>(mode)) + ".csv");
    quillon::test::writeFile(path, text);
    return std::make_shared<CellProfilerStats>(path, mode, tile, batch, target);
}

// The fixture's run with tile L1R01C02S1 (index 1) holding two cells and
// results of B1 and D1; L1R01C01S1 has no morphology, L1R02C03S1 no cells.
struct Table {
    Table() {
        stats = run.makeStats();
        cells = stats->cellStats;
        auto morphology = makeMorphology({100, 7}, {40, 0});
        morphology->cells[0].x = 0.1f;
        morphology->cells[0].y = 1e-7f;
        morphology->cells[1].x = 12345678.0f;
        morphology->cells[1].y = 1.5e10f;
        RawCellTileStats& tile = *cells->tileStats.at("L1R01C02S1");
        tile.well = "A1";
        tile.wellLabel = "Control";
        tile.morphology = morphology;
        // One unmeasured and one negative entry; no nuclear mask.
        tile.counts["B1"] = makeMatrix({{INT32_MIN, 2}, {3, 4}, {5, -6}, {7, 8}, {9, 10}});
        auto ops = makeOpsRecord(run, "L1R01C02S1", "A1", "D1", 2);
        ops->spacerAssignments = {{"sgA", "TP53", "", 5, 6, 0.8333f}, {"Undetermined", "NA", "NA", 0, 0, NaN}};
        tile.opsStats["D1"] = ops;
        RawCellTileStats& empty = *cells->tileStats.at("L1R02C03S1");
        empty.well = "A2";
        empty.morphology = makeMorphology({});
    }

    StatsRun run;
    std::shared_ptr<AggregatedStats> stats;
    std::shared_ptr<AggregatedCellStats> cells;
    TempDir dir;
};

const char* const HEADER =
    "\"Cell\",\"Well\",\"WellLabel\",\"Tile\",\"X\",\"Y\",\"Area\",\"NuclearArea\",\"Xum\",\"Yum\",\"AreaUm\","
    "\"NuclearAreaUm\",\"MostAbundantTarget.Site1.D1\",\"MostAbundantTargetCount.Site1.D1\","
    "\"TotalCount.Site1.D1\",\"Confidence.Site1.D1\",\"Gene.Site1.D1\",\"ControlType.Site1.D1\","
    "\"MostAbundantTarget.Site3.D2\",\"MostAbundantTargetCount.Site3.D2\",\"TotalCount.Site3.D2\","
    "\"Confidence.Site3.D2\",\"Gene.Site3.D2\",\"ControlType.Site3.D2\","
    "Unassigned.B1,Custom_Protein_1.B1,Custom_Protein_2.B1,CD3.B1,NegCtrl.B1,DAPI.I1,Actin.I1,"
    "Unassigned_Nuclear.B1,Custom_Protein_1_Nuclear.B1,Custom_Protein_2_Nuclear.B1,CD3_Nuclear.B1,"
    "NegCtrl_Nuclear.B1,DAPI_Nuclear.I1,Actin_Nuclear.I1\n";

} // namespace

TEST(RawCellStatsTest, CsvFollowsTheTableLayout) {
    Table table;
    LineLogCapture log;
    RawCellStats writer(table.cells);
    const auto path = RawCellStats::getCsvFilename(table.dir.path());
    EXPECT_EQ(path, table.dir / "RawCellStats.csv");
    const auto store = writer.exportCsv(path, table.run.runParameters);

    // Cell = tile index 1 x 65,536 + label; micrometres at 2 um per pixel;
    // each unmeasured or negative count is NaN alone; I1 never arrived.
    EXPECT_EQ(readFile(path),
              std::string(HEADER) +
                  "65537,A1,Control,L1R01C02S1,0.1,1e-07,100,40,0.2,2e-07,400,160,"
                  "sgA,5,6,0.8333,TP53,,NA,0,0,nan,NA,NA,"
                  "nan,3,5,7,9,nan,nan,nan,nan,nan,nan,nan,nan,nan\n"
                  "65538,A1,Control,L1R01C02S1,12345678,1.5e+10,7,0,24691356,3e+10,28,0,"
                  "Undetermined,0,0,nan,NA,NA,NA,0,0,nan,NA,NA,"
                  "2,4,nan,8,10,nan,nan,nan,nan,nan,nan,nan,nan,nan\n");
    EXPECT_THAT(log.lines(), Contains("[warning] RawCellStats skipping tile L1R01C01S1 with no data"));
    EXPECT_THAT(log.lines(), testing::Not(Contains(HasSubstr("L1R02C03S1"))));

    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->columnNames.size(), 14u);
    EXPECT_EQ(store->columnNames.front(), "Unassigned.B1");
    EXPECT_THAT(store->tiles, ElementsAre("L1R01C02S1", "L1R01C02S1"));
    EXPECT_THAT(store->wells, ElementsAre("A1", "A1"));
    EXPECT_TRUE(std::isnan(store->columns[0][0]));
    EXPECT_THAT(store->columns[1], ElementsAre(3.0f, 4.0f));
    EXPECT_TRUE(store->passFilter.empty());
    EXPECT_EQ(writer.opsColumnNames.size(), 12u);
    EXPECT_EQ(writer.opsColumnNames.count("\"Gene.Site3.D2\""), 1u);
}

TEST(RawCellStatsTest, TextFieldsWithSeparatorsAreQuoted) {
    Table table;
    table.cells->tileStats.at("L1R01C02S1")->wellLabel = "Ctrl, \"B\"";
    RawCellStats writer(table.cells);
    writer.exportCsv(table.dir / "cells.csv", table.run.runParameters);
    const std::string text = readFile(table.dir / "cells.csv");
    EXPECT_THAT(text, HasSubstr("\n65537,A1,\"Ctrl, \"\"B\"\"\",L1R01C02S1,0.1,"));
}

TEST(RawCellStatsTest, FloatTextIsTheShortestExactForm) {
    Table table;
    const RawCellStats writer(table.cells);
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.1f, "0.1,"}, Case{100.0f, "100,"}, Case{1e-7f, "1e-07,"}, Case{1.5e10f, "1.5e+10,"},
                          Case{-2.5f, "-2.5,"}, Case{NaN, "nan,"}, Case{-NaN, "-nan,"},
                          Case{std::numeric_limits<float>::infinity(), "inf,"}, Case{123456.7f, "123456.7,"}}) {
        std::string buffer;
        writer.writeFloatToCsvBuf(buffer, c.value);
        EXPECT_EQ(buffer, c.text);
    }
    std::string buffer;
    writer.writeIntToCsvBuf(buffer, -42);
    writer.writeIntToCsvBuf(buffer, 4294967295);
    writer.writeStrToCsvBuf(buffer, "A1");
    EXPECT_EQ(buffer, "-42,4294967295,A1,");
}

TEST(RawCellStatsTest, CellProfilerColumnsComeFromTheFirstTileThatHasThem) {
    Table table;
    TempDir dir;
    using Mode = CellProfilerStats::Mode;
    // The first tile by name has no size-shape table; the second has one of
    // the wrong height; morphology of I1/DAPI exists only in the last tile.
    table.cells->addCellProfilerStats(
        cellProfilerRecord<CellProfilerStats::SizeShape>(dir, Mode::SizeShape, "L1R01C02S1", "", "", 3));
    table.cells->addCellProfilerStats(
        cellProfilerRecord<CellProfilerStats::SizeShape>(dir, Mode::SizeShape, "L1R02C03S1", "", "", 0));
    table.cells->addCellProfilerStats(
        cellProfilerRecord<CellProfilerStats::Morphology>(dir, Mode::Morphology, "L1R02C03S1", "I1", "DAPI", 0));
    table.cells->addCellProfilerStats(cellProfilerRecord<CellProfilerStats::MorphologyMinRes>(
        dir, Mode::MorphologyMinRes, "L1R01C02S1", "I1", "Actin", 2));

    RawCellStats writer(table.cells);
    const auto names = writer.getColumnNames();
    ASSERT_EQ(names.size(), 38u + 17u + 60u + 31u);
    EXPECT_EQ(names[38], "AreaShape_Compactness");
    EXPECT_EQ(names[38 + 17], "Granularity_1_DAPI.I1");
    EXPECT_EQ(names[38 + 17 + 60], "Intensity_IntegratedIntensityEdge_Actin.I1");
    EXPECT_EQ(names.back(), "RadialDistribution_RadialCV_Actin.I1_4of4");
    ASSERT_NE(writer.sizeShapeDetails, nullptr);
    EXPECT_EQ(writer.sizeShapeDetails->total, 17);
    ASSERT_NE(writer.morphologyDetails, nullptr);
    EXPECT_EQ(writer.morphologyDetails->total, 60);
    EXPECT_EQ(writer.morphologyDetails->columnCount("I1", "Actin"), 0);
    EXPECT_EQ(writer.morphologyDetails->columnCount("I1", "DAPI"), 60);
    EXPECT_EQ(writer.minResDetails->total, 31);

    const auto store = writer.exportCsv(table.dir / "cells.csv", table.run.runParameters);
    ASSERT_EQ(store->columnNames.size(), 14u + 17u + 60u + 31u);
    // Size-shape of three rows for two cells, and no morphology in this tile: NaN.
    EXPECT_TRUE(std::isnan(store->columns[14][0]));
    EXPECT_TRUE(std::isnan(store->columns[14 + 17][1]));
    // Reduced-resolution row of cell 2: 2 + (its first kept column) / 1000.
    EXPECT_GT(store->columns[14 + 17 + 60][1], 2.0f);
    EXPECT_LT(store->columns[14 + 17 + 60][1], 2.1f);
    const std::string text = readFile(table.dir / "cells.csv");
    const std::string secondLine = text.substr(text.rfind("65538,"));
    EXPECT_EQ(std::count(secondLine.begin(), secondLine.end(), ','), static_cast<long>(names.size() - 1));
}

TEST(RawCellStatsTest, ParquetTableReadsBackLikeTheCsv) {
    Table table;
    TempDir dir;
    // A second tile with a cell, so that the file has two row groups.
    RawCellTileStats& first = *table.cells->tileStats.at("L1R01C01S1");
    first.well = "A1";
    first.wellLabel = "Control";
    first.morphology = makeMorphology({33}, {3});
    table.cells->addCellProfilerStats(cellProfilerRecord<CellProfilerStats::SizeShape>(
        dir, CellProfilerStats::Mode::SizeShape, "L1R01C02S1", "", "", 2));

    RawCellStats writer(table.cells);
    const auto csvPath = RawCellStats::getCsvFilename(table.dir.path());
    const auto parquetPath = RawCellStats::getParquetFilename(table.dir.path());
    EXPECT_EQ(parquetPath, table.dir / "RawCellStats.parquet");
    writer.exportCsv(csvPath, table.run.runParameters);
    quillon::test::writeFile(parquetPath, "an earlier run's file");
    writer.exportParquet(parquetPath, table.run.runParameters, "qln.0123456789abcdef0123456789abcdef");

    const auto result = quillon::test::runPython(R"(
import csv, sys
import numpy as np
import pyarrow.parquet as pq
f = pq.ParquetFile(sys.argv[1])
md = f.metadata
print(md.created_by)
print([md.row_group(g).num_rows for g in range(md.num_row_groups)])
print(set(md.row_group(g).column(c).compression for g in range(md.num_row_groups) for c in range(md.num_columns)))
# The file metadata's dict loses the footer's order; the Arrow schema keeps it.
print(list(f.schema_arrow.metadata.items()))
required = all(f.schema.column(c).max_definition_level == 0 for c in range(md.num_columns))
print(f.schema.to_arrow_schema().field(0).nullable, required)
kinds = {}
for c in range(md.num_columns):
    col = f.schema.column(c)
    kinds.setdefault((col.physical_type, col.converted_type), []).append(col.name)
for kind, names in sorted(kinds.items()):
    print(kind, len(names), names[:3])
rows = list(csv.reader(open(sys.argv[2], newline='')))
header, rows = rows[0], rows[1:]
table = f.read()
print(header == table.column_names, len(rows) == table.num_rows)
bad = []
for c, name in enumerate(header):
    physical = f.schema.column(c).physical_type
    for r, value in enumerate(table.column(name).to_pylist()):
        text = rows[r][c]
        if physical == 'FLOAT':
            expected = np.float32(text)
            got = np.float32(value)
            same = (np.isnan(expected) and np.isnan(got)) or expected == got
        elif physical == 'INT32':
            same = int(text) == value
        else:
            same = text == value
        if not same:
            bad.append((name, r, text, value))
print(bad)
)",
                                                 {parquetPath.string(), csvPath.string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output,
              "Halden Coravels\n"
              "[1, 2]\n"
              "{'SNAPPY'}\n"
              "[(b'FileVersion', b'1.1.0'), (b'AnalysisID', b'qln.0123456789abcdef0123456789abcdef')]\n"
              "False True\n"
              "('BYTE_ARRAY', 'UTF8') 9 ['Well', 'WellLabel', 'Tile']\n"
              "('FLOAT', 'NONE') 39 ['X', 'Y', 'Xum']\n"
              "('INT32', 'UINT_32') 7 ['Cell', 'Area', 'NuclearArea']\n"
              "True True\n"
              "[]\n");
}

TEST(RawCellStatsTest, RunsWithoutTilesWriteNoFiles) {
    StatsRun run;
    auto cells = std::make_shared<AggregatedCellStats>(run.panel, std::vector<std::string>{},
                                                       run.allBatches, run.barcodingBatches, run.imagingBatches);
    cells->initialize();
    LineLogCapture log;
    RawCellStats writer(cells);
    TempDir dir;
    EXPECT_EQ(writer.exportCsv(dir / "cells.csv", run.runParameters), nullptr);
    writer.exportParquet(dir / "cells.parquet", run.runParameters, "qln.x");
    EXPECT_FALSE(std::filesystem::exists(dir / "cells.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cells.parquet"));
    EXPECT_THAT(log.lines(), Contains("[warning] No tiles to export to CSV"));
    EXPECT_THROW(writer.getParquetColumnNodes(), std::runtime_error);
}

TEST(RawCellStatsTest, FailuresCarryTheirMessages) {
    StatsRun run;
    TempDir dir;
    auto expectMessage = [](const auto& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no failure for " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    };
    // A tile of the run's list that has no record.
    auto cells = std::make_shared<AggregatedCellStats>(run.panel, std::vector<std::string>{"T0"}, run.allBatches,
                                                       run.barcodingBatches, run.imagingBatches);
    cells->initialize();
    cells->tiles.push_back("T9");
    RawCellStats writer(cells);
    expectMessage([&] { writer.exportCsv(dir / "cells.csv", run.runParameters); },
                  "Line 572: Tile T9 not found in aggregatedTiles");
    expectMessage([&] { writer.exportParquet(dir / "cells.parquet", run.runParameters, "qln.x"); },
                  "Line 945: Tile T9 not found in aggregatedTiles");
    expectMessage([&] { writer.exportCsv(dir / "missing" / "cells.csv", run.runParameters); },
                  "Failed to write CSV file: basic_ios::clear: iostream error");
    expectMessage([&] { writer.exportParquet(dir / "missing" / "cells.parquet", run.runParameters, "qln.x"); },
                  "Insufficient disk space to write " + (dir / "missing" / "cells.parquet").string());

    // Batches the panel does not describe.
    cells->tiles.pop_back();
    auto panel = std::make_shared<lumora::Panel>(*run.panel);
    cells->panel = panel;
    cells->allBatches.push_back("B9");
    EXPECT_EQ(writer.getNumColumns(), 12u + 4u * 2u + 2u * 7u);
    EXPECT_THROW(writer.exportCsv(dir / "cells.csv", run.runParameters), std::out_of_range);
    expectMessage([&] { writer.exportParquet(dir / "cells.parquet", run.runParameters, "qln.x"); },
                  "Line 160: Batch B9 not found in batch2Targets");
    panel->opsBatch2SpacerGroups.erase("D2");
    expectMessage([&] { writer.getColumnNames(); }, "Line 79: Batch D2 not found in opsBatch2SpacerGroups");

    cells->panel = nullptr;
    expectMessage([&] { writer.exportCsv(dir / "cells.csv", run.runParameters); }, "Panel is not defined");
    expectMessage([&] { writer.exportParquet(dir / "cells.parquet", run.runParameters, "qln.x"); },
                  "Panel is not defined");
}

TEST(RawCellStatsTest, RecordsShorterThanTheTileGiveMissingValues) {
    Table table;
    RawCellTileStats& tile = *table.cells->tileStats.at("L1R01C02S1");
    // Results that describe one cell of the tile's two, or fewer targets
    // than the panel lists: the second cell's values and the missing
    // targets are NaN, and every line keeps its width.
    tile.counts["B1"] = makeMatrix({{1}, {2}, {3}, {4}, {5}});
    tile.counts["I1"] = makeMatrix({{70, 80}});
    auto ops = makeOpsRecord(table.run, "L1R01C02S1", "A1", "D1", 2);
    ops->spacerAssignments = {{"sgB", "MYC", "", 3, 3, 1.0f}};
    tile.opsStats["D1"] = ops;

    RawCellStats writer(table.cells);
    writer.exportCsv(table.dir / "cells.csv", table.run.runParameters);
    const std::string text = readFile(table.dir / "cells.csv");
    EXPECT_THAT(text, HasSubstr(",sgB,3,3,1,MYC,,NA,0,0,nan,NA,NA,1,2,3,4,5,70,nan,nan,"));
    EXPECT_THAT(text, HasSubstr(",NA,0,0,nan,NA,NA,NA,0,0,nan,NA,NA,nan,nan,nan,nan,nan,80,nan,nan,"));
}

TEST(RawCellStatsTest, TilesWithoutCellsGiveTablesWithoutRows) {
    StatsRun run;
    const auto stats = run.makeStats();
    for (const auto& [name, tile] : stats->cellStats->tileStats) {
        tile->morphology = makeMorphology({});
    }
    RawCellStats writer(stats->cellStats);
    TempDir dir;
    writer.exportCsv(dir / "cells.csv", run.runParameters);
    EXPECT_EQ(readFile(dir / "cells.csv"), HEADER);
    writer.exportParquet(dir / "cells.parquet", run.runParameters, "qln.x");
    const auto result = quillon::test::runPython(R"(
import sys, pyarrow.parquet as pq
f = pq.ParquetFile(sys.argv[1])
print(f.metadata.num_rows, f.metadata.num_columns, f.schema_arrow.metadata[b'AnalysisID'])
)",
                                                 {(dir / "cells.parquet").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "0 38 b'qln.x'\n");
}

TEST(RawCellStatsTest, WritingBothTablesAtOnceGivesTheFilesAndLogOfTheSeparateCalls) {
    Table table;
    TempDir dir;
    // Two tiles with cells and one without, beside tiles without data, so
    // that the tiles are spread over the threads unevenly.
    RawCellTileStats& first = *table.cells->tileStats.at("L1R01C01S1");
    first.well = "A1";
    first.wellLabel = "Control";
    first.morphology = makeMorphology({33, 12, 5}, {3, 0, 1});
    first.counts["B1"] = makeMatrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 1}, {2, 2, 2}});
    table.cells->addCellProfilerStats(cellProfilerRecord<CellProfilerStats::SizeShape>(
        dir, CellProfilerStats::Mode::SizeShape, "L1R01C02S1", "", "", 2));
    const std::string id = "qln.0123456789abcdef0123456789abcdef";

    const auto separate = dir / "separate";
    std::filesystem::create_directories(separate);
    std::vector<std::string> separateLog;
    std::shared_ptr<RawCellStatsColumns> expected;
    {
        LineLogCapture log;
        RawCellStats writer(table.cells);
        expected = writer.exportCsv(separate / "cells.csv", table.run.runParameters);
        writer.exportParquet(separate / "cells.parquet", table.run.runParameters, id);
        separateLog = log.lines();
    }
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(expected->numCells(), 5u);

    for (const size_t threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        const auto together = dir / ("together" + std::to_string(threads));
        std::filesystem::create_directories(together);
        LineLogCapture log;
        RawCellStats writer(table.cells);
        const auto store = writer.exportCsvAndParquet(together / "cells.csv", together / "cells.parquet",
                                                      table.run.runParameters, id, threads);
        std::vector<std::string> lines = log.lines();
        for (auto& line : lines) {
            const auto at = line.find(together.string());
            if (at != std::string::npos) {
                line.replace(at, together.string().size(), separate.string());
            }
        }
        EXPECT_EQ(lines, separateLog);
        EXPECT_EQ(readFile(together / "cells.csv"), readFile(separate / "cells.csv"));
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->tiles, expected->tiles);
        EXPECT_EQ(store->wells, expected->wells);
        ASSERT_EQ(store->columns.size(), expected->columns.size());
        for (size_t c = 0; c < store->columns.size(); ++c) {
            ASSERT_EQ(store->columns[c].size(), expected->columns[c].size());
            for (size_t r = 0; r < store->columns[c].size(); ++r) {
                const float a = store->columns[c][r];
                const float b = expected->columns[c][r];
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << c << " " << r;
            }
        }
        ASSERT_NE(writer.sizeShapeDetails, nullptr);
        EXPECT_EQ(writer.sizeShapeDetails->total, 17);

        const auto result = quillon::test::runPython(R"(
import sys, pyarrow.parquet as pq
a, b = pq.ParquetFile(sys.argv[1]), pq.ParquetFile(sys.argv[2])
ta, tb = a.read(), b.read()
# Compared as text: the tables hold NaN, which equals nothing, not even itself.
print(ta.schema.equals(tb.schema) and repr(ta.to_pydict()) == repr(tb.to_pydict()),
      a.schema_arrow.metadata == b.schema_arrow.metadata,
      [a.metadata.row_group(g).num_rows for g in range(a.metadata.num_row_groups)] ==
      [b.metadata.row_group(g).num_rows for g in range(b.metadata.num_row_groups)], a.metadata.num_row_groups)
)",
                                                     {(separate / "cells.parquet").string(),
                                                      (together / "cells.parquet").string()});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output, "True True True 2\n");
    }
}

TEST(RawCellStatsTest, WritingBothTablesAtOnceReportsTheCsvWritersFailureFirst) {
    Table table;
    // A batch the panel does not describe fails both writers.
    table.cells->allBatches.push_back("B9");
    RawCellStats writer(table.cells);
    EXPECT_THROW(writer.exportCsvAndParquet(table.dir / "cells.csv", table.dir / "cells.parquet",
                                            table.run.runParameters, "qln.x", 4),
                 std::out_of_range);

    // Only the Parquet writer fails: its message, after the CSV file was written.
    Table other;
    const auto missing = other.dir / "missing" / "cells.parquet";
    try {
        RawCellStats(other.cells).exportCsvAndParquet(other.dir / "cells.csv", missing, other.run.runParameters,
                                                      "qln.x", 4);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Insufficient disk space to write " + missing.string());
    }
    EXPECT_EQ(readFile(other.dir / "cells.csv").substr(0, std::strlen(HEADER)), HEADER);
}
