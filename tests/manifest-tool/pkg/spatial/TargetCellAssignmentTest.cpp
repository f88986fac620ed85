/*
 * Runs target assignment CSV texts against a panel with two DISS batches, and checks the settings
 * filled in for each site or the issues found. The path is the same for both tables: a CSV built
 * from the shared headers goes through process, which hides console output, and yields either a
 * manifest or a list of issues. The second batch has fewer cycles and another mask than the first,
 * so a value taken from the wrong batch would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/pkg/spatial/target_cell_assignment.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"
#include "tests/manifest-tool/pkg/spatial/panel_fixtures.h"

namespace {

using namespace kestrel::spatial;
using Strings = std::vector<std::string>;

// Both headers end in a newline, so data rows and further sections can be appended directly.
const std::string HEADER = "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,Sequence\n";
const std::string SETTINGS_HEADER = "[TARGET SITE SETTINGS]\nTargetSiteName,SettingName,Value\n";

// The fixture panel plus a second DISS batch of 10 cycles with the site Site2.
std::shared_ptr<Panel> twoBatchPanel() {
    auto panel = quillon::test::makeValidPanel();
    auto tube = std::make_shared<DISSPrimerTube>(*(*panel->DISSPrimerTubes)[0]);
    tube->BatchName = "OPS2";
    tube->MinCycles = 10;
    tube->RunOrder = 4;
    // Copying the tube copies its list of pointers, so this entry is still the Site1 record of the
    // first batch. The site must be copied before it is renamed, or Site1 would vanish from the
    // panel.
    auto site = std::make_shared<DISSTarget>(*(*tube->Targets)[0]);
    site->TargetSiteName = "Site2";
    site->TargetMask = "Y10";
    tube->Targets = RecordList<DISSTarget>{{site}};
    panel->DISSPrimerTubes->push_back(tube);
    return panel;
}

// Captures standard output so that it stays out of the test log. Captures can't be nested, so this
// one is ended before the result is returned.
TargetCellAssignmentResult process(const Panel* panel, const std::string& csv) {
    testing::internal::CaptureStdout();
    TargetCellAssignmentResult result = ProcessTargetCellAssignmentManifest(panel, csv);
    testing::internal::GetCapturedStdout();
    return result;
}

// Joins the settings in the order of the container, which the expected strings show to be by key:
// FastqMask, Note, TargetMask. The result must hold a manifest.
std::string settingsOf(const TargetCellAssignmentResult& result, size_t site) {
    const auto& settings = *(*result.manifest->TargetSites)[site]->Settings;
    std::string out;
    for (const auto& [key, value] : settings) {
        out += key + "=" + value + ";";
    }
    return out;
}

TEST(TargetCellAssignmentTest, DefaultsComeFromThePanel) {
    const auto panel = twoBatchPanel();
    // With no settings, both masks come from the site's mask in the panel, as with Y10 for Site2.
    // A given TargetMask also becomes the FastqMask, but a given FastqMask of Y4 leaves TargetMask
    // at Y10. Settings with other names, such as Note, are kept.
    const struct {
        std::string csv;
        std::vector<std::string> settings;
    } cases[] = {
        {HEADER + "Site1,T1,,ACGT\nSite2,T2,,ACGT\n",
         {"FastqMask=N5Y20;TargetMask=N5Y20;", "FastqMask=Y10;TargetMask=Y10;"}},
        {HEADER + "Site1,T1,,ACGT\n" + SETTINGS_HEADER + "Site1,TargetMask,N2Y*\nSite1,Note,kept\n",
         {"FastqMask=N2Y*;Note=kept;TargetMask=N2Y*;"}},
        {HEADER + "Site2,T1,,ACGT\n" + SETTINGS_HEADER + "Site2,FastqMask,Y4\n", {"FastqMask=Y4;TargetMask=Y10;"}},
    };
    for (const auto& c : cases) {
        const TargetCellAssignmentResult result = process(panel.get(), c.csv);
        ASSERT_EQ(result.issues, Strings{}) << c.csv;
        ASSERT_TRUE(result.manifest);
        ASSERT_EQ(result.manifest->TargetSites->size(), c.settings.size());
        for (size_t i = 0; i < c.settings.size(); ++i) {
            EXPECT_EQ(settingsOf(result, i), c.settings[i]) << c.csv;
        }
    }
}

TEST(TargetCellAssignmentTest, IssuesAgainstThePanel) {
    const auto panel = twoBatchPanel();
    // One character more than the limit of 64.
    const std::string longMask(65, 'Y');
    const struct {
        const char* name;
        std::string csv;
        // The complete list in order, repeats included: the site1 case expects the same message
        // twice. Site names are matched with case, whereas T1 and t1 count as duplicate targets.
        // In the mask case Y25 fits Site1's 30 cycles, while Y12 exceeds Site2's 10.
        Strings issues;
    } cases[] = {
        {"site differing only in case",
         HEADER + "site1,T1,,ACGT\n",
         {"TargetSite 'site1' not found in DISSPrimerTubes",
          "Failed to get DISSPrimerTube for TargetSite 'site1': TargetSiteName 'site1' not found in DISSPrimerTubes",
          "TargetSite 'site1' not found in DISSPrimerTubes"}},
        // Each site's masks are measured against its own batch (Site2's has 10 cycles, Site1's 30).
        {"masks longer than their own batch",
         HEADER + "Site1,T1,,ACGT\nSite2,T2,,ACGT\n" + SETTINGS_HEADER +
             "Site1,TargetMask,Y25\nSite2,TargetMask,Y12\nSite1,FastqMask,Y31\n",
         {"TargetSite 'Site2' TargetMask 'Y12' is longer than the minimum cycles (10)",
          "TargetSite 'Site1' FastqMask 'Y31' is longer than the minimum cycles (30)"}},
        {"mask over 64 characters",
         HEADER + "Site1,T1,,ACGT\n" + SETTINGS_HEADER + "Site1,TargetMask," + longMask + "\n",
         {"OPS1:Site1:TargetMask '" + longMask + "' must be between 1 and 64 characters",
          "TargetSite 'Site1' has invalid TargetMask: OPS1:Site1:TargetMask '" + longMask +
              "' must be between 1 and 64 characters"}},
        {"parse failure",
         HEADER + "Site1,T1,,ACGU\n",
         {"Target Sequence field 'ACGU' must be between 1 and 36 characters",
          "Manifest parsing failed with 1 issues. See parser issues"}},
        {"duplicate targets",
         HEADER + "Site1,T1,,ACGT\nSite1,t1,,ACGT\n",
         {"TargetSite 'Site1' target name 't1' contains duplicate Target 't1'",
          "TargetSite 'Site1' target name 't1' contains duplicate Target pacer Sequence 'ACGT'"}},
        {"empty manifest", "", {"Target Assignment Manifest processor has empty manifest"}},
    };
    for (const auto& c : cases) {
        const TargetCellAssignmentResult result = process(panel.get(), c.csv);
        EXPECT_EQ(result.issues, c.issues) << c.name;
        EXPECT_FALSE(result.manifest) << c.name;
    }

    auto withoutDiss = quillon::test::makeValidPanel();
    withoutDiss->DISSPrimerTubes->clear();
    // A panel with an emptied batch list and no panel at all must give the same issue. The casts
    // give both elements one type, without which the loop's braced list would not compile.
    for (const Panel* p : {static_cast<const Panel*>(withoutDiss.get()), static_cast<const Panel*>(nullptr)}) {
        EXPECT_EQ(process(p, HEADER + "Site1,T1,,ACGT\n").issues,
                  Strings{"Target Assignment Manifest processor has undefined DISS batches"});
    }
}

TEST(TargetCellAssignmentTest, BatchLookUp) {
    const auto panel = twoBatchPanel();
    // The lookup returns a pair: the batch in first when the site is found, the error in second
    // when it is not.
    EXPECT_EQ(GetDissPrimerTubeForTarget(*panel, "Site2").first->BatchName, "OPS2");
    EXPECT_EQ(GetDissPrimerTubeForTarget(*panel, "Site3").second->message,
              "TargetSiteName 'Site3' not found in DISSPrimerTubes");
    // A missing manifest counts as having nothing to report, not as an issue.
    EXPECT_EQ(ValidateTargetCellAssignmentManifest(*panel, nullptr), Strings{});
}

} // namespace
