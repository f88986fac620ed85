// The demultiplexer on runs made by the project's generator: every polony's
// sample number must be the one the generator's truth expects, at each
// mismatch tolerance, and the per-cell counts built from them the truth's.

#include "common/demultiplexing/demultiplexer.h"
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_parameters.h"
#include "tests/common/haldenfiles/generated_run_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;
using quillon::test::generateTinyRun;
using quillon::test::PolonyTruth;
using quillon::test::polonyTruthPath;
using quillon::test::readCsv;
using quillon::test::readPolonyTruth;
using quillon::test::readTruthIndex;
using quillon::test::TempDir;

namespace {

// Tile and batch select the truth files, filters and base calls read below, so the generated run
// has to contain both.
const std::string TILE = "L1R02C02S1";
const std::string BATCH = "B01";

// As the pipeline builds a batch's demultiplexer from the panel.
Demultiplexer makeDemultiplexer(const Panel& panel, const RunParametersBase& params) {
    // Both lists are filled in one pass, so an index and its target name share a position. Targets
    // carry only an I1 barcode, and I2 stays empty.
    std::vector<std::map<std::string, std::string>> indices;
    std::vector<std::string> names;
    for (const Panel::Target& target : panel.batch2Targets.at(BATCH)) {
        indices.push_back({{"I1", target.barcode}, {"I2", ""}});
        names.push_back(target.target);
    }
    return Demultiplexer(indices, names, params.channel2Nucleotide, -1, true, panel.batchID2Mismatch.at(BATCH), 0,
                         false);
}

// The parameter is the mismatch tolerance. It goes to the generator, while the demultiplexer takes
// its tolerance from the generated run's panel.
class GeneratedRunDemuxTest : public testing::TestWithParam<int> {};

} // namespace

TEST_P(GeneratedRunDemuxTest, SampleNumbersAndCountsMatchTheTruth) {
    TempDir dir;
    const std::filesystem::path run = dir / "run";
    // The seed follows the tolerance (20, 21 or 22), so the three cases use different fixed seeds.
    generateTinyRun(run, {"--mismatch", std::to_string(GetParam()), "--seed", std::to_string(20 + GetParam())});
    const nlohmann::json truth = readTruthIndex(run);
    const auto params = std::make_shared<SpatialRunParameters>(run);
    const Panel panel(run, params);
    const Demultiplexer demultiplexer = makeDemultiplexer(panel, *params);
    const int length = panel.batchID2BarcodeMaskSize.at(BATCH);

    const std::vector<std::vector<std::string>> table = readCsv(run / "truth/counts" / BATCH / (TILE + ".csv"));
    ASSERT_EQ(table[0], (std::vector<std::string>{"Cell", "Sample", "Target", "CellCount", "NuclearCount"}));
    const size_t numSamples = panel.batch2TargetNames.at(BATCH).size();
    // The table has one row per pair of sample and cell below its header: 13 rows with 3 samples
    // give (13 - 1) / 3 = 4 cells.
    const size_t numCells = (table.size() - 1) / numSamples;
    // Flat arrays with numCells slots per sample. They are declared outside the Z loop because the
    // truth table holds sums over all Z levels.
    std::vector<int64_t> cellCounts(numSamples * numCells);
    std::vector<int64_t> nuclearCounts(numSamples * numCells);

    std::vector<size_t> assignedPerKind(4); // polonies given their own target, by kind
    for (const std::string z : truth["Zs"]) {
        SCOPED_TRACE("Z" + z);
        const std::vector<PolonyTruth> polonies = readPolonyTruth(polonyTruthPath(run, BATCH, TILE, z));
        const Filter filter(Filter::getFilename(run, TILE, BATCH, z, "filter"));
        // The filter is read first because its polony count sizes the buffers and is passed on to
        // the base loader.
        const uint64_t n = filter.numPolonies;
        ASSERT_EQ(n, polonies.size());
        std::vector<uint8_t> calls(n * length);
        std::vector<uint8_t> scores(n * length);
        Bases bases;
        // Cycles count from 1 but their offsets from 0, hence cycle - 1. All cycles must be loaded
        // before demux reads the shared buffers.
        for (int cycle = 1; cycle <= length; ++cycle) {
            bases.load(Bases::getFilename(run, BATCH, TILE, cycle, z), calls.data(), scores.data(), length, cycle - 1,
                       length, false, 0, 0, n);
        }
        const auto output = demultiplexer.demux(calls.data(), scores.data(), filter.data(), static_cast<int>(n));
        ASSERT_EQ(output->sampleNumber.size(), n);
        size_t wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t s = output->sampleNumber[i];
            // Differences are counted rather than asserted one by one, so a bad run gives one
            // failure per Z level.
            wrong += s != polonies[i].expectedSample;
            if (s != Demultiplexer::FILTERED && s != 0 && s == polonies[i].trueTarget) {
                ++assignedPerKind[polonies[i].kind];
            }
            // FILTERED is no valid index and cell 0 means no cell, so both are skipped before
            // indexing. Sample 0 is kept, since the table has rows for it too.
            if (s != Demultiplexer::FILTERED && polonies[i].cell != 0) {
                ++cellCounts[s * numCells + polonies[i].cell - 1];
                nuclearCounts[s * numCells + polonies[i].cell - 1] += polonies[i].inNucleus;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    // With a tolerance, reads with one substitution or one no-call find their target.
    EXPECT_GT(assignedPerKind[0], 0u);
    // At tolerance 1 or 2 both kinds must have found their target; at 0 the check holds once
    // either count is zero.
    EXPECT_EQ(assignedPerKind[1] > 0 && assignedPerKind[2] > 0, GetParam() > 0);
    // Polonies of kind 3 must not reach their own target even at tolerance 2.
    EXPECT_EQ(assignedPerKind[3], 0u);

    size_t differing = 0;
    for (size_t row = 1; row < table.size(); ++row) {
        // Cells are numbered from 1: with 4 cells, sample 2 and cell 3 give 2 * 4 + 3 - 1 = 10,
        // the same slot the loop above filled.
        const size_t index = std::stoul(table[row][1]) * numCells + std::stoul(table[row][0]) - 1;
        differing += cellCounts[index] != std::stoll(table[row][3]);
        differing += nuclearCounts[index] != std::stoll(table[row][4]);
    }
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(MismatchTolerance, GeneratedRunDemuxTest, testing::Values(0, 1, 2));
