#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/sequencing/messages.h"
#include "manifest-tool/pkg/models/sequencing/sensitive.h"
#include "tests/manifest-tool/pkg/models/obfuscation_test_support.h"

namespace sequencing = kestrel::models::sequencing;
namespace analysis = kestrel::models::tamber::v1::analysis;
using quillon::test::ObfuscationModeGuard;

namespace {

// Every entry it makes is filled and the order of the pairs is kept, because names() dereferences
// each entry and the tests compare names position by position.
std::vector<std::optional<analysis::SampleIndex>> samples(const std::vector<std::pair<int32_t, std::string>>& entries) {
    std::vector<std::optional<analysis::SampleIndex>> result;
    for (const auto& [number, name] : entries) {
        result.push_back(analysis::SampleIndex{number, name});
    }
    return result;
}

// Dereferences the metrics and each sample without checking, so callers must pass metrics that are
// present and hold no empty entries. An empty SampleIndex simply gives an empty list.
std::vector<std::string> names(const std::optional<analysis::IndexAssignmentMetrics>& metrics) {
    std::vector<std::string> result;
    for (const auto& sample : metrics->SampleIndex) {
        result.push_back(sample->SampleName);
    }
    return result;
}

// A run that names its samples at run level, in one lane and in the controls.
sequencing::Run namedRun() {
    sequencing::Run run;
    run.ID = "run-1";
    run.Description = "abc";
    run.RunValues = {{"Operator", "J. Doe"}, {"Site", "B2"}};
    run.Metrics.emplace();
    run.Metrics->IndexAssignmentMetrics.emplace();
    run.Metrics->IndexAssignmentMetrics->SampleIndex = samples({{1, "patient A"}, {2, "patient B"}});
    run.Metrics->ControlIndexAssignmentMetrics.emplace();
    run.Metrics->ControlIndexAssignmentMetrics->SampleIndex = samples({{0, "PhiX"}});
    // The empty lane comes first on purpose: redaction has to step over it, and the real lane then
    // sits at index 1, where the tests look for it.
    run.LaneMetrics.push_back(std::nullopt);
    analysis::LaneMetrics lane;
    lane.Lane = 2;
    lane.IndexAssignmentMetrics.emplace();
    // Both samples carry the number 0, so a replacement name built from that number would give
    // "Sample 0" twice. The expected "Sample 0" and "Sample 1" therefore have to come from the
    // position in the list.
    lane.IndexAssignmentMetrics->SampleIndex = samples({{0, "patient A"}, {0, "patient B"}});
    run.LaneMetrics.push_back(lane);
    return run;
}

} // namespace

// The replacement text keeps the length in bytes and a hash, so two log entries can be compared
// without showing the text. The third case is one character in two UTF-8 bytes and must count as
// 2; the last is 6 + 1 + 6 = 13, with the newline included.
TEST(SequencingSensitiveTest, ObfuscatedDescriptionCarriesByteLengthAndHash) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", "OBFUSCATED (0/2166136261)"},
        {"abc", "OBFUSCATED (3/440920331)"},
        {"\xc3\xa9", "OBFUSCATED (2/513665217)"},
        {"Line 1\nLine 2", "OBFUSCATED (13/3190885062)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sequencing::ObfuscatedDescription(c.text), c.expected);
    }
}

// Mode 10 must give an empty optional, not an unchanged copy, since callers read the empty result
// as leave to log the original.
TEST(SequencingSensitiveTest, RunIsLoggedAsItIsWhenRunInformationMayShow) {
    ObfuscationModeGuard mode(10);
    EXPECT_FALSE(namedRun().ClearSensitiveContents().has_value());
}

TEST(SequencingSensitiveTest, RunCopyHidesDescriptionValuesAndSampleNames) {
    // The guard is created inside the loop so that each mode covers one full pass, including the
    // call that makes the copy.
    for (const int32_t modeValue : {0, 20}) {
        ObfuscationModeGuard mode(modeValue);
        const sequencing::Run run = namedRun();
        const auto copy = run.ClearSensitiveContents();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->Description, "OBFUSCATED (3/440920331)");
        // Both keys turn into the same placeholder, so the two entries fall together into one map
        // entry and the copy no longer tells how many values there were.
        EXPECT_EQ(copy->RunValues, (std::map<std::string, std::string>{{"OBFUSCATED", "OBFUSCATED"}}));
        EXPECT_EQ(names(copy->Metrics->IndexAssignmentMetrics), (std::vector<std::string>{"Sample 1", "Sample 2"}));
        // Empty lanes stay in place as empty entries, so lane positions in the copy still match
        // those in the original.
        EXPECT_FALSE(copy->LaneMetrics[0].has_value());
        EXPECT_EQ(names(copy->LaneMetrics[1]->IndexAssignmentMetrics),
                  (std::vector<std::string>{"Sample 0", "Sample 1"}));
        // Names of control samples are left readable, unlike the run and lane names around them.
        EXPECT_EQ(names(copy->Metrics->ControlIndexAssignmentMetrics), std::vector<std::string>{"PhiX"});
        EXPECT_EQ(copy->ID, "run-1");

        // The original must keep its values, nested ones included; these checks would catch a copy
        // that shared its metrics or lanes with the source.
        EXPECT_EQ(run.Description, "abc");
        EXPECT_EQ(run.RunValues.size(), 2u);
        EXPECT_EQ(names(run.Metrics->IndexAssignmentMetrics), (std::vector<std::string>{"patient A", "patient B"}));
        EXPECT_EQ(names(run.LaneMetrics[1]->IndexAssignmentMetrics),
                  (std::vector<std::string>{"patient A", "patient B"}));
    }
}

TEST(SequencingSensitiveTest, LaneSampleNamesAreHiddenEvenWithoutRunLevelSamples) {
    sequencing::Run run = namedRun();
    // With the run-level list emptied, the lane names must still be replaced, so hiding them may
    // not depend on a lookup in that list or on its being filled.
    run.Metrics->IndexAssignmentMetrics->SampleIndex.clear();
    const auto copy = run.ClearSensitiveContents();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(names(copy->LaneMetrics[1]->IndexAssignmentMetrics), (std::vector<std::string>{"Sample 0", "Sample 1"}));
}

// Empty fields are treated in two ways: an empty map gains no placeholder entry, while an empty
// description still gets the full form with length 0.
TEST(SequencingSensitiveTest, EmptyRunValuesAndDescriptionStillGetTheirForm) {
    const auto copy = sequencing::Run{}.ClearSensitiveContents();
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->RunValues.empty());
    EXPECT_EQ(copy->Description, "OBFUSCATED (0/2166136261)");
}

// Each list shrinks to one line holding its count, so the two errors become a single "2 error
// messages" entry. Empty lists get a line as well, with count 0, and the source keeps its own
// texts.
TEST(SequencingSensitiveTest, IssueTextsAreReplacedByTheirCounts) {
    sequencing::ManifestIssues issues;
    issues.Errors = {"Sample patient A has no index", "Sample patient B has no index"};
    const auto copy = issues.ClearSensitiveContents();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->Errors, std::vector<std::string>{"OBFUSCATED: 2 error messages"});
    EXPECT_EQ(copy->Warnings, std::vector<std::string>{"OBFUSCATED: 0 warning messages"});
    EXPECT_EQ(copy->Defaults, std::vector<std::string>{"OBFUSCATED: 0 default messages"});
    EXPECT_EQ(issues.Errors.size(), 2u);

    // Created only now because the calls above need redaction on; the same object then yields no
    // copy under mode 10.
    ObfuscationModeGuard mode(10);
    EXPECT_FALSE(issues.ClearSensitiveContents().has_value());
}

// ManifestContent is never set on the create request, yet it still comes out in the length 0 form.
// The two run value overrides shrink to one placeholder, so their number is hidden too.
TEST(SequencingSensitiveTest, RunRequestsHideManifestDescriptionAndOverwrites) {
    sequencing::CreateRunRequest create;
    create.Description = "abc";
    create.RunValues = {{"a", "1"}};
    create.RunValuesOverWrites = {"RunValues,a,2", "RunValues,b,3"};
    const auto createCopy = create.ClearSensitiveContents();
    ASSERT_TRUE(createCopy.has_value());
    EXPECT_EQ(createCopy->ManifestContent, "OBFUSCATED (0/2166136261)");
    EXPECT_EQ(createCopy->Description, "OBFUSCATED (3/440920331)");
    EXPECT_EQ(createCopy->RunValues.begin()->first, "OBFUSCATED");
    EXPECT_EQ(createCopy->RunValuesOverWrites, std::vector<std::string>{"OBFUSCATED"});

    sequencing::UpdateRunRequest update;
    update.ManifestContent = "abc";
    update.SettingsOverWrites = {"Settings,R1Adapter,ACGT"};
    const auto updateCopy = update.ClearSensitiveContents();
    ASSERT_TRUE(updateCopy.has_value());
    EXPECT_EQ(updateCopy->ManifestContent, "OBFUSCATED (3/440920331)");
    // The description of an update is optional, and an absent one must stay absent so that the log
    // still shows that the request does not touch it. An empty override list likewise gains no
    // placeholder, and settings overrides pass through unchanged.
    EXPECT_FALSE(updateCopy->Description.has_value());
    EXPECT_TRUE(updateCopy->RunValuesOverWrites.empty());
    EXPECT_EQ(updateCopy->SettingsOverWrites, update.SettingsOverWrites);

    // A description that is set but empty is different from an absent one: it is redacted to the
    // length 0 form.
    update.SetDescription("");
    EXPECT_EQ(update.ClearSensitiveContents()->Description, "OBFUSCATED (0/2166136261)");
}

// Responses pass redaction on to the run and issues they hold, so the nested results match those
// of the single types.
TEST(SequencingSensitiveTest, ResponsesRedactTheirRunsAndIssues) {
    sequencing::CreateRunResponse create;
    create.Run = namedRun();
    create.ManifestIssues.emplace();
    create.ManifestIssues->Warnings = {"w"};
    const auto createCopy = create.ClearSensitiveContents();
    ASSERT_TRUE(createCopy.has_value());
    EXPECT_EQ(createCopy->Run->Description, "OBFUSCATED (3/440920331)");
    EXPECT_EQ(createCopy->ManifestIssues->Warnings, std::vector<std::string>{"OBFUSCATED: 1 warning messages"});

    sequencing::GetRunResponse get;
    // A response without a run still yields a copy; only the run inside it is empty.
    EXPECT_FALSE(get.ClearSensitiveContents()->Run.has_value());
    get.Run = namedRun();
    EXPECT_EQ(get.ClearSensitiveContents()->Run->Description, "OBFUSCATED (3/440920331)");
    EXPECT_EQ(get.Run->Description, "abc");

    sequencing::ListRunsResponse list;
    // The empty entry in the middle must survive at its own index, and Count is copied as it is,
    // not worked out again from the three listed runs.
    list.Runs = {namedRun(), std::nullopt, sequencing::Run{}};
    list.Count = 40;
    const auto listCopy = list.ClearSensitiveContents();
    ASSERT_EQ(listCopy->Runs.size(), 3u);
    EXPECT_EQ(listCopy->Runs[0]->Description, "OBFUSCATED (3/440920331)");
    EXPECT_FALSE(listCopy->Runs[1].has_value());
    EXPECT_EQ(listCopy->Runs[2]->Description, "OBFUSCATED (0/2166136261)");
    EXPECT_EQ(listCopy->Count, 40);

    ObfuscationModeGuard mode(10);
    EXPECT_FALSE(create.ClearSensitiveContents().has_value());
    EXPECT_FALSE(get.ClearSensitiveContents().has_value());
    EXPECT_FALSE(list.ClearSensitiveContents().has_value());
}

// Planned runs lose only their description and keep the ID, and an empty entry stays empty. A
// cloud manifest is replaced as a whole by its length and hash.
TEST(SequencingSensitiveTest, PlannedRunsAndCloudManifestsAreHidden) {
    sequencing::ListPlannedRunsResponse planned;
    planned.PlannedRuns = {sequencing::PlannedRun{"p1", "abc"}, std::nullopt};
    const auto plannedCopy = planned.ClearSensitiveContents();
    EXPECT_EQ(plannedCopy->PlannedRuns[0]->Description, "OBFUSCATED (3/440920331)");
    EXPECT_EQ(plannedCopy->PlannedRuns[0]->ID, "p1");
    EXPECT_FALSE(plannedCopy->PlannedRuns[1].has_value());

    const sequencing::GetCloudManifestResponse manifest{"abc"};
    EXPECT_EQ(manifest.ClearSensitiveContents()->RunManifest, "OBFUSCATED (3/440920331)");
}
