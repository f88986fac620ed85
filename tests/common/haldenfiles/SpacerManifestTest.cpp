#include "common/haldenfiles/spacer_manifest.h"

#include "tests/common/haldenfiles/run_record_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

using namespace lumora;
using quillon::test::edited;
using quillon::test::expectFailure;
using quillon::test::Failure;
using quillon::test::JsonEdit;
using quillon::test::TempDir;
using quillon::test::writeJson;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

namespace {

nlohmann::json spacerManifestJson() {
    return nlohmann::json::parse(R"({
        "TargetSites": [
            {"Name": "Site1",
             "Targets": [
                {"Name": "sg1", "Sequence": "ACGT", "Gene": "TP53", "ControlType": "Targeting"},
                {"Name": "sg2", "Sequence": "ACGA", "Gene": ""},
                {"Name": "sg3", "Sequence": "acgt", "ControlType": ""}
             ],
             "Settings": {"TargetMask": "N2Y*", "FastqMask": "Y*"}},
            {"Name": "Site2",
             "Targets": [{"Name": "sg1", "Sequence": "ACGT"}],
             "Settings": {"TargetMask": "Y4", "FastqMask": "Y4N*"}},
            {"Name": "Empty", "Targets": [], "Settings": {"TargetMask": "", "FastqMask": ""}}
        ]
    })");
}

std::shared_ptr<SpacerManifest> readManifest(const TempDir& dir, const nlohmann::json& document) {
    writeJson(SpacerManifest::defaultJSON(dir.path()), document);
    return std::make_shared<SpacerManifest>(dir.path());
}

std::string describe(const SpacerManifest& m) {
    nlohmann::json d;
    for (const auto& [name, group] : m.spacerGroups) {
        d["groups"][name]["name"] = group.name;
        d["groups"][name]["settings"] = {group.settings.mask, group.settings.fastqMask};
        for (const auto& s : group.spacers) {
            d["groups"][name]["spacers"].push_back({s.name, s.gene, s.controlType, s.sequence});
        }
    }
    d["genes"] = m.group2Spacer2Gene;
    d["controls"] = m.group2Spacer2ControlType;
    return d.dump();
}

} // namespace

TEST(SpacerManifestTest, ReadsTargetSites) {
    TempDir dir;
    const auto manifest = readManifest(dir, spacerManifestJson());
    ASSERT_EQ(manifest->spacerGroups.size(), 3u);
    const auto& site1 = manifest->spacerGroups.at("Site1");
    EXPECT_EQ(site1.name, "Site1");
    ASSERT_EQ(site1.spacers.size(), 3u);
    EXPECT_EQ(site1.spacers[0].gene, "TP53");
    EXPECT_EQ(site1.spacers[0].controlType, "Targeting");
    // Absent and empty gene or control type both read as NA.
    EXPECT_EQ(site1.spacers[1].gene, "NA");
    EXPECT_EQ(site1.spacers[1].controlType, "NA");
    EXPECT_EQ(site1.spacers[2].controlType, "NA");
    EXPECT_EQ(site1.spacers[2].sequence, "acgt"); // sequences compare case-sensitively
    EXPECT_EQ(site1.settings.mask, "N2Y*");
    EXPECT_EQ(site1.settings.fastqMask, "Y*");
    // The same sequence in another site is fine.
    EXPECT_EQ(manifest->spacerGroups.at("Site2").spacers[0].sequence, "ACGT");
    EXPECT_THAT(manifest->spacerGroups.at("Empty").spacers, IsEmpty());
    EXPECT_THAT(manifest->group2Spacer2Gene.at("Site1"),
                ElementsAre(Pair("sg1", "TP53"), Pair("sg2", "NA"), Pair("sg3", "NA")));
    EXPECT_THAT(manifest->group2Spacer2ControlType.at("Site2"), ElementsAre(Pair("sg1", "NA")));
}

TEST(SpacerManifestTest, EmptyRepeatedAndPaths) {
    TempDir empty;
    const auto none = readManifest(empty, nlohmann::json::object());
    EXPECT_THAT(none->spacerGroups, IsEmpty());

    // A repeated site replaces the earlier one, maps included.
    auto document = spacerManifestJson();
    document["TargetSites"].push_back({{"Name", "Site1"},
                                       {"Targets", {{{"Name", "sgX"}, {"Sequence", "TT"}, {"Gene", "MYC"}}}},
                                       {"Settings", {{"TargetMask", "Y2"}, {"FastqMask", "Y2"}}}});
    TempDir repeated;
    const auto manifest = readManifest(repeated, document);
    ASSERT_EQ(manifest->spacerGroups.at("Site1").spacers.size(), 1u);
    EXPECT_THAT(manifest->group2Spacer2Gene.at("Site1"), ElementsAre(Pair("sgX", "MYC")));

    EXPECT_EQ(SpacerManifest::defaultJSON("/o"), std::filesystem::path("/o/TargetCellAssignmentManifest.json"));
    EXPECT_EQ(SpacerManifest::defaultCSV("/o"), std::filesystem::path("/o/TargetCellAssignmentManifest.csv"));
}

TEST(SpacerManifestTest, RejectsBadManifests) {
    struct Case {
        std::vector<JsonEdit> edits;
        Failure kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"/TargetSites/0/Targets/1/Sequence", "ACGTA"}},
         Failure::Runtime,
         "Spacer length mismatch in group 'Site1': expected 4, got 5 for spacer 'sg2'"},
        {{{"/TargetSites/0/Targets/2/Sequence", "ACGT"}},
         Failure::Runtime,
         "Duplicate spacer sequence 'ACGT' in group 'Site1'"},
        {{{"/TargetSites/1/Name"}}, Failure::Runtime, "TargetCellAssignmentManifest json missing key: Name"},
        {{{"/TargetSites/0/Targets/0/Name"}}, Failure::Runtime, "TargetCellAssignmentManifest json missing key: Name"},
        {{{"/TargetSites/0/Targets/0/Sequence"}},
         Failure::Runtime,
         "TargetCellAssignmentManifest json missing key: Sequence"},
        {{{"/TargetSites/0/Targets"}}, Failure::Runtime, "TargetCellAssignmentManifest json missing key: Targets"},
        {{{"/TargetSites/0/Settings"}}, Failure::Runtime, "TargetCellAssignmentManifest json missing key: Settings"},
        {{{"/TargetSites/0/Settings/TargetMask"}},
         Failure::Runtime,
         "TargetCellAssignmentManifest json missing key: TargetMask"},
        {{{"/TargetSites/2/Settings/FastqMask"}},
         Failure::Runtime,
         "TargetCellAssignmentManifest json missing key: FastqMask"},
        {{{"/TargetSites/0/Targets/0/Gene", 7}}, Failure::JsonType, ""},
        {{{"/TargetSites/0/Targets", "sg1"}}, Failure::JsonType, ""},
        {{{"/TargetSites/1/Name", "Site/2"}},
         Failure::Invalid,
         "Invalid name 'Site/2' for key Name in TargetCellAssignmentManifest.json"},
        {{{"/TargetSites/0/Targets/1/Name", "--sg"}},
         Failure::Invalid,
         "Invalid name '--sg' for key Name in TargetCellAssignmentManifest.json"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SCOPED_TRACE(c.edits.front().pointer);
        expectFailure([&] { readManifest(dir, edited(spacerManifestJson(), c.edits)); }, c.kind, c.message);
    }

    TempDir dir;
    expectFailure([&] { SpacerManifest manifest(dir.path()); }, Failure::Missing,
                  "TargetCellAssignmentManifest file doesn't exist: " +
                      (dir / "TargetCellAssignmentManifest.json").string());
}

TEST(SpacerManifestTest, RereadAndConcurrentReadsAgree) {
    TempDir dir;
    const auto first = readManifest(dir, spacerManifestJson());
    const std::string expected = describe(*first);
    EXPECT_EQ(describe(SpacerManifest(dir.path())), expected);
    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::async(std::launch::async, [first] {
            std::string seen;
            for (int round = 0; round < 50; ++round) {
                seen = describe(*first);
            }
            return seen;
        }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), expected);
    }
}
