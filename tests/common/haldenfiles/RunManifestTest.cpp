#include "common/haldenfiles/run_manifest.h"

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

nlohmann::json runManifestJson() {
    return nlohmann::json::parse(R"({
        "Wells": [
            {"WellLocation": "A1", "WellLabel": "Control", "TargetSiteNames": ["Site2", "Site1", "Site2"],
             "CustomProtein1": "CD3", "CustomProtein2": "CD8"},
            {"WellLocation": "A2", "WellLabel": "Treated", "CustomProtein2": "CD8"},
            {"WellLocation": "B1", "WellLabel": "Old", "CustomProtein1": "CD19"},
            {"WellLocation": "B1", "WellLabel": "New", "TargetSiteNames": []}
        ],
        "Other": 1
    })");
}

std::shared_ptr<SpatialRunManifest> readManifest(const TempDir& dir, const nlohmann::json& document) {
    const auto path = SpatialRunManifest::defaultJSON(dir.path());
    writeJson(path, document);
    return std::make_shared<SpatialRunManifest>(path);
}

std::string describe(const SpatialRunManifest& m) {
    nlohmann::json d;
    d["labels"] = m.location2Label;
    d["sites"] = m.location2SpacerGroups;
    d["custom"] = m.location2CustomAntibodyTargets;
    return d.dump();
}

} // namespace

TEST(RunManifestTest, ReadsWells) {
    TempDir dir;
    const auto manifest = readManifest(dir, runManifestJson());
    EXPECT_THAT(manifest->location2Label, ElementsAre(Pair("A1", "Control"), Pair("A2", "Treated"), Pair("B1", "New")));
    EXPECT_THAT(manifest->location2SpacerGroups,
                ElementsAre(Pair("A1", ElementsAre("Site1", "Site2")), Pair("A2", IsEmpty()), Pair("B1", IsEmpty())));
    // Indexed by the custom antibody slot; a second protein without a first is ignored,
    // and a repeated well starts over.
    EXPECT_THAT(manifest->location2CustomAntibodyTargets,
                ElementsAre(Pair("A1", ElementsAre("", "CD3", "CD8")), Pair("A2", ElementsAre("")),
                            Pair("B1", ElementsAre(""))));
}

TEST(RunManifestTest, EmptyAndPaths) {
    TempDir dir;
    EXPECT_THAT(readManifest(dir, nlohmann::json::object())->location2Label, IsEmpty());
    EXPECT_EQ(SpatialRunManifest::defaultCSV("/run"), std::filesystem::path("/run/RunManifest.csv"));
    EXPECT_EQ(SpatialRunManifest::defaultJSON("/run"), std::filesystem::path("/run/RunManifest.json"));
}

TEST(RunManifestTest, RejectsBadManifests) {
    struct Case {
        std::vector<JsonEdit> edits;
        Failure kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"/Wells/1/WellLocation"}}, Failure::Runtime, "RunManifest json missing key: WellLocation"},
        {{{"/Wells/1/WellLabel"}}, Failure::Runtime, "RunManifest json missing key: WellLabel"},
        {{{"/Wells/1", "A2"}}, Failure::Runtime, "RunManifest json missing key: WellLocation"},
        {{{"/Wells/1/WellLabel", 5}}, Failure::JsonType, ""},
        {{{"/Wells", nlohmann::json::object()}}, Failure::JsonType, ""},
        {{{"/Wells/0/TargetSiteNames", nlohmann::json::array({1})}}, Failure::JsonType, ""},
        {{{"/Wells/0/CustomProtein1", false}}, Failure::JsonType, ""},
        {{{"/Wells/0/WellLocation", "../A1"}},
         Failure::Invalid,
         "Invalid name '../A1' for key WellLocation in RunManifest.json"},
        {{{"/Wells/0/WellLocation", ""}}, Failure::Invalid, "Invalid name '' for key WellLocation in RunManifest.json"},
        {{{"/Wells/0/TargetSiteNames/1", "-s"}},
         Failure::Invalid,
         "Invalid name '-s' for key TargetSiteNames in RunManifest.json"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SCOPED_TRACE(c.edits.front().pointer);
        expectFailure([&] { readManifest(dir, edited(runManifestJson(), c.edits)); }, c.kind, c.message);
    }

    TempDir dir;
    const auto path = dir / "RunManifest.json";
    expectFailure([&] { SpatialRunManifest manifest(path); }, Failure::Missing,
                  "RunManifest file doesn't exist: " + path.string());
    quillon::test::writeFile(path, "{\"Wells\": [");
    expectFailure([&] { SpatialRunManifest manifest(path); }, Failure::Invalid,
                  "Failed to parse " + path.string() +
                      ": [json.exception.parse_error.101] parse error at line 1, column 12: syntax error while parsing "
                      "value - unexpected end of input; expected '[', '{', or a literal");
}

TEST(RunManifestTest, RereadAndConcurrentReadsAgree) {
    TempDir dir;
    const auto first = readManifest(dir, runManifestJson());
    const std::string expected = describe(*first);
    EXPECT_EQ(describe(SpatialRunManifest(SpatialRunManifest::defaultJSON(dir.path()))), expected);
    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back(std::async(std::launch::async, [first] {
            std::string seen;
            for (int round = 0; round < 50; ++round) {
                seen = describe(*first) + first->location2Label.at("A2");
            }
            return seen;
        }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), expected + "Treated");
    }
}
