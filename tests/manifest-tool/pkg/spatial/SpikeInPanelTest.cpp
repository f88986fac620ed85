/*
 * Checks how a spike-in panel is validated, converted to and from JSON, turned into a message
 * record and merged into a library panel. The tests that need a passing add-on build a new one
 * with validAddOn, change a few fields and compare what comes back. The rule table compares
 * complete problem lists, so the wording, the order and the absence of further problems all
 * matter. Log output is governed by a global level, which the fixture lowers before a test and
 * raises after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/spatial/spike_in_panel.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"

namespace {

using namespace kestrel::spatial;

// Seven barcodes that differ pairwise in at least five of their nine bases,
// so that none collides at the required mismatch of 2.
const std::vector<std::string> BARCODES = {"AAAAAAAAA", "CCCCCCCCC", "GGGGGGGGG", "TTTTTTTTT",
                                           "ACGTACGTA", "CATGCATGC", "GTCAGTCAG"};

// The batch name has to equal the one validAddOn gives its tube, since the expected messages quote
// 'SP1'. ControlType and FocusArea keep their defaults, so a case that depends on them sets them
// itself.
std::shared_ptr<BarcodingTarget> target(const std::string& name, const std::string& barcode) {
    auto t = std::make_shared<BarcodingTarget>();
    t->BatchName = "SP1";
    t->Target = name;
    t->TargetType = "Protein";
    t->Barcode = barcode;
    t->ProbeConcentration = -999;
    return t;
}

// Builds new records on each call, so a case may edit them through the shared pointers without
// affecting the next case. The targets are P0 to P6, exactly the minimum of seven: removing one
// breaks the count rule, and an appended one gets index 7, as the absent target case expects.
std::shared_ptr<SpikeInPanel> validAddOn() {
    auto addOn = std::make_shared<SpikeInPanel>();
    addOn->FileVersion = "2.2.0";
    addOn->ID = "addon-1";
    addOn->Name = "AddOn_1";
    auto tube = std::make_shared<BarcodingPrimerTube>();
    tube->BatchName = "SP1";
    tube->PMGMask = "Y4N*";
    tube->BarcodeMask = "N2Y9N*";
    tube->MinCycles = 11;
    tube->DefaultMismatch = 2;
    tube->RunOrder = 4;
    addOn->BarcodingPrimerTubes.emplace({tube});
    // The list has to exist before the loop can append to it. A list that was not set is a
    // different state from an empty one, and is written as null in JSON.
    addOn->BarcodingTargets.emplace();
    for (size_t i = 0; i < BARCODES.size(); ++i) {
        addOn->BarcodingTargets->push_back(target("P" + std::to_string(i), BARCODES[i]));
    }
    return addOn;
}

// Distinct nine-base barcodes, colliding freely.
void setTargetCount(SpikeInPanel& addOn, size_t count) {
    addOn.BarcodingTargets->clear();
    for (size_t i = 0; i < count; ++i) {
        std::string barcode(9, 'A');
        // Writes i in base 4 into the last four bases, lowest digit last. For i = 6 the digits are
        // 2 and then 1, which gives AAAAAAACG. Four digits keep 256 barcodes distinct, well above
        // the 91 used here; a larger count would start to repeat them.
        for (size_t k = 0, n = i; k < 4; ++k, n /= 4) {
            barcode[8 - k] = "ACGT"[n % 4];
        }
        addOn.BarcodingTargets->push_back(target("P" + std::to_string(i), barcode));
    }
}

// Matches a whole message, not a part of one. It serves the tests where other problems may be in
// the list as well and an exact comparison would be too strict.
bool contains(const std::vector<std::string>& problems, const std::string& text) {
    return std::find(problems.begin(), problems.end(), text) != problems.end();
}

const std::string COUNT_MESSAGE = "Custom add-on protein batch require between 7 and 90 BarcodingTargets. Found {} "
                                  "targets on batch 'SP1'";

std::string countMessage(size_t n) {
    // Works on a copy, as the template is shared by the callers. The template must keep its {}
    // marker, because replace throws when find returns npos. For n = 6 the text reads "Found 6
    // targets".
    std::string text = COUNT_MESSAGE;
    return text.replace(text.find("{}"), 2, std::to_string(n));
}

class SpikeInPanelTest : public testing::Test {
protected:
    // The level is a process-wide global, so it also affects code outside this fixture. TearDown
    // sets a fixed level and does not restore the earlier one, so whatever runs next in the same
    // process starts at LEVEL_DEBUG.
    void SetUp() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_QUIET; }
    void TearDown() override { kestrel::runcommon::GLevel = kestrel::runcommon::LEVEL_DEBUG; }
};

TEST_F(SpikeInPanelTest, AddOnRules) {
    const struct {
        const char* name;
        std::function<void(SpikeInPanel&)> change;
        // The full expected list in the order of reporting; an empty list means that the changed
        // panel is still valid.
        std::vector<std::string> problems;
    } cases[] = {
        {"valid", [](SpikeInPanel&) {}, {}},
        {"file version",
         [](SpikeInPanel& a) {
             a.FileVersion = "3.0.0";
             // The empty ID would be a problem of its own, but the expected list holds just the
             // version message. An unsupported version therefore ends the validation before the
             // identifier is looked at.
             a.ID = "";
         },
         {"panel version (3.0.0) is not supported. Supported panel FileVersion are 2.0.0, 2.1.0, and 2.2.0"}},
        {"empty identifier",
         [](SpikeInPanel& a) { a.ID = ""; },
         {"Required custom add-on protein panel ID is undefined"}},
        {"long identifier",
         [](SpikeInPanel& a) { a.ID = std::string(65, 'a'); },
         {"Custom add-on protein panel ID must be between 1 and 64 alphanumeric, dash and underscore characters"}},
        {"name with a blank",
         [](SpikeInPanel& a) { a.Name = "Add On"; },
         {"Custom add-on protein panel Name must be between 1 and 64 alphanumeric, dash and underscore characters"}},
        {"empty name",
         [](SpikeInPanel& a) { a.Name = ""; },
         {"Required custom add-on protein panel Name is undefined"}},
        {"barcode mask compared exactly",
         [](SpikeInPanel& a) { a.BarcodingPrimerTubes->at(0)->BarcodeMask = "n2y9n*"; },
         {"Custom add-on protein panel BarcodingPrimerTube must have BarcodeMask N2Y9N*"}},
        {"twelve cycles",
         [](SpikeInPanel& a) { a.BarcodingPrimerTubes->at(0)->MinCycles = 12; },
         {"Custom add-on protein panel BarcodingPrimerTube must have MinCycles 11"}},
        {"every batch rule",
         [](SpikeInPanel& a) {
             // Three fields of one tube are wrong at once and three problems are expected, so the
             // tube checks carry on after the first failure. The reference makes the edits reach
             // the panel's own record.
             BarcodingPrimerTube& t = *a.BarcodingPrimerTubes->at(0);
             t.PMGMask = "Y5N*";
             t.DefaultMismatch = 1;
             t.RunOrder = 0;
         },
         {"Custom add-on protein panel BarcodingPrimerTube must have PMGMask Y4N*",
          "Custom add-on protein panel BarcodingPrimerTube must have DefaultMismatch 2", "RunOrder must be > 0"}},
        {"absent batch",
         [](SpikeInPanel& a) { a.BarcodingPrimerTubes->push_back(nullptr); },
         {"Custom add-on protein panel BarcodingPrimerTube is undefined"}},
        {"absent target",
         [](SpikeInPanel& a) { a.BarcodingTargets->push_back(nullptr); },
         {"BarcodingTarget 7 is undefined"}},
        {"target type in lower case",
         [](SpikeInPanel& a) { a.BarcodingTargets->at(2)->TargetType = "protein"; },
         {"Custom add-on protein panel BarcodingTarget must have TargetType Protein or Transcript",
          "When non-empty, TargetType must be Protein or Transcript"}},
        {"repeated name",
         [](SpikeInPanel& a) { a.BarcodingTargets->at(3)->Target = "P1"; },
         {"Barcoding target name 'P1' has already been used in BatchName 'SP1' and cannot be used again"}},
        {"repeated control type",
         [](SpikeInPanel& a) {
             a.BarcodingTargets->at(0)->ControlType = "Isotype";
             // P0 and P1 share batch SP1, and the second use of the control type is what gets
             // reported, giving one problem for the pair.
             a.BarcodingTargets->at(1)->ControlType = "Isotype";
         },
         {"Control 'Isotype' has already been used in BatchName 'SP1' and cannot be used again"}},
        {"custom focus without control proteins",
         [](SpikeInPanel& a) {
             a.BarcodingTargets->at(0)->FocusArea = "Custom";
             // A Custom focus area makes both control proteins mandatory. The lower-case name
             // satisfies the first of them, so the comparison ignores case and Control_Protein_2
             // alone is reported missing.
             a.BarcodingTargets->at(1)->Target = "control_protein_1";
         },
         {"Barcoding target name 'Control_Protein_2' is missing"}},
        {"a focus panel target lifts the control rule",
         [](SpikeInPanel& a) {
             a.BarcodingTargets->at(0)->FocusArea = "Custom";
             // Neither control protein is present here either, yet no problem is expected: one
             // target from a focus panel is enough to lift the requirement that the Custom target
             // brings.
             a.BarcodingTargets->at(1)->FocusArea = "Immunology";
         },
         {}},
        {"six targets: counted, collisions still checked",
         [](SpikeInPanel& a) {
             a.BarcodingTargets->pop_back();
             // This type gives two problems in the lower-case type case above, but none here. With
             // a wrong target count the type checks are skipped, while the collision check still
             // runs.
             a.BarcodingTargets->at(1)->TargetType = "protein";
             // Differs from P0's AAAAAAAAA in the last base alone. One difference is within the
             // allowed mismatch of 2, so the two barcodes collide.
             a.BarcodingTargets->at(1)->Barcode = "AAAAAAAAC";
         },
         {countMessage(6),
          "Barcoding target 'P0' for BatchName 'SP1' has a barcode collision with barcoding target 'P1' and "
          "mismatch=2. Barcode1=AAAAAAAAA, Barcode2=AAAAAAAAC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto addOn = validAddOn();
        c.change(*addOn);
        EXPECT_EQ(ValidateSpikeInPanel(addOn.get()), c.problems);
    }
    EXPECT_EQ(ValidateSpikeInPanel(nullptr), (std::vector<std::string>{"Custom add-on protein panel is undefined"}));
    // The index goes into the message unchanged, counted from zero, just as the eighth entry is
    // called BarcodingTarget 7 in the table.
    EXPECT_EQ(ValidateSpikeInBarcodingTarget(3, nullptr), (std::vector<std::string>{"BarcodingTarget 3 is undefined"}));
    EXPECT_FALSE(ValidateSpikeInBarcodingPrimerTube(nullptr).first);
}

TEST_F(SpikeInPanelTest, TargetsPerBatchBetweenSevenAndNinety) {
    // Both limits are inclusive: 7 and 90 must not give the count message and 91 must. The
    // barcodes from setTargetCount may collide, so the test looks for this one message and ignores
    // the others.
    for (const size_t count : {7, 90, 91}) {
        SCOPED_TRACE(count);
        auto addOn = validAddOn();
        setTargetCount(*addOn, count);
        EXPECT_EQ(contains(ValidateSpikeInPanel(addOn.get()), countMessage(count)), count > 90);
    }
}

TEST_F(SpikeInPanelTest, JsonFormsAndMessage) {
    // Covers lenient decoding: a key in another case still fills FileVersion, an unknown key is
    // ignored and a null list entry is kept. The three-base barcode is accepted too, because
    // decoding does not apply the panel rules.
    const SpikeInDecodeResult decoded = NewSpikeInPanelFromJson(
        R"({"fileversion":"2.2.0","ID":"a","Name":"n","Unknown":[1],"BarcodingPrimerTubes":[null],)"
        R"("BarcodingTargets":[{"BatchName":"SP1","Target":"P<0>","Barcode":"AAA","ProbeConcentration":0.5}]})");
    ASSERT_FALSE(decoded.error) << decoded.error->message;
    EXPECT_EQ(ToJson(decoded.addOn.get()),
              R"({"FileVersion":"2.2.0","ID":"a","Name":"n","MinSupportedPlatformVersion":"",)"
              R"("BarcodingPrimerTubes":[null],"BarcodingTargets":[{"BatchName":"SP1","Target":"P\u003c0\u003e",)"
              R"("TargetType":"","Barcode":"AAA","ControlType":"","ProbeConcentration":0.5}]})");
    EXPECT_EQ(ToJsonIndented(NewSpikeInPanelFromJson("null").addOn.get()), R"({
    "FileVersion": "",
    "ID": "",
    "Name": "",
    "MinSupportedPlatformVersion": "",
    "BarcodingPrimerTubes": null,
    "BarcodingTargets": null
})");
    EXPECT_EQ(NewSpikeInPanelFromJson(R"({"ID": 7})").error->message,
              "json: cannot unmarshal number into field SpikeInPanel.ID of type string");
    EXPECT_TRUE(NewSpikeInPanelFromJson("{").error);

    auto addOn = validAddOn();
    addOn->BarcodingTargets->at(0)->FocusArea = "Immunology";
    // The conversion turns the focus area from text into an enumerator, so "Immunology" has to
    // arrive as kestrel::models::Immunology.
    const auto message = ToSpikeInPanelPb(addOn.get());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->ID, "addon-1");
    EXPECT_EQ(message->BarcodingPrimerTubes.at(0)->BarcodeMask, "N2Y9N*");
    EXPECT_EQ(message->BarcodingTargets.at(0)->FocusArea, kestrel::models::Immunology);
    EXPECT_TRUE(PanelHasFocusPanelTarget(addOn.get()));
    EXPECT_FALSE(PanelHasFocusPanelTarget(nullptr));
}

TEST_F(SpikeInPanelTest, BuildCustomPanelMergesIntoACopy) {
    const auto library = quillon::test::makeValidPanel();
    const auto addOn = validAddOn();
    // The merged panel keeps the library's ID and records the add-on in SpikeInID and SpikeInName.
    // Add-on records go after the library's own, which is why index 1 and back() are the places to
    // look.
    const CustomPanelResult merged = BuildCustomPanel(library.get(), addOn.get());
    ASSERT_TRUE(merged.errors.empty()) << merged.errors.front();
    ASSERT_TRUE(merged.panel);
    EXPECT_EQ(merged.panel->SpikeInID, "addon-1");
    EXPECT_EQ(merged.panel->SpikeInName, "AddOn_1");
    EXPECT_EQ(merged.panel->ID, library->ID);
    ASSERT_EQ(merged.panel->BarcodingPrimerTubes->size(), 2u);
    // Compares pointers: the merged panel shares the add-on's records, so a later edit to the
    // add-on shows in the merged panel too. The library's tubes are copied instead, as the
    // inequality further down checks.
    EXPECT_EQ(merged.panel->BarcodingPrimerTubes->at(1), addOn->BarcodingPrimerTubes->at(0)) << "the record itself";
    ASSERT_EQ(merged.panel->BarcodingTargets->size(), 2u + BARCODES.size());
    EXPECT_EQ(merged.panel->BarcodingTargets->back(), addOn->BarcodingTargets->back());
    // The library is left as it was.
    EXPECT_EQ(library->BarcodingPrimerTubes->size(), 1u);
    EXPECT_EQ(library->SpikeInID, "");
    EXPECT_NE(merged.panel->BarcodingPrimerTubes->at(0), library->BarcodingPrimerTubes->at(0));

    library->SpikeInID = "earlier";
    EXPECT_EQ(BuildCustomPanel(library.get(), addOn.get()).errors,
              (std::vector<std::string>{"Panel already has a spike-in"}));
    EXPECT_EQ(BuildCustomPanel(nullptr, addOn.get()).errors, (std::vector<std::string>{"panel is nil"}));
    // The library still has SpikeInID "earlier" at this point, but the one expected error is about
    // the add-on. The add-on is thus validated before the check for an existing spike-in.
    addOn->ID = "";
    const CustomPanelResult invalid = BuildCustomPanel(library.get(), addOn.get());
    EXPECT_FALSE(invalid.panel);
    EXPECT_EQ(invalid.errors, (std::vector<std::string>{"Required custom add-on protein panel ID is undefined"}));

    // Run orders of the merged panel are checked as a whole.
    auto clash = validAddOn();
    clash->BarcodingPrimerTubes->at(0)->RunOrder = 2;
    // Has to be cleared first, or the call would stop at "Panel already has a spike-in" and not
    // reach the run orders.
    library->SpikeInID = "";
    const CustomPanelResult clashing = BuildCustomPanel(library.get(), clash.get());
    // Here a panel comes back together with errors, unlike the invalid add-on above. A caller has
    // to look at the errors as well and can't take a returned panel as proof of success.
    ASSERT_TRUE(clashing.panel);
    EXPECT_TRUE(contains(clashing.errors, "RunOrder value 2 is used multiple times"));
}

} // namespace
