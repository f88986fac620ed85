/*
 * Checks the per-cell table in its three forms: CSV text, a Parquet file and the column store kept
 * in memory. A test fills aggregated statistics, often through the Table fixture, changes a tile,
 * batch or panel, and hands them to writeTable, which runs one RawCellTableWriter from start to
 * end. The outcome is then compared as file text, log lines, store contents, exception messages or
 * the output of a pyarrow script. RawCellStats is also called directly for column names, number
 * text and single failures. Records must be in place before writeTable is called, and tests that
 * need particular positions rely on the fixture's 38 columns, the last 14 of which are also the
 * store's first.
 */
#include "stats/RawCellStats.h"

#include "stats/RawCellTableWriter.h"

#include "results/CellProfilerStats.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/support/test_concurrency.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

using quillon::test::LineLogCapture;
using quillon::test::makeMatrix;
using quillon::test::makeMorphology;
using quillon::test::makeOpsRecord;
using quillon::test::readFile;
using quillon::test::StatsRun;
using quillon::test::TempDir;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Both files of the table as its one writer writes them, started once every
// record is in, in a run of `workers` workers; returns the column store.
std::shared_ptr<RawCellStatsColumns> writeTable(const std::shared_ptr<AggregatedCellStats>& cells,
                                                const std::filesystem::path& csvPath,
                                                const std::filesystem::path& parquetPath, const StatsRun& run,
                                                const std::string& analysisId = "qln.x", size_t workers = 1) {
    // Declared before the writer, which takes it by argument, so it is destroyed after the writer
    // on every way out, including an exception from one of the finish calls.
    const quillon::test::TestConcurrency concurrency(workers);
    // The analysis ID defaults to qln.x, and two tests below look for exactly that text in the
    // Parquet metadata, one of them with its length byte, so changing the default breaks them.
    RawCellTableWriter writer(cells, 1, csvPath, parquetPath, run.runParameters, analysisId, concurrency);
    writer.finishAll();
    // The CSV file is finished before the Parquet file. When both fail, the caller therefore sees
    // the CSV failure, and when only the Parquet file fails, the CSV file is already in place
    // under its name. The store comes from this step and is null for a run without tiles.
    auto store = writer.finishCsv();
    writer.finishParquet();
    return store;
}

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
            // A value tells where it came from: row index 1, column index 3 is written as
            // 2.003000, so the whole part gives the cell's label and the fraction the source
            // column. With rows = 0 the file is a header line alone.
            text += (c == 0 ? "" : ",") + std::to_string(static_cast<double>(r + 1) + static_cast<double>(c) / 1000);
        }
        text += "\n";
    }
    // Tile, batch, target and mode all go into the name, so several records made in one directory
    // do not overwrite each other.
    const auto path = dir / (tile + batch + target + std::to_string(static_cast<int>(mode)) + ".csv");
    quillon::test::writeFile(path, text);
    return std::make_shared<CellProfilerStats>(path, mode, tile, batch, target);
}

// The fixture's run with tile L1R01C02S1 (index 1) holding two cells and
// results of B1 and D1; L1R01C01S1 has no morphology, L1R02C03S1 no cells.
struct Table {
    // Tests change the records through cells, which shares its object with stats->cellStats. The
    // tiles are looked up with at, so a tile name that the run does not have throws here instead
    // of adding a new entry.
    Table() {
        stats = run.makeStats();
        cells = stats->cellStats;
        auto morphology = makeMorphology({100, 7}, {40, 0});
        // The coordinates are picked for their text: 0.1 has no exact float form, 1e-7 and 1.5e10
        // need an exponent, and 12345678 must keep all eight digits. At 2 um per pixel, doubling
        // them is exact in float and in double.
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
        // One assignment per cell, in cell order: the first cell has a named spacer with its gene,
        // the second is undetermined with a NaN confidence. D2 gets no record at all, so its six
        // columns show the placeholders for missing results.
        ops->spacerAssignments = {{"sgA", "TP53", "", 5, 6, 0.8333f}, {"Undetermined", "NA", "NA", 0, 0, NaN}};
        tile.opsStats["D1"] = ops;
        RawCellTileStats& empty = *cells->tileStats.at("L1R02C03S1");
        empty.well = "A2";
        // An empty cell list is not the same as no morphology: this tile counts as having data and
        // is passed over without a warning, while L1R01C01S1 is reported as skipped.
        empty.morphology = makeMorphology({});
    }

    StatsRun run;
    std::shared_ptr<AggregatedStats> stats;
    std::shared_ptr<AggregatedCellStats> cells;
    TempDir dir;
};

// The 38 columns are 12 for the cell itself, 6 for each of D1 and D2, then 7 counts for B1 and I1
// and the same 7 for the nucleus. The first 24 names carry quotes and the count names do not; the
// match is on exact text, so the quoting is checked too.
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
    const auto path = RawCellStats::getCsvFilename(table.dir.path());
    EXPECT_EQ(path, table.dir / "RawCellStats.csv");
    // In the count matrix a row is a target and a column is a cell, so a CSV line reads down one
    // column: cell 1 gives nan,3,5,7,9 and cell 2 gives 2,4,nan,8,10. Lengths are scaled by 2 and
    // areas by 2 squared, which turns areas 100 and 40 into 400 and 160.
    const auto store = writeTable(table.cells, path, table.dir / "cells.parquet", table.run);

    // Cell = tile index 1 x 65,536 + label; micrometres at 2 um per pixel;
    // each unmeasured or negative count is NaN alone; I1 never arrived.
    EXPECT_EQ(readFile(path), std::string(HEADER) +
                                  "65537,A1,Control,L1R01C02S1,0.1,1e-07,100,40,0.2,2e-07,400,160,"
                                  "sgA,5,6,0.8333,TP53,,NA,0,0,nan,NA,NA,"
                                  "nan,3,5,7,9,nan,nan,nan,nan,nan,nan,nan,nan,nan\n"
                                  "65538,A1,Control,L1R01C02S1,12345678,1.5e+10,7,0,24691356,3e+10,28,0,"
                                  "Undetermined,0,0,nan,NA,NA,NA,0,0,nan,NA,NA,"
                                  "2,4,nan,8,10,nan,nan,nan,nan,nan,nan,nan,nan,nan\n");
    EXPECT_THAT(log.lines(), Contains("[warning] RawCellStats skipping tile L1R01C01S1 with no data"));
    EXPECT_THAT(log.lines(), testing::Not(Contains(HasSubstr("L1R02C03S1"))));

    ASSERT_NE(store, nullptr);
    // The store keeps only the 14 count columns, without the 24 columns before them in the CSV, so
    // column 0 here is the CSV's column 24. Tiles and wells hold one entry per cell, which is why
    // the same tile is listed twice.
    EXPECT_EQ(store->columnNames.size(), 14u);
    EXPECT_EQ(store->columnNames.front(), "Unassigned.B1");
    EXPECT_THAT(store->tiles, ElementsAre("L1R01C02S1", "L1R01C02S1"));
    EXPECT_THAT(store->wells, ElementsAre("A1", "A1"));
    EXPECT_TRUE(std::isnan(store->columns[0][0]));
    EXPECT_THAT(store->columns[1], ElementsAre(3.0f, 4.0f));
    EXPECT_TRUE(store->passFilter.empty());
    RawCellStats writer(table.cells);
    // Called for its side effect: it fills opsColumnNames, which is read next. The set holds 2
    // batches times 6 names, stored with their quotes, so a lookup must include the quotes.
    writer.getColumnNames();
    EXPECT_EQ(writer.opsColumnNames.size(), 12u);
    EXPECT_EQ(writer.opsColumnNames.count("\"Gene.Site3.D2\""), 1u);
}

TEST(RawCellStatsTest, TextFieldsWithSeparatorsAreQuoted) {
    Table table;
    // A comma and quotes in one label cover both rules: the field is put in quotes, and each quote
    // inside it is doubled. The neighbouring fields stay bare, which shows that quoting is decided
    // per field.
    table.cells->tileStats.at("L1R01C02S1")->wellLabel = "Ctrl, \"B\"";
    writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run);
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
    // The shortest text that reads back as the same float is expected, so 0.1f is 0.1 and not
    // 0.100000001, and 100 has no decimal point. The sign of a NaN is kept. Each expected text
    // ends in a comma because the functions add the separator themselves.
    for (const Case& c : {Case{0.1f, "0.1,"}, Case{100.0f, "100,"}, Case{1e-7f, "1e-07,"}, Case{1.5e10f, "1.5e+10,"},
                          Case{-2.5f, "-2.5,"}, Case{NaN, "nan,"}, Case{-NaN, "-nan,"},
                          Case{std::numeric_limits<float>::infinity(), "inf,"}, Case{123456.7f, "123456.7,"}}) {
        std::string buffer;
        writer.writeFloatToCsvBuf(buffer, c.value);
        EXPECT_EQ(buffer, c.text);
    }
    // One buffer takes all three calls, which shows that they append and do not overwrite.
    // 4294967295 is the largest unsigned 32-bit value and would come out negative if it were
    // narrowed to a signed int.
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
    // A record with no rows still brings its column names, since the columns a file has depend on
    // its header and not on its cells. The I1/DAPI morphology added next relies on this: it exists
    // only in a tile without cells, yet it adds 60 columns to the table.
    table.cells->addCellProfilerStats(
        cellProfilerRecord<CellProfilerStats::SizeShape>(dir, Mode::SizeShape, "L1R02C03S1", "", "", 0));
    table.cells->addCellProfilerStats(
        cellProfilerRecord<CellProfilerStats::Morphology>(dir, Mode::Morphology, "L1R02C03S1", "I1", "DAPI", 0));
    table.cells->addCellProfilerStats(cellProfilerRecord<CellProfilerStats::MorphologyMinRes>(
        dir, Mode::MorphologyMinRes, "L1R01C02S1", "I1", "Actin", 2));

    RawCellStats writer(table.cells);
    const auto names = writer.getColumnNames();
    // CellProfiler columns follow the 38 fixed ones in the order size-shape (17), morphology (60),
    // reduced resolution (31). The index sums below are the start of each block, so 38 + 17 = 55
    // is the first morphology column.
    ASSERT_EQ(names.size(), 38u + 17u + 60u + 31u);
    EXPECT_EQ(names[38], "AreaShape_Compactness");
    EXPECT_EQ(names[38 + 17], "Granularity_1_DAPI.I1");
    EXPECT_EQ(names[38 + 17 + 60], "Intensity_IntegratedIntensityEdge_Actin.I1");
    EXPECT_EQ(names.back(), "RadialDistribution_RadialCV_Actin.I1_4of4");
    ASSERT_NE(writer.sizeShapeDetails, nullptr);
    EXPECT_EQ(writer.sizeShapeDetails->total, 17);
    ASSERT_NE(writer.morphologyDetails, nullptr);
    EXPECT_EQ(writer.morphologyDetails->total, 60);
    // Zero for Actin because only its reduced-resolution record was added; the two kinds are
    // counted apart, and one does not stand in for the other.
    EXPECT_EQ(writer.morphologyDetails->columnCount("I1", "Actin"), 0);
    EXPECT_EQ(writer.morphologyDetails->columnCount("I1", "DAPI"), 60);
    EXPECT_EQ(writer.minResDetails->total, 31);

    const auto store = writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run);
    // Offsets into the store start at 14 and not at 38, because the store leaves out the 24
    // columns before the counts. Size-shape therefore begins at 14 and morphology at 31.
    ASSERT_EQ(store->columnNames.size(), 14u + 17u + 60u + 31u);
    // Size-shape of three rows for two cells, and no morphology in this tile: NaN.
    EXPECT_TRUE(std::isnan(store->columns[14][0]));
    EXPECT_TRUE(std::isnan(store->columns[14 + 17][1]));
    // Reduced-resolution row of cell 2: 2 + (its first kept column) / 1000.
    EXPECT_GT(store->columns[14 + 17 + 60][1], 2.0f);
    EXPECT_LT(store->columns[14 + 17 + 60][1], 2.1f);
    const std::string text = readFile(table.dir / "cells.csv");
    // Cell 65538 is the table's last row, so the text from its number to the end is one line. A
    // line has one comma fewer than it has columns, and this holds even where whole blocks are
    // NaN.
    const std::string secondLine = text.substr(text.rfind("65538,"));
    EXPECT_EQ(std::count(secondLine.begin(), secondLine.end(), ','), static_cast<long>(names.size() - 1));
}

TEST(RawCellStatsTest, ParquetTableReadsBackLikeTheCsv) {
    Table table;
    TempDir dir;
    // A second tile with a cell, so that the file has two row groups.
    RawCellTileStats& first = *table.cells->tileStats.at("L1R01C01S1");
    // This tile is first in the run's list, so its group of one row comes before the group of two,
    // and the script prints [1, 2]. Its only cell is numbered 0 x 65,536 + 1 = 1.
    first.well = "A1";
    first.wellLabel = "Control";
    first.morphology = makeMorphology({33}, {3});
    table.cells->addCellProfilerStats(cellProfilerRecord<CellProfilerStats::SizeShape>(
        dir, CellProfilerStats::Mode::SizeShape, "L1R01C02S1", "", "", 2));

    const auto csvPath = RawCellStats::getCsvFilename(table.dir.path());
    const auto parquetPath = RawCellStats::getParquetFilename(table.dir.path());
    EXPECT_EQ(parquetPath, table.dir / "RawCellStats.parquet");
    // A file already under the final name must be replaced; were it left as it is, pyarrow could
    // not open it.
    quillon::test::writeFile(parquetPath, "an earlier run's file");
    writeTable(table.cells, csvPath, parquetPath, table.run, "qln.0123456789abcdef0123456789abcdef");

    // The tables are compared value by value, with CSV text parsed to float32 and NaN taken as
    // equal to NaN. The csv reader strips quotes, so quoted CSV names match the bare Parquet
    // names. This works because scaling by 2 is exact; the next test covers a scale for which the
    // two files differ.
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
    // The 55 columns split by type: 9 texts (3 for the cell, 3 for each of D1 and D2), 7 unsigned
    // integers (3 plus 2 for each) and 39 floats (6 positions and sizes, 2 confidences, 14 counts,
    // 17 size-shape).
    EXPECT_EQ(result.output, "Halden Coravels\n"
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

TEST(RawCellStatsTest, ParquetMicrometresAreWorkedOutInSinglePrecision) {
    // At 0.325 um per pixel, a scale that float cannot hold, the two tables
    // round differently: the CSV in double precision, once at the end; the
    // Parquet table in float from the first step, one unit in the last place
    // below here.
    Table table;
    // In double precision 647.5 x 0.325 is 210.4375, as in the CSV. As a float the scale is
    // slightly below 0.325, and the product rounds down to 210.43748474. The pixel values are
    // chosen so that all four micrometre fields show the difference, and the exact text must not
    // be loosened to a tolerance.
    table.run.runParameters->umPerPixel = 0.325;
    auto morphology = makeMorphology({348, 7}, {121, 0});
    morphology->cells[0].x = 647.5f;
    morphology->cells[0].y = 99.75f;
    table.cells->tileStats.at("L1R01C02S1")->morphology = morphology;
    const std::string script = R"(
import sys, pyarrow.parquet as pq
row = pq.read_table(sys.argv[1]).slice(0, 1).to_pylist()[0]
print(*(repr(row[name]) for name in ('Xum', 'Yum', 'AreaUm', 'NuclearAreaUm')))
)";
    const std::string parquetValues = "210.43748474121094 32.41874694824219 36.75749588012695 12.780623435974121\n";
    const std::string csvValues = ",647.5,99.75,348,121,210.4375,32.41875,36.7575,12.780625,";

    writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run);
    // The same table again with four workers and other file names, because the rounding must not
    // depend on how the tiles are shared out.
    writeTable(table.cells, table.dir / "both.csv", table.dir / "both.parquet", table.run, "qln.x", 4);
    for (const char* name : {"cells", "both"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(readFile(table.dir / (std::string(name) + ".csv")), HasSubstr(csvValues));
        const auto result = quillon::test::runPython(script, {(table.dir / (std::string(name) + ".parquet")).string()});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output, parquetValues);
    }
}

TEST(RawCellStatsTest, ParquetFooterListsFileVersionBeforeAnalysisId) {
    // Read from the footer's bytes: pyarrow hands the file's key-value
    // metadata over as an unordered map, which may show any order.
    Table table;
    writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run);
    // The last 8 bytes of a Parquet file are the footer's length and a 4-byte mark, so the script
    // steps back by that length to cut out the footer alone. The searched bytes include the
    // lengths of both values, so another version text or analysis ID needs its length byte changed
    // as well.
    const auto result = quillon::test::runPython(R"(
import sys
data = open(sys.argv[1], 'rb').read()
footer = data[-8 - int.from_bytes(data[-8:-4], 'little'):-8]
# The key-value list in Thrift's compact form: a list of two structs, each a
# key (field 1) and a value (field 2), strings with their lengths in front.
pairs = b'\x2c' + b'\x18\x0bFileVersion\x18\x051.1.0\x00' + b'\x18\x0aAnalysisID\x18\x05qln.x\x00'
print(footer.count(pairs), footer.count(b'FileVersion'), footer.count(b'AnalysisID'))
)",
                                                 {(table.dir / "cells.parquet").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "1 1 1\n");
}

TEST(RawCellStatsTest, RunsWithoutTilesWriteNoFiles) {
    StatsRun run;
    // Built by hand because the fixture's run comes with tiles. With an empty tile list the export
    // is a warning for each file and not a failure: there is no store and no file, and the CSV
    // lines are logged before the Parquet ones.
    auto cells = std::make_shared<AggregatedCellStats>(run.panel, std::vector<std::string>{}, run.allBatches,
                                                       run.barcodingBatches, run.imagingBatches);
    cells->initialize();
    LineLogCapture log;
    TempDir dir;
    EXPECT_EQ(writeTable(cells, dir / "cells.csv", dir / "cells.parquet", run), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "cells.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cells.parquet"));
    EXPECT_THAT(log.lines(), ElementsAre("[info] Exporting raw cell stats to " + (dir / "cells.csv").string(),
                                         "[warning] No tiles to export to CSV",
                                         "[info] Exporting raw cell stats to " + (dir / "cells.parquet").string(),
                                         "[warning] No tiles to export to Parquet"));
    EXPECT_THROW(RawCellStats(cells).getParquetColumnNodes(), std::runtime_error);
}

TEST(RawCellStatsTest, FailuresCarryTheirMessages) {
    StatsRun run;
    TempDir dir;
    // Only runtime_error is caught here. std::out_of_range is a logic_error and would pass
    // through, so the case that throws it is checked with EXPECT_THROW instead.
    auto expectMessage = [](const auto& call, const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "no failure for " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    };
    const auto write = [&](const std::shared_ptr<AggregatedCellStats>& cells, const std::filesystem::path& csv,
                           const std::filesystem::path& parquet) { writeTable(cells, csv, parquet, run); };
    // A tile of the run's list that has no record: the CSV writer's line is
    // the one reported, the Parquet writer's is its own.
    auto cells = std::make_shared<AggregatedCellStats>(run.panel, std::vector<std::string>{"T0"}, run.allBatches,
                                                       run.barcodingBatches, run.imagingBatches);
    cells->initialize();
    // Added after initialize, so T9 is in the tile list but has no record, while T0 has one.
    // Adding it earlier would not give this mismatch.
    cells->tiles.push_back("T9");
    RawCellStats writer(cells);
    expectMessage([&] { write(cells, dir / "cells.csv", dir / "cells.parquet"); },
                  "Line 572: Tile T9 not found in aggregatedTiles");
    // Called directly, because a full write stops at the CSV side's message and never shows this
    // one. PARQUET_LINES selects the wording of the Parquet side.
    expectMessage([&] { writer.findTile("T9", RawCellStats::PARQUET_LINES); },
                  "Line 945: Tile T9 not found in aggregatedTiles");
    // Files that cannot be created: the CSV file's name and the system's
    // reason; the Parquet file's free-space check, made before its failure.
    cells->tiles.pop_back();
    expectMessage([&] { write(cells, dir / "missing" / "cells.csv", dir / "cells.parquet"); },
                  "Failed to write CSV file " + (dir / "missing" / "cells.csv").string() +
                      ": No such file or directory");
    expectMessage([&] { write(cells, dir / "cells.csv", dir / "missing" / "cells.parquet"); },
                  "Insufficient disk space to write " + (dir / "missing" / "cells.parquet").string());
    // The CSV file was committed before the Parquet file failed.
    EXPECT_TRUE(std::filesystem::exists(dir / "cells.csv"));
    // Removed so that the directory is empty again; the check at the end of the test covers the
    // failures that follow as well.
    std::filesystem::remove(dir / "cells.csv");

    // Batches the panel does not describe.
    auto panel = std::make_shared<lumora::Panel>(*run.panel);
    // A copy of the panel goes in because a batch is erased from it further down. The local
    // pointer and cells->panel share that copy, so the erase reaches the writer while run.panel
    // keeps its entries.
    cells->panel = panel;
    cells->allBatches.push_back("B9");
    // Counting columns does not throw for B9 and adds nothing for it: 12 + 8 + 14 = 34. The
    // unknown batch is noticed only when the columns are built or written.
    EXPECT_EQ(writer.getNumColumns(), 12u + 4u * 2u + 2u * 7u);
    EXPECT_THROW(write(cells, dir / "cells.csv", dir / "cells.parquet"), std::out_of_range);
    expectMessage([&] { writer.buildColumns(RawCellStats::PARQUET_LINES); },
                  "Line 160: Batch B9 not found in batch2Targets");
    panel->opsBatch2SpacerGroups.erase("D2");
    // B9 is still listed at this point, yet D2 is the batch named, so the spacer groups are looked
    // up before the count targets.
    expectMessage([&] { writer.getColumnNames(); }, "Line 79: Batch D2 not found in opsBatch2SpacerGroups");

    cells->panel = nullptr;
    // The missing panel is reported before the batches are looked at, although B9 is still in the
    // list, and both ways in give the same message.
    expectMessage([&] { write(cells, dir / "cells.csv", dir / "cells.parquet"); }, "Panel is not defined");
    expectMessage([&] { writer.buildColumns(RawCellStats::PARQUET_LINES); }, "Panel is not defined");
    // No failure left a file, under its name or a temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(RawCellStatsTest, RecordsShorterThanTheTileGiveMissingValues) {
    Table table;
    RawCellTileStats& tile = *table.cells->tileStats.at("L1R01C02S1");
    // Results that describe one cell of the tile's two, or fewer targets
    // than the panel lists: the second cell's values and the missing
    // targets are NaN, and every line keeps its width.
    tile.counts["B1"] = makeMatrix({{1}, {2}, {3}, {4}, {5}});
    // I1 has one row where the panel lists two targets: DAPI gets 70 and 80, and Actin is nan for
    // both cells. B1 is short the other way, with all five targets but only the first cell.
    tile.counts["I1"] = makeMatrix({{70, 80}});
    auto ops = makeOpsRecord(table.run, "L1R01C02S1", "A1", "D1", 2);
    // One assignment for two cells. The second cell gets NA,0,0,nan,NA,NA for D1, the same text as
    // for D2, which has no record at all.
    ops->spacerAssignments = {{"sgB", "MYC", "", 3, 3, 1.0f}};
    tile.opsStats["D1"] = ops;

    writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run);
    const std::string text = readFile(table.dir / "cells.csv");
    EXPECT_THAT(text, HasSubstr(",sgB,3,3,1,MYC,,NA,0,0,nan,NA,NA,1,2,3,4,5,70,nan,nan,"));
    EXPECT_THAT(text, HasSubstr(",NA,0,0,nan,NA,NA,NA,0,0,nan,NA,NA,nan,nan,nan,nan,nan,80,nan,nan,"));
}

TEST(RawCellStatsTest, TilesWithoutCellsGiveTablesWithoutRows) {
    StatsRun run;
    const auto stats = run.makeStats();
    for (const auto& [name, tile] : stats->cellStats->tileStats) {
        // Unlike a run with an empty tile list, tiles that exist but hold no cells still give both
        // files: a CSV of the header line alone and a Parquet file with 0 rows and all 38 columns.
        tile->morphology = makeMorphology({});
    }
    TempDir dir;
    writeTable(stats->cellStats, dir / "cells.csv", dir / "cells.parquet", run);
    EXPECT_EQ(readFile(dir / "cells.csv"), HEADER);
    const auto result = quillon::test::runPython(R"(
import sys, pyarrow.parquet as pq
f = pq.ParquetFile(sys.argv[1])
print(f.metadata.num_rows, f.metadata.num_columns, f.schema_arrow.metadata[b'AnalysisID'])
)",
                                                 {(dir / "cells.parquet").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output, "0 38 b'qln.x'\n");
}

TEST(RawCellStatsTest, OnAnyNumberOfThreadsTheTableIsTheSame) {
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

    // Each thread count writes to a directory of its own, so no run finds another's files. The log
    // lines contain that path, which is replaced by DIR to make them comparable between runs.
    const auto write = [&](size_t threads) {
        const auto directory = dir / ("threads" + std::to_string(threads));
        std::filesystem::create_directories(directory);
        LineLogCapture log;
        auto store =
            writeTable(table.cells, directory / "cells.csv", directory / "cells.parquet", table.run, id, threads);
        std::vector<std::string> lines = log.lines();
        for (auto& line : lines) {
            const auto at = line.find(directory.string());
            if (at != std::string::npos) {
                line.replace(at, directory.string().size(), "DIR");
            }
        }
        return std::make_tuple(directory, store, lines);
    };
    const auto [one, expected, expectedLog] = write(1);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(expected->numCells(), 5u);
    const auto result = quillon::test::runPython(R"(
import sys, pyarrow.parquet as pq
f = pq.ParquetFile(sys.argv[1])
print([f.metadata.row_group(g).num_rows for g in range(f.metadata.num_row_groups)], f.metadata.num_columns)
)",
                                                 {(one / "cells.parquet").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The tile without cells adds no empty row group, so there are two groups for three tiles. The
    // 55 columns are the fixed 38 and 17 of size-shape.
    EXPECT_EQ(result.output, "[3, 2] 55\n");

    // Two workers must share three tiles unevenly, and eight are more than there are tiles. Files
    // are compared byte for byte and log lines in order, so output that followed the order in
    // which threads finish would fail here.
    for (const size_t threads : {2, 8}) {
        SCOPED_TRACE(threads);
        const auto [directory, store, lines] = write(threads);
        EXPECT_EQ(lines, expectedLog);
        for (const char* name : {"cells.csv", "cells.parquet"}) {
            EXPECT_EQ(readFile(directory / name), readFile(one / name)) << name;
        }
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->tiles, expected->tiles);
        EXPECT_EQ(store->wells, expected->wells);
        ASSERT_EQ(store->columns.size(), expected->columns.size());
        for (size_t c = 0; c < store->columns.size(); ++c) {
            // The lengths are asserted first because memcmp below reads the store's byte count
            // from both buffers.
            ASSERT_EQ(store->columns[c].size(), expected->columns[c].size());
            // Compared as bytes, so that NaN values compare too.
            EXPECT_EQ(std::memcmp(store->columns[c].data(), expected->columns[c].data(),
                                  store->columns[c].size() * sizeof(float)),
                      0)
                << c;
        }
    }
}

TEST(RawCellStatsTest, TheCsvFilesFailureIsReportedFirst) {
    Table table;
    // A batch the panel does not describe fails both writers.
    table.cells->allBatches.push_back("B9");
    // The exception type tells the writers apart: for an unknown batch the CSV side throws
    // out_of_range and the Parquet side a runtime_error. With four workers the Parquet side may
    // well fail first in time, but the CSV failure must still be the one that gets out.
    EXPECT_THROW(writeTable(table.cells, table.dir / "cells.csv", table.dir / "cells.parquet", table.run, "qln.x", 4),
                 std::out_of_range);
    EXPECT_TRUE(std::filesystem::is_empty(table.dir.path()));

    // Only the Parquet writer fails: its message, after the CSV file was written.
    Table other;
    const auto missing = other.dir / "missing" / "cells.parquet";
    try {
        writeTable(other.cells, other.dir / "cells.csv", missing, other.run, "qln.x", 4);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Insufficient disk space to write " + missing.string());
    }
    // The CSV file stays although the call threw: a Parquet failure does not take back a CSV file
    // that was already finished.
    EXPECT_EQ(readFile(other.dir / "cells.csv").substr(0, std::strlen(HEADER)), HEADER);
}
