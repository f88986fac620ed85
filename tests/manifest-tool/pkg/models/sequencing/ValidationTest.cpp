#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/jobs/validation.h"
#include "manifest-tool/pkg/models/sequencing/validation.h"
#include "manifest-tool/pkg/sequencing/kits/kit_configuration.h"
#include "tests/manifest-tool/pkg/models/findings_test_support.h"

using namespace kestrel::models::sequencing;
using kestrel::models::api::Status;
using kestrel::models::control::Read;
using quillon::test::findingsText;
using quillon::test::makeJob;
using quillon::test::resultText;

namespace {

// Written out as a string because the tests need it in two ways: as part of a joined result, and
// as the bare message of the status from GetSequencingPanel. The "InvalidArgument: " prefix
// belongs to that message.
const std::string QUORREL_PANEL_ERROR =
    "InvalidArgument: PanelID is required for chemistry version Quorrel but empty value was found";

// Passes every create rule, so a finding in a test comes from the change that test makes. R2 and
// I2 stay unset, which also shows that absent reads are accepted.
CreateRunRequest validCreate() {
    CreateRunRequest request;
    request.Name = "Run_01";
    request.RunFolderName = "20240101_Run_01";
    request.Description = "First run. A-B_c";
    request.FlowcellID = "FC-1234";
    request.ChemistryVersion = "Vantor";
    request.PrepType = PrepType::Solvane;
    request.KitType = KitType::ThreeHundredCycles;
    request.LibraryType = LibraryType::Linear;
    request.R1 = Read{151};
    request.I1 = Read{8};
    request.Jobs = {makeJob("export", "registry.example.org/export:1.0", {"export"})};
    return request;
}

// Passes every update rule. Folder name, description, reads and jobs stay unset, since an update
// does not need them.
UpdateRunRequest validUpdate() {
    UpdateRunRequest request;
    request.ID = "run-1";
    request.Name = "Run_01";
    request.FlowcellID = "FC-1234";
    request.ChemistryVersion = "Vantor";
    request.PrepType = PrepType::Brisken;
    return request;
}

// The change is applied to a fresh valid request, and expected holds the complete result text, so
// an extra finding fails the case just as a missing one does.
struct CreateCase {
    const char* label;
    std::function<void(CreateRunRequest&)> change;
    std::string expected;
};

class SequencingRunValidationTest : public testing::Test {
protected:
    // LoadCatalogues returns an error when it fails and nothing on success. A fatal assertion in
    // SetUp keeps the test body from running, so a failed load is not mistaken for broken rules.
    // It runs once per test, so loading must be repeatable within one process.
    void SetUp() override { ASSERT_FALSE(kestrel::sequencing::kits::LoadCatalogues().has_value()); }
};

} // namespace

TEST_F(SequencingRunValidationTest, ErrorValuesReadAsPublished) {
    // The texts are spelled out here because the other tests compare these constants with
    // themselves and would not notice a changed wording. Comparison is literal, spacing included.
    // The type maps list their entries by name, not by number, as in "High:0 Low:2 Med:1".
    const std::vector<std::pair<Status, std::string>> values = {
        {SaveRunRequestNilError, "SaveRunRequest cannot be nil"},
        {UpdateRequestInvalidArgumentID, "ID is invalid: No Run ID on update operation"},
        {SaveRunRequestInvalidArgumentName,
         "Name is invalid: Run Name supported characters are letters, numbers, dashes, and underscores"},
        {SaveRunRequestInvalidArgumentRunFolderName, "RunFolderName is invalid: RunFolderName cannot be empty"},
        {SaveRunRequestInvalidArgumentDescription,
         "Description is invalid: Run Description supported characters are alphanumeric, spaces, periods, dashes, "
         "and underscores"},
        {DeleteRunRequestNilError, "DeleteRunRequest cannot be nil"},
        {StopRunRequestNilError, "StopRunRequest cannot be nil or have empty Run ID"},
        {PrimeRunRequestNilError, "PrimeRunRequest cannot be nil or have empty Run ID"},
        {PauseRunRequestNilError, "PauseRunRequest cannot be nil or have empty Run ID"},
        {ResumeRunRequestNilError, "ResumeRunRequest cannot be nil or have empty Run ID"},
        {StartRunRequestNilError, "StartRunRequest cannot be nil or have empty Run ID"},
        {SaveRunRequestInvalidArgumentFlowcellID,
         "FlowcellID is invalid: must match SCHOTT or IMT regex (if present)[^A-Za-z0-9-]"},
        {SaveRunRequestInvalidArgumentValues, "Cycles Values is invalid: must be between 0-500"},
        {SaveRunRequestInvalidArgumentLibraryType,
         "LibraryType is invalid: must be valid typemap[Circular:1 Linear:2]"},
        {SaveRunRequestInvalidArgumentPreparationMethodType,
         "PrepType is invalid: must be valid typemap[Brisken:1 Solvane:2 ThirdParty:5]"},
        {SaveRunRequestInvalidArgumentKitConfigurationType,
         "KitType is invalid: must be valid typemap[OneHundredFiftyCycles:5 SixHundredCycles:6 ThreeHundredCycles:4]"},
        {SaveRunRequestInvalidArgumentTargetedReadsType,
         "TargetedReads is invalid: must be valid typemap[High:0 Low:2 Med:1]"},
        {LowDiversityV1ChemistryError, "LowDiversity is invalid: setting is not valid for V1 chemistry"},
        {ShiftPMGByInvalidSettingError, "ShiftPMGBy (Advanced) is invalid: must be an integer value between 0 and 20"},
        {ShiftPMGByInvalidUsageError,
         "ShiftPMGBy (Advanced) is invalid: is only valid for  Solvane or Third Party libraries  without the low "
         "diversity high multiplex option enabled (Vantor and VT DriftLine chemistry)"},
        {SaveRunRequestInvalidArgumentID, "ID is invalid: can't be set"},
        {SaveRunRequestInvalidArgumentInstrumentID,
         "InstrumentID is invalid: must be an int or match "
         "regex^[0-9a-fA-F]{8}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{12}$"},
        {PrepareRunRequestNilError, "PrepareRunRequest cannot be nil"},
        {PrepareRunRequestEmptyDir, "Run directory cannot be nil"},
    };
    quillon::test::expectInvalidArguments(values);
}

TEST_F(SequencingRunValidationTest, CreateRulesEachAddTheirFinding) {
    // The null pointer needs its type: Validate is overloaded for several request types, and a
    // plain nullptr would not tell the compiler which one is meant.
    const CreateRunRequest* absent = nullptr;
    EXPECT_EQ(resultText(Validate(absent)), findingsText({SaveRunRequestNilError}));
    const CreateRunRequest good = validCreate();
    EXPECT_FALSE(Validate(&good).has_value());

    const std::string none = "<none>";
    // Limits are tested from both sides where it matters: a name of 64 characters passes and 65
    // fails, a flow cell ID of 20 passes and 21 fails, and cycles pass at 0 and 500 but fail at -1
    // and 501. Empty is judged field by field: name and folder name must be filled, description
    // and flow cell ID need not be, and a folder name of two blanks counts as filled. The
    // unselected value of each type passes, while legacy values fail like unknown numbers although
    // they have enumerators.
    const std::vector<CreateCase> cases = {
        {"name too long", [](auto& r) { r.Name = std::string(65, 'n'); },
         findingsText({SaveRunRequestInvalidArgumentName})},
        {"name 64", [](auto& r) { r.Name = std::string(64, 'n'); }, none},
        {"empty name", [](auto& r) { r.Name = ""; }, findingsText({SaveRunRequestInvalidArgumentName})},
        {"name with blank", [](auto& r) { r.Name = "my run"; }, findingsText({SaveRunRequestInvalidArgumentName})},
        {"empty folder", [](auto& r) { r.RunFolderName = ""; },
         findingsText({SaveRunRequestInvalidArgumentRunFolderName})},
        {"blank folder", [](auto& r) { r.RunFolderName = "  "; }, none},
        {"description 501", [](auto& r) { r.Description = std::string(501, 'd'); },
         findingsText({SaveRunRequestInvalidArgumentDescription})},
        {"empty description", [](auto& r) { r.Description = ""; }, none},
        {"empty flow cell", [](auto& r) { r.FlowcellID = ""; }, none},
        {"flow cell 20", [](auto& r) { r.FlowcellID = std::string(20, 'F'); }, none},
        {"flow cell 21", [](auto& r) { r.FlowcellID = std::string(21, 'F'); },
         findingsText({SaveRunRequestInvalidArgumentFlowcellID})},
        {"flow cell underscore", [](auto& r) { r.FlowcellID = "FC_1"; },
         findingsText({SaveRunRequestInvalidArgumentFlowcellID})},
        {"cycles 500", [](auto& r) { r.R2 = Read{500}; }, none},
        {"cycles 0", [](auto& r) { r.R2 = Read{0}; }, none},
        {"cycles 501", [](auto& r) { r.R2 = Read{501}; }, findingsText({SaveRunRequestInvalidArgumentValues})},
        {"cycles -1", [](auto& r) { r.I2 = Read{-1}; }, findingsText({SaveRunRequestInvalidArgumentValues})},
        {"four bad reads", [](auto& r) { r.R1 = r.R2 = r.I1 = r.I2 = Read{600}; },
         findingsText({SaveRunRequestInvalidArgumentValues, SaveRunRequestInvalidArgumentValues,
                       SaveRunRequestInvalidArgumentValues, SaveRunRequestInvalidArgumentValues})},
        {"library not selected", [](auto& r) { r.LibraryType = LibraryType::LibraryTypeNotSelected; }, none},
        {"library 3", [](auto& r) { r.LibraryType = static_cast<LibraryType>(3); },
         findingsText({SaveRunRequestInvalidArgumentLibraryType})},
        {"prep none", [](auto& r) { r.PrepType = PrepType::None; }, none},
        {"prep third party", [](auto& r) { r.PrepType = PrepType::ThirdParty; }, none},
        {"prep legacy 3", [](auto& r) { r.PrepType = PrepType::HaldenDNA; },
         findingsText({SaveRunRequestInvalidArgumentPreparationMethodType})},
        {"prep legacy 4", [](auto& r) { r.PrepType = PrepType::Compatibility; },
         findingsText({SaveRunRequestInvalidArgumentPreparationMethodType})},
        {"prep unknown 9", [](auto& r) { r.PrepType = static_cast<PrepType>(9); },
         findingsText({SaveRunRequestInvalidArgumentPreparationMethodType})},
        {"kit not selected", [](auto& r) { r.KitType = KitType::NotSelected; }, none},
        {"kit 600 cycles", [](auto& r) { r.KitType = KitType::SixHundredCycles; }, none},
        {"kit legacy 2", [](auto& r) { r.KitType = KitType::TwoBy75; },
         findingsText({SaveRunRequestInvalidArgumentKitConfigurationType})},
        {"kit unknown 7", [](auto& r) { r.KitType = static_cast<KitType>(7); },
         findingsText({SaveRunRequestInvalidArgumentKitConfigurationType})},
        {"bad job", [](auto& r) { r.Jobs.push_back(makeJob("Bad", "alpine", {})); },
         findingsText({kestrel::models::jobs::CreateJobRequestInvalidArgumentName,
                       kestrel::models::jobs::CreateJobRequestInvalidArgumentCommands})},
    };
    for (const CreateCase& c : cases) {
        // Each case gets its own request, since the changes are never undone. The "bad job" case
        // adds to the valid job already there, and its two findings show that one job can add
        // several.
        CreateRunRequest request = validCreate();
        c.change(request);
        EXPECT_EQ(resultText(Validate(&request)), c.expected) << c.label;
    }
}

// Low diversity is accepted for a fixed set of chemistry names and spellings. "2" is one of them
// but "V2" is not, "vantorpx" shows that lower case is accepted, and an empty chemistry is
// refused.
TEST_F(SequencingRunValidationTest, LowDiversityNeedsAV2Chemistry) {
    const std::vector<std::pair<std::string, bool>> chemistries = {
        {"2", true},      {"vantorpx", true},  {"VantorV1.5", true}, {"VantorMK", true},
        {"Vantor", true}, {"Version1", false}, {"", false},          {"V2", false},
    };
    for (const auto& [chemistry, acceptable] : chemistries) {
        CreateRunRequest request = validCreate();
        request.ChemistryVersion = chemistry;
        // The flag has to be on for this rule to apply; validCreate leaves it alone.
        request.LowDiversity = true;
        EXPECT_EQ(resultText(Validate(&request)), acceptable ? "<none>" : findingsText({LowDiversityV1ChemistryError}))
            << chemistry;
    }
}

// A Quorrel run must name a panel. An empty PanelID gives the panel error, and the catalogue's own
// ID clears it.
TEST_F(SequencingRunValidationTest, QuorrelRunsNameTheirPanel) {
    CreateRunRequest request = validCreate();
    request.ChemistryVersion = "Quorrel";
    EXPECT_EQ(resultText(Validate(&request)), QUORREL_PANEL_ERROR);
    request.PanelID = "EXV-HG38-Q1";
    EXPECT_FALSE(Validate(&request).has_value());
    // The catalogue compares the chemistry exactly.
    request.ChemistryVersion = "quorrel";
    // The same empty ID that failed for "Quorrel" passes here, because the lower case name finds
    // no catalogue entry and so no panel is asked for.
    request.PanelID = "";
    EXPECT_FALSE(Validate(&request).has_value());
}

// Breaks many rules at once to fix the order of the findings: name, folder, description, flow
// cell, cycles, library, panel, prep, kit, shift, jobs. Unlike an update, a create request still
// gets its panel check after earlier findings. RunFolderName is never set and adds its finding by
// being empty.
TEST_F(SequencingRunValidationTest, CreateFindingsComeInRuleOrder) {
    CreateRunRequest request;
    request.Name = "bad name";
    request.Description = "no, commas";
    request.FlowcellID = "FC_1";
    // Two reads are out of range, so the cycle finding appears twice; equal findings are not
    // merged.
    request.I1 = Read{-1};
    request.R2 = Read{501};
    request.LibraryType = static_cast<LibraryType>(5);
    request.ChemistryVersion = "Quorrel";
    request.PrepType = PrepType::HaldenDNA;
    request.KitType = KitType::OneBy50;
    request.AdvancedSettings = OptionalRunAdvancedSettings{21};
    // The job has neither name nor image, but only the image leads to a finding; an empty job name
    // is accepted.
    request.Jobs = {makeJob("", "", {"run"})};

    const auto result = Validate(&request);
    ASSERT_TRUE(result.has_value());
    // Seven findings come before the panel error, the panel error is the eighth, and four follow
    // it: 7 + 1 + 4 = 12.
    EXPECT_EQ(result->len(), 12u);
    // The panel error is a plain string, not a status constant, so it is set between the two lists
    // by hand with the same ": " that findingsText puts between its entries.
    const std::string expected =
        findingsText({SaveRunRequestInvalidArgumentName, SaveRunRequestInvalidArgumentRunFolderName,
                      SaveRunRequestInvalidArgumentDescription, SaveRunRequestInvalidArgumentFlowcellID,
                      SaveRunRequestInvalidArgumentValues, SaveRunRequestInvalidArgumentValues,
                      SaveRunRequestInvalidArgumentLibraryType}) +
        ": " + QUORREL_PANEL_ERROR + ": " +
        findingsText({SaveRunRequestInvalidArgumentPreparationMethodType,
                      SaveRunRequestInvalidArgumentKitConfigurationType, ShiftPMGByInvalidSettingError,
                      kestrel::models::jobs::CreateJobRequestInvalidArgumentImage});
    EXPECT_EQ(result->text(), expected);
}

TEST_F(SequencingRunValidationTest, ShiftPMGByAppliesToSolvaneAndThirdPartyOnNamedChemistries) {
    // The function returns the shift to apply together with an optional error. The applied value
    // is 0 whenever there is an error, so it must be read along with the error to tell a refused
    // shift from none.
    struct Case {
        std::optional<int32_t> shift;
        PrepType prep;
        std::string chemistry;
        bool lowDiversity;
        int32_t applied;
        std::optional<Status> error;
    };
    // An absent shift or 0 passes whatever the other inputs are, as the first two rows show. Next
    // comes the range: 20 passes, 21 and -3 give the setting error. A shift within range then
    // needs Solvane or ThirdParty, a named chemistry in any letter case, and low diversity off;
    // rows that miss one of these give the usage error. For example, 5 with Brisken on Vantor is
    // in range but returns 0 and the usage error.
    const std::vector<Case> cases = {
        {std::nullopt, PrepType::Brisken, "", true, 0, std::nullopt},
        {0, PrepType::Brisken, "Version1", true, 0, std::nullopt},
        {20, PrepType::Solvane, "Vantor", false, 20, std::nullopt},
        {1, PrepType::ThirdParty, "vantorPX", false, 1, std::nullopt},
        {5, PrepType::ThirdParty, "QUORREL", false, 5, std::nullopt},
        {21, PrepType::Solvane, "Vantor", false, 0, ShiftPMGByInvalidSettingError},
        {-3, PrepType::Solvane, "Vantor", false, 0, ShiftPMGByInvalidSettingError},
        {5, PrepType::Brisken, "Vantor", false, 0, ShiftPMGByInvalidUsageError},
        {5, PrepType::Solvane, "Vantor", true, 0, ShiftPMGByInvalidUsageError},
        // Aliases that count as V2 elsewhere do not qualify for a shift.
        {5, PrepType::Solvane, "2", false, 0, ShiftPMGByInvalidUsageError},
        {5, PrepType::Solvane, "VantorV1.5", false, 0, ShiftPMGByInvalidUsageError},
    };
    for (const Case& c : cases) {
        const auto [applied, error] = ValidateShiftPMGBy(c.shift, c.prep, c.chemistry, c.lowDiversity);
        // -99 only marks an absent shift in the failure output; no case uses it as a value.
        EXPECT_EQ(applied, c.applied) << c.shift.value_or(-99) << " " << c.chemistry;
        EXPECT_EQ(error, c.error) << c.shift.value_or(-99) << " " << c.chemistry;
    }

    // The same rule seen through Validate: a shift of 5 with Brisken becomes an ordinary finding
    // of the create request.
    CreateRunRequest request = validCreate();
    request.PrepType = PrepType::Brisken;
    request.AdvancedSettings = OptionalRunAdvancedSettings{5};
    EXPECT_EQ(resultText(Validate(&request)), findingsText({ShiftPMGByInvalidUsageError}));
    // Advanced settings that are present but hold no shift count as no shift at all, so Brisken
    // passes again.
    request.AdvancedSettings = OptionalRunAdvancedSettings{std::nullopt};
    EXPECT_FALSE(Validate(&request).has_value());
}

// The lookup has three outcomes: a panel, neither panel nor error, or an error. Callers must check
// both parts, since a missing panel does not by itself mean failure.
TEST_F(SequencingRunValidationTest, PanelLookupMapsTheCatalogueRecord) {
    const auto [panel, error] = GetSequencingPanel("Quorrel", "EXV-HG38-Q1");
    ASSERT_FALSE(error.has_value());
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->ID, "EXV-HG38-Q1");
    EXPECT_EQ(panel->Name, "Exovant Human Exome (Quorrel)");
    EXPECT_EQ(panel->BedFilename, "exovant_exome_hg38.bed");
    EXPECT_EQ(panel->Description, "");

    // None of these is an error: an ID the chemistry does not have, a known ID under a different
    // chemistry, and a chemistry name that differs only in case, even with an empty ID.
    for (const auto& [chemistry, id] : std::vector<std::pair<std::string, std::string>>{
             {"Quorrel", "NO-SUCH-PANEL"}, {"Vantor", "EXV-HG38-Q1"}, {"quorrel", ""}}) {
        const auto [none, noError] = GetSequencingPanel(chemistry, id);
        EXPECT_FALSE(none.has_value()) << chemistry << " " << id;
        EXPECT_FALSE(noError.has_value()) << chemistry << " " << id;
    }
    // Only an empty ID under a chemistry that requires a panel gives an error, and its message is
    // the full text, prefix included.
    const auto [missing, missingError] = GetSequencingPanel("Quorrel", "");
    EXPECT_FALSE(missing.has_value());
    ASSERT_TRUE(missingError.has_value());
    EXPECT_EQ(missingError->message, QUORREL_PANEL_ERROR);
}

TEST_F(SequencingRunValidationTest, UpdateChecksOnlyWhatItChanges) {
    const UpdateRunRequest good = validUpdate();
    EXPECT_FALSE(Validate(&good).has_value());
    const UpdateRunRequest* absent = nullptr;
    // A null update gives the same finding as a null create request, not one of its own.
    EXPECT_EQ(resultText(Validate(absent)), findingsText({SaveRunRequestNilError}));

    struct Case {
        const char* label;
        std::function<void(UpdateRunRequest&)> change;
        std::string expected;
    };
    // An update treats empty fields as no change: an empty or blank name passes here although a
    // create request refuses an empty one, and neither folder name nor description is needed.
    // Values that are given follow the same rules as on create. The ID is the exception and must
    // hold more than white space. The panel is looked up only when nothing else was found, so
    // Quorrel without a panel fails alone but goes unmentioned next to a bad name.
    const std::vector<Case> cases = {
        {"empty id", [](auto& r) { r.ID = ""; }, findingsText({UpdateRequestInvalidArgumentID})},
        {"blank id", [](auto& r) { r.ID = " \t"; }, findingsText({UpdateRequestInvalidArgumentID})},
        {"empty name kept", [](auto& r) { r.Name = ""; }, "<none>"},
        {"blank name kept", [](auto& r) { r.Name = "   "; }, "<none>"},
        {"bad name", [](auto& r) { r.Name = "a b"; }, findingsText({SaveRunRequestInvalidArgumentName})},
        {"no folder needed", [](auto& r) { r.RunFolderName = ""; }, "<none>"},
        {"description absent", [](auto& r) { r.Description.reset(); }, "<none>"},
        {"description empty", [](auto& r) { r.Description = ""; }, "<none>"},
        {"description bad", [](auto& r) { r.Description = "a,b"; },
         findingsText({SaveRunRequestInvalidArgumentDescription})},
        {"low diversity not checked", [](auto& r) { r.ChemistryVersion = "Version1"; }, "<none>"},
        {"flow cell, read, types, job",
         [](auto& r) {
             // One field per rule is broken here, so the expected list also fixes the order for
             // updates: flow cell, cycles, library, prep, kit, jobs.
             r.FlowcellID = "FC_1";
             r.R1 = Read{501};
             r.LibraryType = static_cast<LibraryType>(3);
             r.PrepType = PrepType::Compatibility;
             r.KitType = KitType::TwoBy150;
             r.Jobs = {makeJob("job", "bad image", {"x"})};
         },
         findingsText({SaveRunRequestInvalidArgumentFlowcellID, SaveRunRequestInvalidArgumentValues,
                       SaveRunRequestInvalidArgumentLibraryType, SaveRunRequestInvalidArgumentPreparationMethodType,
                       SaveRunRequestInvalidArgumentKitConfigurationType,
                       kestrel::models::jobs::CreateJobRequestInvalidArgumentImage})},
        {"panel checked on a clean update", [](auto& r) { r.ChemistryVersion = "Quorrel"; }, QUORREL_PANEL_ERROR},
        {"panel skipped after a finding",
         [](auto& r) {
             r.ChemistryVersion = "Quorrel";
             r.Name = "bad name";
         },
         findingsText({SaveRunRequestInvalidArgumentName})},
    };
    for (const Case& c : cases) {
        UpdateRunRequest request = validUpdate();
        c.change(request);
        EXPECT_EQ(resultText(Validate(&request)), c.expected) << c.label;
    }
}

TEST_F(SequencingRunValidationTest, RunControlRequestsNeedARunID) {
    // The request is taken by value so that the lambda can fill in RunID on its own copy, and its
    // type picks both the Validate overload and the type of the null pointer.
    const auto expectNeedsRunID = [](auto request, const Status& nilError) {
        using Request = decltype(request);
        const Request* absent = nullptr;
        EXPECT_EQ(resultText(Validate(absent)), findingsText({nilError}));
        // A fresh request has an empty RunID, and that gives the very same finding as a null
        // pointer.
        EXPECT_EQ(resultText(Validate(&request)), findingsText({nilError}));
        // Three blanks are enough: these requests only check that the ID is not empty, whereas the
        // update rule above refuses an ID made of white space.
        request.RunID = "   ";
        EXPECT_FALSE(Validate(&request).has_value()) << nilError.message;
    };
    expectNeedsRunID(StopRunRequest{}, StopRunRequestNilError);
    expectNeedsRunID(PrimeRunRequest{}, PrimeRunRequestNilError);
    expectNeedsRunID(PauseRunRequest{}, PauseRunRequestNilError);
    expectNeedsRunID(ResumeRunRequest{}, ResumeRunRequestNilError);
    expectNeedsRunID(StartRunRequest{}, StartRunRequestNilError);

    // Deletion is tested apart from the others because its request keeps the run in ID, not RunID.
    // Null and empty again share one finding.
    const DeleteRunRequest* absent = nullptr;
    EXPECT_EQ(resultText(Validate(absent)), findingsText({DeleteRunRequestNilError}));
    DeleteRunRequest remove;
    EXPECT_EQ(resultText(Validate(&remove)), findingsText({DeleteRunRequestNilError}));
    remove.ID = "run-1";
    EXPECT_FALSE(Validate(&remove).has_value());
}
