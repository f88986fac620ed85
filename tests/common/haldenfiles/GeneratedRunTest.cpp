// The run-file readers on a run made by the project's generator, which writes
// the same formats from their description alone: every file of the run is
// read here and compared with the truth the generator wrote beside it.

#include "common/haldenfiles/affine_xform.h"
#include "common/haldenfiles/bases.h"
#include "common/haldenfiles/bases_archive_manager.h"
#include "common/haldenfiles/filter.h"
#include "common/haldenfiles/locations.h"
#include "common/haldenfiles/panel.h"
#include "common/haldenfiles/run_manifest.h"
#include "common/haldenfiles/run_parameters.h"
#include "common/haldenfiles/segmentation_mask_file.h"
#include "tests/common/haldenfiles/generated_run_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;
using quillon::test::generateTinyRun;
using quillon::test::PolonyKind;
using quillon::test::PolonyTruth;
using quillon::test::polonyTruthPath;
using quillon::test::readPolonyTruth;
using quillon::test::readTruthIndex;
using quillon::test::TempDir;
using testing::ElementsAre;

namespace {

const std::string TILE = "L1R02C02S1";
const std::string BATCH = "B01";
// Indexed by the two-bit call code to give the base letter: code 0 is C, 1 is A, 2 is G and 3 is
// T.
const std::string CHANNELS = "CAGT";

// One run per base-call form, made once from the same seed: their base calls
// must read the same.
class GeneratedRunTest : public testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share the three directories and only
    // read them, since a change made by one test would be seen by the others.
    static void SetUpTestSuite() {
        root = std::make_unique<TempDir>();
        for (const char* form : {"gz", "bases", "zip"}) {
            generateTinyRun(root->path() / form, {"--base-form", form, "--seed", "11"});
        }
    }
    // Resetting here ends the directory object's life with the suite instead of leaving it to
    // static destruction at program exit.
    static void TearDownTestSuite() { root.reset(); }

    static std::filesystem::path run(const std::string& form = "gz") { return root->path() / form; }

    static inline std::unique_ptr<TempDir> root;
};

// Both vectors hold one row per polony and one column per cycle, so polony i at zero-based cycle c
// is element i * barcodeLength + c.
struct PlaneCalls {
    std::vector<uint8_t> calls;
    std::vector<uint8_t> scores;
};

// The barcode cycles of one plane, polony-major, as the barcoding job loads them.
PlaneCalls loadPlane(const std::filesystem::path& runDir, const std::string& z, int barcodeLength, uint64_t n,
                     const BasesArchiveManager* archives) {
    // The buffers get their full size before loading, because each load call fills in one column
    // through the raw pointers.
    PlaneCalls plane{std::vector<uint8_t>(n * barcodeLength), std::vector<uint8_t>(n * barcodeLength)};
    Bases bases;
    for (int cycle = 1; cycle <= barcodeLength; ++cycle) {
        if (archives) {
            const ArchiveEntry entry = archives->getArchiveEntry(TILE, BATCH, cycle, z);
            // Cycles count from 1 but columns from 0, hence cycle - 1, with barcodeLength as the
            // step from one polony to the next. With ten cycles, polony 2 at cycle 3 lands in
            // element 2 * 10 + 2 = 22.
            bases.load(entry.archive, plane.calls.data(), plane.scores.data(), barcodeLength, cycle - 1, barcodeLength,
                       false, entry.offset, entry.size, n);
        } else {
            // The name is tried as given first. If no such file exists, its last extension is
            // dropped, which lets the same function read both the gz run and the bases run.
            std::filesystem::path path = Bases::getFilename(runDir, BATCH, TILE, cycle, z);
            if (!std::filesystem::exists(path)) {
                path.replace_extension();
            }
            bases.load(path, plane.calls.data(), plane.scores.data(), barcodeLength, cycle - 1, barcodeLength, false, 0,
                       0, n);
        }
    }
    return plane;
}

} // namespace

// Reads the three run records and compares them with the truth index. The batch is taken from the
// index by position while the parsed records are looked up by name, so the first barcoding batch
// of the index has to be B01.
TEST_F(GeneratedRunTest, RunRecordsDescribeTheGeneratedRun) {
    const nlohmann::json truth = readTruthIndex(run());
    const nlohmann::json& batch = truth["BarcodingBatches"][0];
    const auto params = std::make_shared<SpatialRunParameters>(run());
    const Panel panel(run(), params);
    const SpatialRunManifest manifest(SpatialRunManifest::defaultJSON(run()));

    EXPECT_THAT(params->tiles, ElementsAre(TILE));
    EXPECT_EQ(params->getWell(TILE), "A1");
    EXPECT_EQ(params->zNames(), truth["Zs"].get<std::vector<std::string>>());
    EXPECT_EQ(params->imageWidth, truth["ImageWidth"].get<uint64_t>());
    EXPECT_EQ(params->imageHeight, truth["ImageHeight"].get<uint64_t>());
    EXPECT_EQ(params->wellLayout, SpatialRunParameters::TWELVE_WELL_STANDARD);
    EXPECT_EQ(params->read2NumCycles.at(BATCH), batch["Cycles"].get<int>());

    EXPECT_EQ(panel.kitType, Panel::KitTypeCytoprofiling);
    EXPECT_EQ(panel.batch2TargetNames.at(BATCH), batch["Samples"].get<std::vector<std::string>>());
    std::vector<std::string> barcodes;
    for (const Panel::Target& target : panel.batch2Targets.at(BATCH)) {
        barcodes.push_back(target.barcode);
    }
    EXPECT_EQ(barcodes, batch["Barcodes"].get<std::vector<std::string>>());
    EXPECT_EQ(panel.batchID2Mismatch.at(BATCH), batch["Mismatch"].get<int>());
    const int length = batch["BarcodeLength"].get<int>();
    EXPECT_EQ(panel.batchID2BarcodeMaskSize.at(BATCH), length);
    const std::vector<RunManifest::Mask>& masks = panel.batchID2RunManifestMask.at(BATCH);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].read, BATCH);
    // The count and the last cycle are checked together: a mask of length entries ending at length
    // fits the cycles 1 to length.
    EXPECT_EQ(masks[0].cycles.size(), static_cast<size_t>(length));
    EXPECT_EQ(masks[0].cycles.back(), length);
    EXPECT_EQ(panel.imagingBatch2TargetNames.at("I01"),
              truth["ImagingBatches"][0]["Targets"].get<std::vector<std::string>>());

    EXPECT_EQ(manifest.location2Label.at("A1"), "Sample_A1");
    for (auto type : {SegmentationMaskFile::Cell, SegmentationMaskFile::Nuclear}) {
        EXPECT_TRUE(std::filesystem::exists(SegmentationMaskFile::getFilename(run(), TILE, "A1", type)));
    }
}

// Polony i of the truth, the filter and the locations must be the same polony, so this checks the
// order of the files as well as their values.
TEST_F(GeneratedRunTest, FilterAndRegisteredLocationsMatchTheTruth) {
    const nlohmann::json truth = readTruthIndex(run());
    for (const std::string z : truth["Zs"]) {
        SCOPED_TRACE("Z" + z);
        const std::vector<PolonyTruth> polonies = readPolonyTruth(polonyTruthPath(run(), BATCH, TILE, z));
        const Filter filter(Filter::getFilename(run(), TILE, BATCH, z, "filter"));
        const Locations locations(Locations::getFilename(run(), TILE, BATCH, z),
                                  AffineXform::getProjectionFilename(run(), TILE, BATCH), true, 2.0f);
        // These are assertions, not expectations, because the loop below indexes all three sources
        // up to the truth's size.
        ASSERT_EQ(filter.numPolonies, polonies.size());
        ASSERT_EQ(locations.numPolonies, polonies.size());
        size_t misplaced = 0;
        size_t wrongFilter = 0;
        for (size_t i = 0; i < polonies.size(); ++i) {
            // The barcoding job's pixel: add 0.5 and truncate toward zero.
            const auto px = static_cast<int32_t>(locations.locs[2 * i] + 0.5f);
            // Truncation differs from flooring below zero: -1.2 becomes -0.7 and then 0, where a
            // floor would give -1. The truth must be compared under the same rule.
            const auto py = static_cast<int32_t>(locations.locs[2 * i + 1] + 0.5f);
            // The whole condition is a single bool, so a polony wrong in both x and y adds one.
            // Counting first gives one failure per plane instead of one per polony.
            misplaced += px != polonies[i].px || py != polonies[i].py;
            // Both sides are reduced to pass or fail, so the filter byte may be nonzero in other
            // ways than 1.
            wrongFilter += (filter.data()[i] != 0) != polonies[i].passesFilter;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(wrongFilter, 0u);
    }
}

// Checks the calls against the barcode of each polony's true target, allowing exactly the defect
// that its kind names.
TEST_F(GeneratedRunTest, BaseCallsCarryTheBarcodesTheTruthNames) {
    const nlohmann::json truth = readTruthIndex(run());
    const nlohmann::json& batch = truth["BarcodingBatches"][0];
    const std::vector<std::string> barcodes = batch["Barcodes"];
    const int length = batch["BarcodeLength"];
    for (const std::string z : truth["Zs"]) {
        SCOPED_TRACE("Z" + z);
        const std::vector<PolonyTruth> polonies = readPolonyTruth(polonyTruthPath(run(), BATCH, TILE, z));
        const PlaneCalls plane = loadPlane(run(), z, length, polonies.size(), nullptr);
        size_t faults = 0;
        for (size_t i = 0; i < polonies.size(); ++i) {
            const PolonyTruth& p = polonies[i];
            // These polonies are skipped before trueTarget is used as an index into the barcodes.
            if (p.kind == PolonyKind::Unmatchable) {
                continue;
            }
            int differing = 0;
            int noCalls = 0;
            for (int c = 0; c < length; ++c) {
                const uint8_t code = plane.calls[i * length + c];
                // A score of 0 marks a no-call. Its code carries no base, so the next line leaves
                // it out of the differing count and the two counts never overlap.
                noCalls += plane.scores[i * length + c] == 0;
                differing += plane.scores[i * length + c] != 0 && CHANNELS[code] != barcodes[p.trueTarget][c];
            }
            // A Substitution must show one wrong base and no no-call, a NoCall the reverse, and
            // the other kinds that reach this point neither.
            const int expectedDiffering = p.kind == PolonyKind::Substitution ? 1 : 0;
            const int expectedNoCalls = p.kind == PolonyKind::NoCall ? 1 : 0;
            faults += differing != expectedDiffering || noCalls != expectedNoCalls;
        }
        EXPECT_EQ(faults, 0u);
    }
}

TEST_F(GeneratedRunTest, CompressedUncompressedAndArchivedBaseCallsReadTheSame) {
    const nlohmann::json truth = readTruthIndex(run());
    const int length = truth["BarcodingBatches"][0]["BarcodeLength"];
    const BasesArchiveManager archives(run("zip"), true, true);
    // The zip planes below are found through this manager, so an empty one ends the test here.
    ASSERT_FALSE(archives.empty());
    const BasesArchiveManager noArchives(run("gz"), true, true);
    EXPECT_TRUE(noArchives.empty());
    for (const std::string z : truth["Zs"]) {
        SCOPED_TRACE("Z" + z);
        // The polony count comes from the gz run's filter file and sizes the planes of all three
        // runs, which relies on the runs having the same polonies.
        const uint64_t n = Filter(Filter::getFilename(run(), TILE, BATCH, z, "filter")).numPolonies;
        const PlaneCalls gz = loadPlane(run("gz"), z, length, n, nullptr);
        const PlaneCalls raw = loadPlane(run("bases"), z, length, n, nullptr);
        const PlaneCalls zipped = loadPlane(run("zip"), z, length, n, &archives);
        // Comparing inside EXPECT_TRUE keeps a failure message to the expression, without printing
        // the two vectors.
        EXPECT_TRUE(gz.calls == raw.calls && gz.scores == raw.scores);
        EXPECT_TRUE(gz.calls == zipped.calls && gz.scores == zipped.scores);
    }
}
