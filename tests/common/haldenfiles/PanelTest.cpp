/*
 * Checks how Panel.json is combined with the run parameters into targets, cycle masks and batch
 * lists. Most tests start from a valid fixture, edit the JSON, write both records to a temporary
 * directory and read them back through readPanel. The run parameters must be read first, because
 * the panel's masks are resolved against the cycle counts of the run's batches. Other tests cover
 * rejected panels, repeated and incomplete batches, and agreement between repeated and concurrent
 * reads.
 */
#include "common/haldenfiles/panel.h"

#include "common/haldenfiles/run_parameters.h"
#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

using namespace lumora;
using quillon::test::edited;
using quillon::test::expectFailure;
using quillon::test::Failure;
using quillon::test::JsonEdit;
using quillon::test::panelJson;
using quillon::test::runParametersJson;
using quillon::test::TempDir;
using quillon::test::writeJson;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

// Both ends are included, so range(3, 9) has seven cycles. A last below first gives an empty list.
std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> cycles;
    for (int32_t c = first; c <= last; ++c) {
        cycles.push_back(c);
    }
    return cycles;
}

// Writes both records into dir and reads them through the production classes, so a failure in
// either record surfaces here. Calling it again with the same directory replaces the files.
std::shared_ptr<Panel> readPanel(const TempDir& dir, const nlohmann::json& panel,
                                 const nlohmann::json& runParameters = runParametersJson()) {
    writeJson(dir / "RunParameters.json", runParameters);
    writeJson(dir / "Panel.json", panel);
    const auto params = std::make_shared<SpatialRunParameters>(dir.path());
    return std::make_shared<Panel>(dir.path(), params);
}

// Keeps the rest of the standard run parameters but replaces the batch list with barcoding batches
// of the given names and cycle counts. Tests use it to set a cycle count without touching the
// panel.
nlohmann::json batchesOf(const std::vector<std::pair<std::string, int>>& batches) {
    auto document = runParametersJson();
    document["Batches"] = nlohmann::json::array();
    for (const auto& [name, cycles] : batches) {
        document["Batches"].push_back({{"Type", "BarcodingBatch"}, {"Name", name}, {"Cycles", cycles}});
    }
    return document;
}

// Keeps the order of the targets, so comparing the result also checks their positions in the
// batch.
std::vector<std::string> names(const std::vector<Panel::Target>& targets) {
    std::vector<std::string> result;
    for (const auto& target : targets) {
        result.push_back(target.target);
    }
    return result;
}

// Flattens a panel into one string, so that two panels can be compared with a single equality.
// JSON objects are written in key order, while lists keep the panel's own order, so a change in
// target order shows up. A new Panel field has to be added here, or the comparison will not notice
// it.
std::string describe(const Panel& p) {
    nlohmann::json d;
    d["kit"] = static_cast<int>(p.kitType);
    d["names"] = p.batch2TargetNames;
    d["sizes"] = p.batchID2BarcodeMaskSize;
    d["masks"] = p.batchID2BarcodeMask;
    d["mismatch"] = p.batchID2Mismatch;
    d["imaging"] = {p.imagingBatches, p.imagingBatch2TargetNames};
    d["ops"] = p.opsBatch2SpacerGroups;
    // A batch appears under targets only when it has at least one, because the entry is created by
    // the first push_back.
    for (const auto& [batch, targets] : p.batch2Targets) {
        for (const auto& t : targets) {
            d["targets"][batch].push_back({t.batchID, t.target, t.targetType, t.barcode, t.controlType,
                                           static_cast<int>(t.customAntibodyTargetID)});
        }
    }
    for (const auto& [batch, masks] : p.batchID2RunManifestMask) {
        for (const auto& mask : masks) {
            d["runManifestMasks"][batch].push_back({mask.read, mask.cycles});
        }
    }
    for (const auto& [batch, mask] : p.batch2FastqMask) {
        // The map holds pointers, so the mask is dereferenced to record its cycles. Two separately
        // read panels would otherwise differ by address alone.
        d["fastq"][batch] = *mask;
    }
    for (const auto& [name, batch] : p.dissBatches) {
        for (const auto& t : batch.targets) {
            d["diss"][name].push_back(
                {batch.name, static_cast<int>(batch.assayType), t.name, t.targetMask, t.doCellAssignment});
        }
    }
    for (const auto& batch : p.opsBatches) {
        d["opsBatches"].push_back(batch.name);
    }
    return d.dump();
}

} // namespace

// Walks through the whole fixture panel once, so the tests after it can concentrate on what
// changes when one part is edited.
TEST(PanelTest, ReadsThePanel) {
    TempDir dir;
    const auto panel = readPanel(dir, panelJson());

    EXPECT_EQ(panel->kitType, Panel::KitTypeCytoprofiling);
    // Entry 0 of every barcoding batch is the unassigned sample; B7 is unknown to the run.
    EXPECT_THAT(panel->batch2TargetNames, ElementsAre(Pair("B1", ElementsAre("Unassigned", "CD4", "Custom_Protein_2")),
                                                      Pair("B2", ElementsAre("Unassigned", "Custom_Protein_1"))));
    const auto& b1 = panel->batch2Targets.at("B1");
    EXPECT_THAT(names(b1), ElementsAre("Unassigned", "CD4", "Custom_Protein_2"));
    // The unassigned entry has neither a barcode nor a type, so code that walks the targets must
    // not expect a full-length barcode at index 0.
    EXPECT_EQ(b1[0].barcode, "");
    EXPECT_EQ(b1[0].targetType, "");
    EXPECT_EQ(b1[1].barcode, "ACGTACGT");
    EXPECT_EQ(b1[1].customAntibodyTargetID, Panel::NotCustomAntibody);
    EXPECT_EQ(b1[2].customAntibodyTargetID, Panel::CustomTarget2);
    EXPECT_EQ(b1[2].controlType, "Negative");
    EXPECT_EQ(panel->batch2Targets.at("B2")[1].customAntibodyTargetID, Panel::CustomTarget1);

    // The size is the number of cycles the mask selects, not the last cycle: B2 uses cycles 3 to
    // 9, which makes 7.
    EXPECT_THAT(panel->batchID2BarcodeMaskSize, ElementsAre(Pair("B1", 8), Pair("B2", 7)));
    EXPECT_EQ(panel->batchID2BarcodeMask.at("B2"), (CycleMask{{"B2", range(3, 9)}}));
    const auto& runManifestMask = panel->batchID2RunManifestMask.at("B1");
    // An assertion guards the size because the next lines read element 0.
    ASSERT_EQ(runManifestMask.size(), 1u);
    EXPECT_EQ(runManifestMask[0].read, "B1");
    EXPECT_EQ(runManifestMask[0].cycles, range(1, 8));
    EXPECT_THAT(panel->batchID2Mismatch, ElementsAre(Pair("B1", 1), Pair("B2", 0)));

    // Every barcoding cycle but the last, and the DISS batch's own mask.
    EXPECT_EQ(*panel->batch2FastqMask.at("B1"), (CycleMask{{"B1", range(1, 11)}}));
    // B2 stops at cycle 8 although its barcode mask reaches cycle 9: the FASTQ mask is derived
    // from the batch's cycle count and not from the barcode mask.
    EXPECT_EQ(*panel->batch2FastqMask.at("B2"), (CycleMask{{"B2", range(1, 8)}}));
    EXPECT_EQ(*panel->batch2FastqMask.at("D1"), (CycleMask{{"D1", range(1, 10)}}));

    EXPECT_THAT(panel->imagingBatches, ElementsAre("I1", "I2"));
    EXPECT_THAT(panel->imagingBatch2TargetNames,
                ElementsAre(Pair("I1", ElementsAre("DAPI", "Tubulin")), Pair("I2", ElementsAre("Actin"))));
    // Imaging targets share the batch2Targets map with the barcoding ones, but get no unassigned
    // entry in front.
    EXPECT_THAT(names(panel->batch2Targets.at("I1")), ElementsAre("DAPI", "Tubulin"));
    EXPECT_EQ(panel->batch2Targets.at("I1")[0].targetType, "Stain");

    const auto& d1 = panel->dissBatches.at("D1");
    EXPECT_EQ(d1.assayType, Panel::SpecializedTargeted);
    // Target 2 is read below, so a shorter list must end the test here.
    ASSERT_EQ(d1.targets.size(), 3u);
    EXPECT_EQ(d1.targets[2].name, "Site3");
    EXPECT_EQ(d1.targets[2].targetMask, "N*");
    EXPECT_FALSE(d1.targets[1].doCellAssignment);
    ASSERT_EQ(panel->opsBatches.size(), 1u);
    EXPECT_EQ(panel->opsBatches[0].name, "D1");
    // Only targets with cell assignment become spacer groups. The second of the three has it
    // switched off, so the groups run from Site1 straight to Site3.
    EXPECT_THAT(panel->opsBatch2SpacerGroups, ElementsAre(Pair("D1", ElementsAre("Site1", "Site3"))));
    EXPECT_EQ(Panel::defaultJSON("/out"), std::filesystem::path("/out/Panel.json"));
}

// The kit name is matched with its case. A different spelling or a missing key gives Unknown and
// does not make the read fail. An edit with a pointer and no value removes the key.
TEST(PanelTest, KitTypes) {
    const std::vector<std::pair<std::vector<JsonEdit>, Panel::KitType>> cases = {
        {{{"/KitType", "KitTypeCytoprofiling"}}, Panel::KitTypeCytoprofiling},
        {{{"/KitType", "KitTypeAntibodyScreening"}}, Panel::KitTypeAntibodyScreening},
        {{{"/KitType", "KitTypeDirectInSampleSequencing"}}, Panel::KitTypeDirectInSampleSequencing},
        {{{"/KitType", "kittypecytoprofiling"}}, Panel::Unknown},
        {{{"/KitType"}}, Panel::Unknown},
    };
    for (const auto& [edits, kit] : cases) {
        TempDir dir;
        EXPECT_EQ(readPanel(dir, edited(panelJson(), edits))->kitType, kit);
    }
}

// Each case spoils one place of a valid panel and names the kind of failure and its message. The
// kinds separate a missing key or bad mask, a value of the wrong JSON type, and a name that is not
// acceptable in the file.
TEST(PanelTest, RejectsBadPanels) {
    struct Case {
        std::vector<JsonEdit> edits;
        Failure kind;
        std::string message;
    };
    // A mask has to account for all the cycles of its batch. Y10 and Y8 stop early and so fail,
    // while a trailing N* would cover the rest.
    const std::string mismatch = "Num cycles in cycle mask doesn't match num cycles on instrument.";
    // The name with the embedded zero byte needs two things: the literal is split so that the 4 is
    // not read as part of the octal escape, and the length 4 is given because a plain C string
    // would end at the zero.
    const std::vector<Case> cases = {
        {{{"/BarcodingPrimerTubes/0/BatchName"}}, Failure::Runtime, "Panel json missing key: BatchName"},
        {{{"/BarcodingPrimerTubes/0/BarcodeMask"}}, Failure::Runtime, "Panel json missing key: BarcodeMask"},
        {{{"/BarcodingPrimerTubes/0/DefaultMismatch"}}, Failure::Runtime, "Panel json missing key: DefaultMismatch"},
        {{{"/DISSPrimerTubes/0/AssayType"}}, Failure::Runtime, "Panel json missing key: AssayType"},
        {{{"/DISSPrimerTubes/0/FastqMask"}}, Failure::Runtime, "Panel json missing key: FastqMask"},
        {{{"/DISSPrimerTubes/0/DISSTargets/1/TargetMask"}}, Failure::Runtime, "Panel json missing key: TargetMask"},
        {{{"/DISSPrimerTubes/0/DISSTargets/0/CellAssignment"}},
         Failure::Runtime,
         "Panel json missing key: CellAssignment"},
        {{{"/BarcodingTargets/0/ControlType"}}, Failure::Runtime, "Panel json missing key: ControlType"},
        {{{"/ImagingTargets/0/TargetType"}}, Failure::Runtime, "Panel json missing key: TargetType"},
        {{{"/DISSPrimerTubes/0/DISSTargets/0/CellAssignment", "true"}}, Failure::JsonType, ""},
        {{{"/BarcodingPrimerTubes/0/DefaultMismatch", "1"}}, Failure::JsonType, ""},
        {{{"/KitType", 2}}, Failure::JsonType, ""},
        {{{"/ImagingTargets/1/Analyses", nlohmann::json::array({"IntensityQuant", 3})}}, Failure::JsonType, ""},
        {{{"/BarcodingTargets/0/Barcode", "ACGT"}}, Failure::Runtime, "Invalid barcode ACGT. Expected size 8"},
        {{{"/DISSPrimerTubes/0/AssayType", "threeprimeuntargeted"}},
         Failure::Runtime,
         "Unrecognized assay type in panel threeprimeuntargeted"},
        // An unknown DISS batch is fatal, unlike unknown barcoding batches.
        {{{"/DISSPrimerTubes/0/BatchName", "D9"}}, Failure::Runtime, "Invalid read in cycle mask: D9"},
        {{{"/DISSPrimerTubes/0/FastqMask", "Y10"}}, Failure::Runtime, mismatch},
        {{{"/BarcodingPrimerTubes/2/BarcodeMask", "y2n*"}}, Failure::Runtime, "Invalid cycle mask"},
        {{{"/BarcodingPrimerTubes/0/BarcodeMask", "Y8"}}, Failure::Runtime, mismatch},
        {{{"/ImagingTargets/0/Target", "../DAPI"}},
         Failure::Invalid,
         "Invalid name '../DAPI' for key Target in Panel.json"},
        {{{"/ImagingTargets/2/BatchName", "I/2"}},
         Failure::Invalid,
         "Invalid name 'I/2' for key BatchName in Panel.json"},
        {{{"/BarcodingTargets/0/Target", "-x"}}, Failure::Invalid, "Invalid name '-x' for key Target in Panel.json"},
        {{{"/BarcodingTargets/0/Target", std::string("CD\0"
                                                     "4",
                                                     4)}},
         Failure::Invalid,
         "Invalid name 'CD\\x004' for key Target in Panel.json"},
        {{{"/DISSPrimerTubes/0/BatchName", ".."}},
         Failure::Invalid,
         "Invalid name '..' for key BatchName in Panel.json"},
        {{{"/DISSPrimerTubes/0/DISSTargets/2/TargetSiteName", "."}},
         Failure::Invalid,
         "Invalid name '.' for key TargetSiteName in Panel.json"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The edited JSON pointer identifies the case in a failure report, since several cases
        // share one message.
        SCOPED_TRACE(c.edits.front().pointer);
        expectFailure([&] { readPanel(dir, edited(panelJson(), c.edits)); }, c.kind, c.message);
    }
}

// The same directory passes through three states: no panel, a panel cut off in mid-array, and an
// empty object.
TEST(PanelTest, MissingAndMalformedFiles) {
    TempDir dir;
    writeJson(dir / "RunParameters.json", runParametersJson());
    // The run parameters are read once, outside the checked calls, so the failures below can only
    // come from the panel.
    const auto params = std::make_shared<SpatialRunParameters>(dir.path());
    expectFailure([&] { Panel panel(dir.path(), params); }, Failure::Missing,
                  "Panel file doesn't exist: " + (dir / "Panel.json").string());
    // The text has three characters, so the parser meets the end of input at column 4, which the
    // expected message quotes.
    quillon::test::writeFile(dir / "Panel.json", "[1,");
    expectFailure([&] { Panel panel(dir.path(), params); }, Failure::Invalid,
                  "Failed to parse " + (dir / "Panel.json").string() +
                      ": [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing "
                      "value - unexpected end of input; expected '[', '{', or a literal");
    // An empty object is a valid panel: the top-level keys are optional, in contrast to the keys
    // inside a tube or target.
    quillon::test::writeFile(dir / "Panel.json", "{}");
    EXPECT_THAT(Panel(dir.path(), params).batch2Targets, IsEmpty());
}

TEST(PanelTest, CycleCountsAndBatchSpellings) {
    // The extra braces make the tube list an array holding one object. A tube alone, without
    // targets, is enough to obtain a FASTQ mask.
    const nlohmann::json tubeOnly = {
        {"BarcodingPrimerTubes", {{{"BatchName", "B1"}, {"BarcodeMask", "Y*"}, {"DefaultMismatch", 0}}}}};
    // This is a copy, so lowering the batch name here leaves tubeOnly as it was for the other
    // cases.
    auto withLowerCase = tubeOnly;
    withLowerCase["BarcodingPrimerTubes"][0]["BatchName"] = "b1";

    TempDir nine, one, zero, lower;
    // The last of the nine cycles is left out, which gives 1 to 8.
    EXPECT_EQ(*readPanel(nine, tubeOnly, batchesOf({{"B1", 9}}))->batch2FastqMask.at("B1"),
              (CycleMask{{"B1", range(1, 8)}}));
    // One cycle leaves nothing to write out: the parsed mask is empty.
    EXPECT_THAT(*readPanel(one, tubeOnly, batchesOf({{"B1", 1}}))->batch2FastqMask.at("B1"), IsEmpty());
    expectFailure(
        [&] {
            // With no cycles at all, even Y* is refused, unlike the one-cycle batch above, which
            // reads normally and has an empty mask.
            readPanel(zero, tubeOnly, batchesOf({{"B1", 0}}));
        },
        Failure::Runtime, "Num cycles in cycle mask doesn't match num cycles on instrument.");
    // Read masks upper-case the batch, so a lower-case batch cannot be found.
    expectFailure(
        [&] {
            readPanel(lower, withLowerCase, batchesOf({{"b1", 9}}));
        },
        Failure::Runtime, "Invalid read in cycle mask: B1");
}

// A target whose batch has no tube is still listed, but two things that come with the tube are
// absent: the unassigned entry in front and the barcode size, which counts as 0.
TEST(PanelTest, TargetOfBatchWithoutTube) {
    nlohmann::json panel = {
        {"BarcodingTargets",
         {{{"BatchName", "B2"}, {"Target", "T1"}, {"TargetType", "Protein"}, {"Barcode", ""}, {"ControlType", "NA"}}}}};
    TempDir accepted, rejected;
    const auto read = readPanel(accepted, panel);
    EXPECT_THAT(read->batch2TargetNames, ElementsAre(Pair("B2", ElementsAre("T1"))));
    // One letter is already longer than the expected size of 0, so the panel that was accepted
    // above is now refused.
    panel["BarcodingTargets"][0]["Barcode"] = "A";
    expectFailure([&] { readPanel(rejected, panel); }, Failure::Runtime, "Invalid barcode A. Expected size 0");
}

// A DISS batch counts as an OPS batch only if at least one of its targets has cell assignment.
// Without one it stays in dissBatches and is missing from both OPS collections.
TEST(PanelTest, DissBatchWithoutCellAssignmentIsNoOpsBatch) {
    auto panel = panelJson();
    for (auto& target : panel["DISSPrimerTubes"][0]["DISSTargets"]) {
        target["CellAssignment"] = false;
    }
    TempDir dir;
    const auto read = readPanel(dir, panel);
    EXPECT_EQ(read->dissBatches.count("D1"), 1u);
    EXPECT_THAT(read->opsBatches, IsEmpty());
    EXPECT_THAT(read->opsBatch2SpacerGroups, IsEmpty());

    TempDir noTargets;
    // The target list itself is optional: the batch is still recorded, with no targets.
    panel["DISSPrimerTubes"][0].erase("DISSTargets");
    EXPECT_THAT(readPanel(noTargets, panel)->dissBatches.at("D1").targets, IsEmpty());
}

TEST(PanelTest, RepeatedDissBatchReplacesItsEarlierEntry) {
    auto runParameters = runParametersJson();
    // D2 must be added to the run as well, because a DISS batch unknown to the run makes the panel
    // fail.
    runParameters["Batches"].push_back({{"Type", "DirectInSampleSequencingBatch"}, {"Name", "D2"}, {"Cycles", 4}});
    auto panel = panelJson();
    // Builds a tube with a single target. The assigned flag decides whether the batch qualifies as
    // an OPS batch.
    const auto tube = [](const std::string& batch, const std::string& site, bool assigned) {
        return nlohmann::json{
            {"BatchName", batch},
            {"AssayType", "ThreePrimeUntargeted"},
            {"FastqMask", "Y*"},
            {"DISSTargets", {{{"TargetSiteName", site}, {"TargetMask", "Y*"}, {"CellAssignment", assigned}}}}};
    };
    panel["DISSPrimerTubes"].push_back(tube("D2", "SiteA", true));
    // D1 is already in the fixture, so this second tube for it comes after D2 in the file.
    panel["DISSPrimerTubes"].push_back(tube("D1", "SiteB", true));
    TempDir dir;
    const auto read = readPanel(dir, panel, runParameters);
    ASSERT_EQ(read->opsBatches.size(), 2u);
    // D1 is first although its replacement was read after D2. It also has one target rather than
    // the fixture's three plus one, so the later tube replaces the earlier one and does not extend
    // it.
    EXPECT_EQ(read->opsBatches[0].name, "D1");
    EXPECT_EQ(read->opsBatches[0].targets.size(), 1u);
    EXPECT_EQ(read->opsBatches[1].name, "D2");
    EXPECT_THAT(read->opsBatch2SpacerGroups,
                ElementsAre(Pair("D1", ElementsAre("SiteB")), Pair("D2", ElementsAre("SiteA"))));
    EXPECT_EQ(read->dissBatches.at("D1").assayType, Panel::ThreePrimeUntargeted);

    // A third D1 without cell assignment is the last word on that batch. It must also remove what
    // the earlier tubes left behind in the OPS list and the spacer groups, so that D2 stands
    // alone.
    panel["DISSPrimerTubes"].push_back(tube("D1", "SiteC", false));
    TempDir unassigned;
    const auto withoutD1 = readPanel(unassigned, panel, runParameters);
    ASSERT_EQ(withoutD1->opsBatches.size(), 1u);
    EXPECT_EQ(withoutD1->opsBatches[0].name, "D2");
    EXPECT_EQ(withoutD1->opsBatch2SpacerGroups.count("D1"), 0u);
}

TEST(PanelTest, AntibodyScreenBatches) {
    // Takes the mask length from the first barcode, so the list must not be empty and its barcodes
    // must have equal lengths. Two-letter barcodes give the mask Y2N*, where N* covers the
    // remaining cycles.
    const auto antibodyPanel = [](const std::vector<std::string>& barcodes, const std::string& kit) {
        nlohmann::json panel = {{"KitType", kit},
                                {"BarcodingPrimerTubes",
                                 {{{"BatchName", "B1"},
                                   {"BarcodeMask", "Y" + std::to_string(barcodes[0].size()) + "N*"},
                                   {"DefaultMismatch", 0}}}}};
        for (std::size_t i = 0; i < barcodes.size(); ++i) {
            // The first push_back turns the absent BarcodingTargets key into an array.
            panel["BarcodingTargets"].push_back({{"BatchName", "B1"},
                                                 {"Target", "T" + std::to_string(i)},
                                                 {"TargetType", "Protein"},
                                                 {"Barcode", barcodes[i]},
                                                 {"ControlType", "NA"}});
        }
        return panel;
    };
    struct Case {
        std::vector<std::string> barcodes;
        std::string kit;
        bool expected;
    };
    // The batch qualifies with the screening kit and the four one-letter barcodes A, C, G and T. A
    // fifth target, two-letter barcodes or another kit each rule it out. The unassigned entry that
    // the tube adds does not count against the four.
    const std::vector<Case> cases = {
        {{"A", "C", "G", "T"}, "KitTypeAntibodyScreening", true},
        {{"A", "C", "G", "T", "A"}, "KitTypeAntibodyScreening", false},
        {{"AC", "CA", "GT", "TG"}, "KitTypeAntibodyScreening", false},
        {{"A", "C", "G", "T"}, "KitTypeCytoprofiling", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto panel = readPanel(dir, antibodyPanel(c.barcodes, c.kit));
        EXPECT_EQ(panel->isAntibodyScreenBatch("B1"), c.expected) << c.barcodes.size() << " " << c.kit;
        // The panel has no B2, and asking about it gives false instead of an error.
        EXPECT_FALSE(panel->isAntibodyScreenBatch("B2"));
    }
}

// Reading the same files twice must give equal panels, and reading one panel from several threads
// must give each of them the same content.
TEST(PanelTest, RereadAndConcurrentReadsAgree) {
    TempDir dir;
    const auto first = readPanel(dir, panelJson());
    const auto second = readPanel(dir, panelJson());
    const std::string expected = describe(*first);
    EXPECT_EQ(describe(*second), expected);

    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 8; ++i) {
        // The async policy makes each reader run on a thread of its own instead of being deferred
        // until get. Capturing the shared pointer by value keeps the panel alive for as long as a
        // reader holds it.
        readers.push_back(std::async(std::launch::async, [first] {
            std::string seen;
            for (int round = 0; round < 50; ++round) {
                // Each round replaces the string, so the returned value shows the last of 50
                // reads. The appended digit brings isAntibodyScreenBatch into the concurrent use.
                seen = describe(*first) + (first->isAntibodyScreenBatch("B1") ? "1" : "0");
            }
            return seen;
        }));
    }
    for (auto& reader : readers) {
        // The digit is 0 because the fixture's kit is the cytoprofiling one. get waits for the
        // reader and passes on an exception thrown in it.
        EXPECT_EQ(reader.get(), expected + "0");
    }
}
