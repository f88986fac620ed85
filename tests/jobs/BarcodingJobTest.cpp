// The barcoding job on runs made by the project's generator: the barcode
// tables and per-cell counts must be the generator's truth, and damaged or
// missing run files must be handled under the run's file policies.

#include "jobs/BarcodingJob.h"

#include "common/haldenfiles/affine_xform.h"
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/utils/WorkSharing.h"
#include "jobs/Barcoding.h"
#include "jobs/CellMaskManager.h"
#include "results/BarcodingStats.h"
#include "run/FilesystemManager.h"
#include "run/RunOptions.h"
#include "run/RunSettings.h"
#include "stats/AsyncStatsAggregator.h"
#include "tests/common/haldenfiles/generated_run_fixture.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/results/mask_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_concurrency.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using lumora::Demultiplexer;
using quillon::test::LogCapture;
using quillon::test::PolonyTruth;
using quillon::test::TempDir;

namespace {

const std::string TILE = "L1R02C02S1";
const std::string WELL = "A1";
const std::string BATCH = "B01";
const std::vector<std::string> Z_NAMES = {"01", "02"};

// One generated run, its outputs and the objects a barcoding job is made of.
class GeneratedRun {
public:
    // The body runs after the members are initialized, so the temporary folder that run() points
    // into already exists when the generator writes there.
    explicit GeneratedRun(const std::vector<std::string>& generatorOptions = {}) {
        quillon::test::generateTinyRun(run(), generatorOptions);
    }

    std::filesystem::path run() const { return dir / "run"; }
    std::filesystem::path output() const { return dir / "out"; }
    // WELL and BATCH are fixed here, so this path finds the table of a job on TILE and BATCH and
    // no other.
    std::filesystem::path table() const {
        return PolonyBarcodingStats::getCustomerParquetFilename(output(), TILE, WELL, BATCH);
    }

    // Runs one job; `editPanel` may change the panel before it is shared.
    // The job runs in `concurrency` when given, whose committer then may
    // still hold the table; otherwise in a run of one worker of its own, and
    // the table is in place when the call returns.
    void runJob(bool errorOnMissing = false, bool errorOnInvalid = true,
                const std::function<void(lumora::Panel&)>& editPanel = {},
                quillon::test::TestConcurrency* concurrency = nullptr) {
        // Built even when the caller passes its own concurrency. It then stays unused, and the
        // checks at the end of this method see no commits of this job. Such a caller has to finish
        // its own commits and look at their failures, as
        // TableCommittedLaterIsTheTableCommittedAtOnce does.
        quillon::test::TestConcurrency ownConcurrency;
        quillon::test::TestConcurrency& used = concurrency ? *concurrency : ownConcurrency;
        auto options = std::make_shared<RunOptions>();
        options->runFolder = run();
        options->output = output();
        options->errorOnMissing = errorOnMissing;
        options->errorOnInvalid = errorOnInvalid;
        auto filesystem = std::make_shared<FilesystemManager>(options);
        // The archive manager is set just for runs that have the spatial base call folder. It gets
        // the same errorOnInvalid as the options, so a damaged archive falls under the policy the
        // test asked for.
        if (std::filesystem::exists(run() / lumora::BasesArchiveManager::SPATIAL_BASECALLS_DIR)) {
            filesystem->basesArchiveManager =
                std::make_shared<lumora::BasesArchiveManager>(run(), true, errorOnInvalid);
        }
        auto params = std::make_shared<lumora::SpatialRunParameters>(run());
        auto panel = std::make_shared<lumora::Panel>(run(), params);
        // The edit has to come before the settings and the demultiplexer are made, because both
        // are built from this panel. A later change to the targets would leave the demultiplexer
        // with the old ones.
        if (editPanel) {
            editPanel(*panel);
        }
        // Settings, demultiplexer, aggregator and cache are replaced on each call, so a test can
        // run a second job on the same folder under another policy. The files in the folder are
        // not reset: a table left by an earlier call is still there.
        settings = std::make_shared<RunSettings>(panel, params, options, filesystem);
        demultiplexer = Barcoding::initDemultiplexer(*panel, *params, BATCH);
        aggregator = std::make_shared<AsyncStatsAggregator>(settings);
        // record() and the tests read the aggregated vectors after aggregate() has run, so the
        // aggregator is told beforehand to keep what it drains.
        aggregator->keepDrainedRecords = true;
        // A count of one makes this job the tile's last, so the cache may let go of its masks once
        // the job is counted. The tile's cyto record outlives that, which is why tests can still
        // read cache->tileCytoStats.
        cache = std::make_shared<CellMaskManager>(1);
        BarcodingJob job(TILE, BATCH, settings, demultiplexer, aggregator, cache, used);
        // An exception from the job leaves this method here, before aggregation. Tests of fatal
        // policies catch it from runJob, and there is then no record to look at.
        job.execute();
        aggregator->aggregate();
        // Waits for the table's commit, so that the path from table() can be read as soon as the
        // call returns. Failures are compared as a list, so a failing test prints their texts.
        ownConcurrency.commits().finish();
        EXPECT_EQ(ownConcurrency.commitFailures(), std::vector<std::string>{});
    }

    // Null stands for "not exactly one record": a job that was skipped gives null, and so would a
    // job that handed over two.
    std::shared_ptr<BarcodingStats> record() const {
        return aggregator->aggregatedBarcodingStats.size() == 1 ? aggregator->aggregatedBarcodingStats[0] : nullptr;
    }

    // The plane is part of the file name: for z "01" this reads
    // truth/polonies/B01/L1R02C02S1Z01.npy.
    std::vector<PolonyTruth> truth(const std::string& z) const {
        return quillon::test::readPolonyTruth(run() / "truth/polonies" / BATCH / (TILE + "Z" + z + ".npy"));
    }

    TempDir dir;
    std::shared_ptr<RunSettings> settings;
    std::shared_ptr<Demultiplexer> demultiplexer;
    std::shared_ptr<AsyncStatsAggregator> aggregator;
    std::shared_ptr<CellMaskManager> cache;
};

// The listed polonies of one plane must be the truth's passing polonies, in order.
void expectPlaneMatchesTruth(const std::vector<PolonyBarcodingData>& listed, size_t& position,
                             const std::vector<PolonyTruth>& truth, uint64_t zIndex) {
    // `position` belongs to the caller and runs on from plane to plane, since the job lists the
    // planes one after the other. This loop cannot notice rows beyond the truth, so callers
    // compare `position` with listed.size() afterwards.
    for (const PolonyTruth& polony : truth) {
        if (polony.expectedSample == Demultiplexer::FILTERED) {
            continue;
        }
        // Guards the access below when the job listed too few rows. A failed ASSERT returns from
        // this helper but not from the test that called it.
        ASSERT_LT(position, listed.size());
        // The increment happens before the checks, so the position in their messages is one past
        // the row: a mismatch in row 0 is reported as 1.
        const PolonyBarcodingData& row = listed[position++];
        ASSERT_EQ(row.x, polony.px) << position;
        ASSERT_EQ(row.y, polony.py) << position;
        ASSERT_EQ(row.zIndex, zIndex);
        ASSERT_EQ(row.barcodeIndex, polony.expectedSample) << position;
        ASSERT_EQ(row.cell, polony.cell) << position;
        // A polony in a nucleus but outside any cell (cell 0) is expected as not nuclear, so the
        // nuclear flag implies a cell.
        ASSERT_EQ(row.isNuclear, polony.inNucleus && polony.cell != 0) << position;
    }
}

// The per-cell counts must be those of truth/counts/<batch>/<tile>.csv.
void expectCountsMatchTruth(const GeneratedRun& run, const CellBarcodeStats& counts) {
    const auto table = quillon::test::readCsv(run.run() / "truth/counts" / BATCH / (TILE + ".csv"));
    // Row 0 is the header, hence the minus one and the loop from 1. Equal sizes mean that the file
    // also lists the pairs of cell and sample with a count of zero, so a stray count in such a
    // pair is found too.
    ASSERT_EQ(table.size() - 1, counts.cellCounts.size());
    for (size_t r = 1; r < table.size(); ++r) {
        const int32_t cell = std::stoi(table[r][0]);
        const int32_t sample = std::stoi(table[r][1]);
        // The file has the cell first and the sample second, while index() takes the sample first.
        // Swapping them would compile, as both are int32_t.
        const size_t index = counts.index(sample, cell);
        ASSERT_EQ(counts.cellCounts[index], std::stoi(table[r][3])) << "cell " << cell << " sample " << sample;
        ASSERT_EQ(counts.nuclearCounts[index], std::stoi(table[r][4])) << "cell " << cell << " sample " << sample;
    }
}

// The barcode table as pyarrow reads it, column by column.
nlohmann::json readTable(const std::filesystem::path& path) {
    // Reading the file with pyarrow instead of the project's own code shows that the table is
    // valid for other readers, and that writer and reader do not merely share a mistake.
    const auto result = quillon::test::runPython(R"(
import json, sys
import pyarrow.parquet as pq
print(json.dumps(pq.read_table(sys.argv[1]).to_pydict()))
)",
                                                 {path.string()});
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void. If
    // the script failed, the parse below will most likely throw on its error text.
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return nlohmann::json::parse(result.output);
}

// The parameter is the value given to the generator's --base-form option, so one test body covers
// the forms in which base calls are stored.
class BarcodingJobTest : public testing::TestWithParam<std::string> {};

} // namespace

TEST_P(BarcodingJobTest, TablesAndCountsAreTheGeneratorsTruth) {
    GeneratedRun run({"--base-form", GetParam()});
    LogCapture log;
    run.runJob();
    const std::shared_ptr<BarcodingStats> record = run.record();
    ASSERT_NE(record, nullptr) << log.text();
    EXPECT_EQ(record->tile, TILE);
    EXPECT_EQ(record->batch, BATCH);
    EXPECT_EQ(record->numTargets, 5U);
    // These are pointers: the record must share the object held by the tile's cache, not carry an
    // equal copy.
    EXPECT_EQ(record->tileCytoStats, run.cache->tileCytoStats);
    ASSERT_EQ(run.aggregator->aggregatedTileCytoStats.size(), 1U);

    const std::vector<PolonyBarcodingData>& listed = *record->polonyStats->polonies;
    // Starts at 0 before the first plane and is not reset for the second. With 10 passing polonies
    // in plane 01, the rows of plane 02 would begin at index 10.
    size_t position = 0;
    uint64_t passing = 0;
    for (size_t z = 0; z < Z_NAMES.size(); ++z) {
        const std::vector<PolonyTruth> truth = run.truth(Z_NAMES[z]);
        expectPlaneMatchesTruth(listed, position, truth, z);
        for (const PolonyTruth& polony : truth) {
            passing += polony.expectedSample != Demultiplexer::FILTERED ? 1 : 0;
        }
    }
    // Catches rows beyond the last expected polony, which the plane check cannot see.
    EXPECT_EQ(position, listed.size());
    expectCountsMatchTruth(run, *record->cellBarcodeStats);
    // Both planes' indexing statistics are summed.
    EXPECT_EQ(record->indexingStats->numPoloniesPF(), passing);

    const nlohmann::json table = readTable(run.table());
    ASSERT_EQ(table["X"].size(), listed.size());
    // The row count is compared in full, but the values are sampled at rows 0, 97, 194 and so on,
    // which keeps the JSON lookups few. The records themselves were checked row by row above.
    for (size_t i = 0; i < listed.size(); i += 97) {
        EXPECT_EQ(table["X"][i], listed[i].x);
        EXPECT_EQ(table["Y"][i], listed[i].y);
        // The record holds the plane's index and the table its name, so zIndex 0 must appear as
        // "01" and 1 as "02".
        EXPECT_EQ(table["Z"][i], Z_NAMES[listed[i].zIndex]);
        EXPECT_EQ(table["BarcodeIndex"][i], listed[i].barcodeIndex);
        EXPECT_EQ(table["Cell"][i], listed[i].cell);
        EXPECT_EQ(table["IsNuclear"][i], listed[i].isNuclear);
    }
    EXPECT_NE(log.text().find("[info]: Barcoding job start " + TILE + " " + BATCH), std::string::npos);
    EXPECT_NE(log.text().find("[info]: Barcoding job complete " + TILE + " " + BATCH), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BaseCallForms, BarcodingJobTest, testing::Values("gz", "bases", "zip"));

// In a run the table is synced and renamed into place beside the workers:
// the file that appears is the one its record writes and commits at once.
TEST(BarcodingJobFiles, TableCommittedLaterIsTheTableCommittedAtOnce) {
    GeneratedRun run;
    quillon::test::TestConcurrency concurrency;
    run.runJob(false, true, {}, &concurrency);
    // The job was given this concurrency, so runJob did not wait for it. Without finish() the
    // table might not be in place when it is compared below.
    concurrency.commits().finish();
    EXPECT_EQ(concurrency.commitFailures(), std::vector<std::string>{});
    ASSERT_NE(run.record(), nullptr);
    const std::filesystem::path atOnce = run.dir / "at-once.parquet";
    run.record()->polonyStats->toParquet(atOnce, *run.settings->runParameters, nullptr);
    // The comparison is byte for byte, so the writer must give the same file for the same record,
    // with nothing in it that varies by time or path.
    EXPECT_EQ(quillon::test::readFile(run.table()), quillon::test::readFile(atOnce));
    // Nothing left under a temporary name.
    EXPECT_EQ(quillon::test::filesUnder(run.table().parent_path()),
              std::set<std::string>{run.table().filename().string()});
}

TEST(BarcodingJobFiles, MissingFilterSkipsThePlaneUnlessMissingFilesAreFatal) {
    GeneratedRun run;
    std::filesystem::remove(lumora::Filter::getFilename(run.run(), TILE, BATCH, "01", "filter"));
    {
        LogCapture log;
        run.runJob(false);
        EXPECT_NE(log.text().find("[warning]: Skipping barcoding for " + BATCH + " " + TILE + "Z01. "),
                  std::string::npos);
        ASSERT_NE(run.record(), nullptr);
        const auto& listed = *run.record()->polonyStats->polonies;
        size_t position = 0;
        // The plane left over keeps its own index 1 although it is now the first in the list.
        // Indices follow the plane and not the order of what was read.
        expectPlaneMatchesTruth(listed, position, run.truth("02"), 1);
        EXPECT_EQ(position, listed.size());
    }
    // A try block instead of EXPECT_THROW, because the message matters too. rfind(text, 0) == 0
    // holds only if the message starts with the text.
    try {
        run.runJob(true);
        ADD_FAILURE() << "a missing filter did not fail the job";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Barcoding job failed " + TILE + " " + BATCH + " because ", 0), 0U)
            << e.what();
    }
}

TEST(BarcodingJobFiles, InvalidBaseCallFileBecomesNoCallsUnlessInvalidFilesAreFatal) {
    GeneratedRun run;
    const int brokenCycle = 3;
    quillon::test::writeFile(lumora::Bases::getFilename(run.run(), BATCH, TILE, brokenCycle, "01"), "not gzip");
    // The strict run comes first and leaves the broken file as it is, so the tolerant run below
    // meets the same input. The log capture starts after it to hold just the second run's lines.
    EXPECT_THROW(run.runJob(false, true), std::runtime_error);

    LogCapture log;
    run.runJob(false, false);
    EXPECT_NE(log.text().find("[warning]: Replacing all calls from " + BATCH + " " + TILE + "Z01 cycle 3 with N. "),
              std::string::npos)
        << log.text();
    ASSERT_NE(run.record(), nullptr);

    // Plane 01 must be demultiplexed as if cycle 3 had no calls.
    const lumora::Panel& panel = *run.settings->panel;
    const int length = panel.batchID2BarcodeMaskSize.at(BATCH);
    const lumora::Filter filter(lumora::Filter::getFilename(run.run(), TILE, BATCH, "01", "filter"));
    const uint64_t n = filter.numPolonies;
    // Both buffers start as zeros. The loop below loads the other cycles and skips cycle 3, so its
    // place keeps the zeros that stand for no call. Cycles count from 1 and offsets from 0, so
    // cycle 3 would have gone to offset 2.
    std::vector<uint8_t> calls(n * length);
    std::vector<uint8_t> scores(n * length);
    lumora::Bases bases;
    for (int cycle = 1; cycle <= length; ++cycle) {
        if (cycle != brokenCycle) {
            bases.load(lumora::Bases::getFilename(run.run(), BATCH, TILE, cycle, "01"), calls.data(), scores.data(),
                       length, cycle - 1, length, false, 0, 0, n);
        }
    }
    const auto expected = run.demultiplexer->demux(calls.data(), scores.data(), filter.data(), static_cast<int>(n));
    std::vector<uint16_t> listedSamples;
    // The demultiplexer gives a sample for each polony, FILTERED ones included, while the record
    // lists just the passing ones of both planes. Both sides are therefore cut down to the passing
    // polonies of plane 01 before they are compared.
    for (const PolonyBarcodingData& polony : *run.record()->polonyStats->polonies) {
        if (polony.zIndex == 0) {
            listedSamples.push_back(polony.barcodeIndex);
        }
    }
    std::vector<uint16_t> expectedSamples;
    for (const uint16_t sample : expected->sampleNumber) {
        if (sample != Demultiplexer::FILTERED) {
            expectedSamples.push_back(sample);
        }
    }
    EXPECT_EQ(listedSamples, expectedSamples);
}

// The cycle files are read on idle workers too: the warnings, the failure
// and the record are those of a job that read them one after the other.
TEST(BarcodingJobFiles, BadCycleFilesReadByIdleWorkersAreReportedInCycleOrder) {
    GeneratedRun run;
    // Three faults in two planes: plane 01 has an invalid cycle 2 and a missing cycle 5, plane 02
    // a missing cycle 1. The two policies thus stop at different files.
    quillon::test::writeFile(lumora::Bases::getFilename(run.run(), BATCH, TILE, 2, "01"), "not gzip");
    std::filesystem::remove(lumora::Bases::getFilename(run.run(), BATCH, TILE, 5, "01"));
    std::filesystem::remove(lumora::Bases::getFilename(run.run(), BATCH, TILE, 1, "02"));
    struct Outcome {
        std::string log;
        std::string failure;
        std::vector<uint16_t> samples;
    };
    const auto runJob = [&run](bool errorOnMissing, bool errorOnInvalid,
                               quillon::test::TestConcurrency* concurrency = nullptr) {
        // Log, failure text and samples are gathered even when the job throws, so that two runs
        // can be compared as a whole. After a failure the samples stay empty.
        Outcome outcome;
        LogCapture log;
        try {
            run.runJob(errorOnMissing, errorOnInvalid, {}, concurrency);
            for (const PolonyBarcodingData& polony : *run.record()->polonyStats->polonies) {
                outcome.samples.push_back(polony.barcodeIndex);
            }
        } catch (const std::runtime_error& e) {
            outcome.failure = e.what();
        }
        outcome.log = log.text();
        return outcome;
    };
    // With both policies off the job completes. With errorOnInvalid it fails on the broken cycle
    // 2, and with errorOnMissing alone it gets past that file and fails on a missing one.
    for (const auto& [errorOnMissing, errorOnInvalid] :
         std::vector<std::pair<bool, bool>>{{false, false}, {false, true}, {true, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "errorOnMissing " << errorOnMissing << ", errorOnInvalid " << errorOnInvalid);
        // The run without helpers gives the reference. It must itself fail exactly when one of the
        // policies is on, or the comparison below could pass on two equally wrong outcomes.
        const Outcome alone = runJob(errorOnMissing, errorOnInvalid);
        EXPECT_EQ(alone.failure.empty(), !errorOnMissing && !errorOnInvalid) << alone.failure;
        quillon::test::TestConcurrency concurrency(4);
        // Declared after the concurrency whose work sharing it uses, so it is destroyed first.
        quillon::test::IdleWorkers workers(concurrency.sharing(), 3);
        // No commits are finished here, because the samples come from the record in memory and not
        // from the table.
        const Outcome helped = runJob(errorOnMissing, errorOnInvalid, &concurrency);
        EXPECT_EQ(helped.log, alone.log);
        EXPECT_EQ(helped.failure, alone.failure);
        EXPECT_EQ(helped.samples, alone.samples);
    }
    const Outcome warned = runJob(false, false);
    const size_t cycle2 = warned.log.find("Z01 cycle 2 with N. ");
    const size_t cycle5 = warned.log.find("Z01 cycle 5 with N. ");
    const size_t plane2 = warned.log.find("Z02 cycle 1 with N. ");
    // find() gives npos, the largest size_t, for a text that is absent. The two comparisons
    // together with the last check therefore prove that all three warnings were found, in this
    // order.
    EXPECT_LT(cycle2, cycle5);
    EXPECT_LT(cycle5, plane2);
    EXPECT_NE(plane2, std::string::npos) << warned.log;
}

TEST(BarcodingJobFiles, PlanesWithoutPoloniesAreSkipped) {
    GeneratedRun run;
    quillon::test::writeFile(lumora::Filter::getFilename(run.run(), TILE, BATCH, "01", "filter"),
                             quillon::test::filterFile({}));
    {
        LogCapture log;
        run.runJob();
        EXPECT_NE(log.text().find("[warning]: Skipping Z tile with 0 polonies: " + TILE + " " + BATCH + " Z01"),
                  std::string::npos);
        ASSERT_NE(run.record(), nullptr);
        // With plane 01 empty, the first listed row must already belong to plane 02, whose index
        // is 1.
        EXPECT_EQ(run.record()->polonyStats->polonies->front().zIndex, 1U);
    }
    quillon::test::writeFile(lumora::Filter::getFilename(run.run(), TILE, BATCH, "02", "filter"),
                             quillon::test::filterFile({}));
    LogCapture log;
    // The first job left its table here. Without removing it, the check below that no table exists
    // would fail on that old file.
    std::filesystem::remove_all(run.output());
    run.runJob();
    EXPECT_NE(log.text().find("[warning]: Barcoding analysis skipped for every Z tile " + TILE + " " + BATCH +
                              ". Skipping generation of parquet file."),
              std::string::npos);
    EXPECT_EQ(run.record(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(run.table()));
}

TEST(BarcodingJobFiles, PlaneWhoseFilteredPoloniesAllFailStillGivesATable) {
    GeneratedRun run;
    for (const std::string& z : Z_NAMES) {
        const auto path = lumora::Filter::getFilename(run.run(), TILE, BATCH, z, "filter");
        // The count is taken from the existing filter before the file is overwritten. The new one
        // has as many polonies, none of them passing, which unlike a filter of zero entries does
        // not make the job skip the plane.
        const lumora::Filter filter(path);
        quillon::test::writeFile(path, quillon::test::filterFile(std::vector<uint8_t>(filter.numPolonies, 0)));
    }
    run.runJob();
    ASSERT_NE(run.record(), nullptr);
    EXPECT_TRUE(run.record()->polonyStats->polonies->empty());
    // The table must still have its X column, with no rows in it.
    EXPECT_EQ(readTable(run.table())["X"], nlohmann::json::array());
}

TEST(BarcodingJobFiles, BatchWithoutBarcodesReadsNoBaseCalls) {
    GeneratedRun run;
    // Base calls are removed and missing files made fatal, so the job can succeed only if it does
    // not ask for them.
    std::filesystem::remove_all(run.run() / "BaseCalling/BaseCalls");
    run.runJob(true, true, [](lumora::Panel& panel) {
        std::vector<lumora::Panel::Target>& targets = panel.batch2Targets.at(BATCH);
        // Leaves targets 0 and 1 and empties the barcode of target 1. The names are cut to the
        // same length, to stay in step with the targets.
        targets.erase(targets.begin() + 2, targets.end());
        targets[1].barcode.clear();
        panel.batch2TargetNames.at(BATCH).resize(2);
    });
    ASSERT_NE(run.record(), nullptr);
    const CellBarcodeStats& counts = *run.record()->cellBarcodeStats;
    int64_t counted = 0;
    for (const PolonyBarcodingData& polony : *run.record()->polonyStats->polonies) {
        EXPECT_EQ(polony.barcodeIndex, 1);
        // Cell 0 means outside any cell. Such polonies are listed in the table but have no
        // per-cell count, so they are left out of the expected sum.
        counted += polony.cell != 0 ? 1 : 0;
    }
    int64_t rowOne = 0;
    // Cells count from 1 up to and including numCells. Row 0 must stay at zero, and row 1 must
    // hold what was counted from the list.
    for (int32_t cell = 1; cell <= counts.numCells; ++cell) {
        EXPECT_EQ(counts.cellCounts[counts.index(0, cell)], 0);
        rowOne += counts.cellCounts[counts.index(1, cell)];
    }
    EXPECT_EQ(rowOne, counted);
    // Without this, the equality above would also hold for a run in which no polony lies in a
    // cell.
    EXPECT_GT(counted, 0);
}

TEST(BarcodingJobFiles, MaskWithoutLabelsGivesOnlyTheConfluencyRecord) {
    GeneratedRun run;
    const auto params = std::make_shared<lumora::SpatialRunParameters>(run.run());
    const auto rows = static_cast<uint32_t>(params->imageHeight);
    const auto cols = static_cast<uint32_t>(params->imageWidth);
    // The mask has the image's size and 16-bit labels, so it passes as valid and differs from a
    // usable one only in having no cells.
    quillon::test::writeTiff(
        lumora::SegmentationMaskFile::getFilename(run.run(), TILE, WELL, lumora::SegmentationMaskFile::Cell), rows,
        cols, std::vector<uint16_t>(static_cast<size_t>(rows) * cols, 0));
    run.runJob();
    EXPECT_EQ(run.record(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(run.table()));
    // The tile still reports its area, here zero. That sets this case apart from a missing mask,
    // where no cyto record is handed over.
    ASSERT_EQ(run.aggregator->aggregatedTileCytoStats.size(), 1U);
    EXPECT_EQ(run.aggregator->aggregatedTileCytoStats[0]->cellAreaInWell, 0U);
}

TEST(BarcodingJobFiles, MissingCellMaskEndsTheJobQuietly) {
    GeneratedRun run;
    std::filesystem::remove(
        lumora::SegmentationMaskFile::getFilename(run.run(), TILE, WELL, lumora::SegmentationMaskFile::Cell));
    run.runJob();
    EXPECT_EQ(run.record(), nullptr);
    EXPECT_TRUE(run.aggregator->aggregatedTileCytoStats.empty());
    // The same folder under errorOnMissing: what ended quietly above must now throw.
    EXPECT_THROW(run.runJob(true), std::runtime_error);
}

TEST(BarcodingJobFiles, FailedRegistrationSkipsThePlanesWhateverThePolicy) {
    GeneratedRun run;
    // The file name has no plane in it, so this one transform concerns both planes of the batch,
    // and no plane is left to barcode.
    quillon::test::writeFile(lumora::AffineXform::getProjectionFilename(run.run(), TILE, BATCH),
                             quillon::test::xformFile(quillon::test::translation(0.0f, 0.0f, 0.1f)));
    LogCapture log;
    // Both policies are on, and an exception would fail the test here. Returning normally shows
    // that a failed registration is not treated as a missing or invalid file.
    run.runJob(true, true);
    EXPECT_NE(log.text().find("[warning]: Skipping barcoding for " + BATCH + " " + TILE + "Z02. "), std::string::npos);
    EXPECT_NE(log.text().find("[warning]: Barcoding analysis skipped for every Z tile"), std::string::npos);
    EXPECT_EQ(run.record(), nullptr);
}

// The masks a barcoding job gets from its tile's cache, loaded as the job
// loads them: both of the generated run's, of the run's image size.
TEST(BarcodingJobFiles, TheTileCacheReadsTheRunsMasks) {
    GeneratedRun run;
    const lumora::SpatialRunParameters params(run.run());
    const auto load = [&](const std::filesystem::path& runDirectory) {
        CellMaskManager cache(1);
        // The cache dies when the lambda returns, so the returned pair has to keep the masks alive
        // by itself. The null aggregator means that no cyto record is handed over.
        return cache.tryLoadSegmentationMasks(runDirectory / "CellSegmentation", TILE, WELL, false, true, nullptr,
                                              params.wellLayout, MaskSize{params.imageWidth, params.imageHeight});
    };
    const CellMaskManager::CellMaskPair masks = load(run.run());
    ASSERT_NE(masks.cellMask, nullptr);
    ASSERT_NE(masks.nuclearMask, nullptr);
    EXPECT_EQ(masks.cellMask->cols, 608U);
    EXPECT_EQ(masks.nuclearMask->rows, masks.cellMask->rows);

    // Missing files are not fatal in this call, so a folder that does not exist gives null masks
    // and no exception.
    EXPECT_EQ(load(run.dir / "no-run").cellMask, nullptr);
}
