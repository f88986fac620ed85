#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/manifest/json_loader.h"
#include "manifest-tool/pkg/spatial/manifest/processor.h"
#include "tests/support/test_support.h"

using namespace kestrel::spatial::manifest;
using kestrel::runcommon::Issue;

namespace {

std::vector<std::string> messages(const std::optional<std::vector<Issue>>& issues) {
    std::vector<std::string> out;
    for (const Issue& issue : issues.value_or(std::vector<Issue>{})) {
        out.push_back(issue.Error());
    }
    return out;
}

const Well& wellAt(const ProcessResult& result, const std::string& location) {
    for (const Well& well : *result.JsonManifest->Wells) {
        if (well.WellLocation == location) {
            return well;
        }
    }
    throw std::runtime_error("no well " + location);
}

} // namespace

TEST(ProcessorTest, ParseCsvCountsEveryPhysicalLine) {
    auto reader = kestrel::runcommon::NewBinaryReader(
        "# note\n[RunValues]\nKeyName,Value\n\nA,1\n[Wells]\nWellLocation,,WellLabel\nA1,x,L\n[wells]\nB1,y,M");
    const ParseCsvResult parsed = ParseCsv(*reader);
    ASSERT_TRUE(parsed.map);
    const ManifestMap& map = *parsed.map;
    EXPECT_EQ(map.RunValuesSectionHeader, 2);
    EXPECT_EQ(map.RunValuesHeaders.LineNum, 3);
    ASSERT_EQ(map.RunValues.size(), 1u);
    EXPECT_EQ(map.RunValues[0].LineNumber, 5);
    EXPECT_EQ(map.WellsSectionHeader, 6);
    ASSERT_EQ(map.Wells.size(), 3u) << "a second wells line inside the section is a data row";
    EXPECT_EQ(map.Wells[2].LineNumber, 10);
    EXPECT_EQ(messages(parsed.issues.Warnings),
              (std::vector<std::string>{"warning on line(s) [], Found empty column header at column (2). Values in "
                                        "this column will be ignored."}));
    EXPECT_EQ(map.findWellLine("a1"), 8);
    EXPECT_EQ(map.findRunValueLine("missing"), -1);
}

TEST(ProcessorTest, MultiWellRowsAndMetadata) {
    Processor processor;
    const ProcessResult result = processor.Import(
        "", "[Wells]\nWellLocation,WellLabel,Donor,TargetSiteNames\nA1+A2,L1,d,S1\nB1+,L2,e,\na1,L3,f,\n", 12,
        kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(messages(result.Issues.Warnings),
              (std::vector<std::string>{
                  "warning on line(s) [4], Multiple WellLocations statement (B1+) is incomplete with a trailing '+'.",
                  "warning on line(s) [], The number of wells (4) specified in the spatial run manifest is fewer than "
                  "the number of wells specified in the well layout (12)"}));
    EXPECT_EQ(messages(result.Issues.Errors),
              (std::vector<std::string>{"error on line(s) [], Well (a1) is invalid for 12-well well layout. Valid "
                                        "WellLocation values must be a letter and number combination with the letter "
                                        "between A-F and the number between 1-2 for 12-well well layout"}));
    EXPECT_FALSE(result.JsonManifest);
    EXPECT_FALSE(result.Success);
}

TEST(ProcessorTest, WellsFromMultiLocationRows) {
    Processor processor;
    const ProcessResult result =
        processor.Import("", "[Wells]\nWellLocation,WellLabel,Donor,TargetSiteNames\nA1+A2,L1,d,S1\nB1,X,,\nB1,Y,,\n",
                         2 * 6, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(messages(result.Issues.Errors),
              (std::vector<std::string>{
                  "error on line(s) [5], Wells WellLocation (B1) appears multiple times with different values."}));
    EXPECT_EQ(result.SectionReadRes.at("well"), "processed");

    Processor again;
    const ProcessResult ok = again.Import("", "[Wells]\nWellLocation,WellLabel,Donor,TargetSiteNames\nA1+A2,L1,d,S1\n",
                                          12, kestrel::models::KitTypeDirectInSampleSequencing);
    ASSERT_TRUE(ok.JsonManifest);
    for (const char* location : {"A1", "A2"}) {
        const Well& well = wellAt(ok, location);
        EXPECT_EQ(well.WellLabel, "L1");
        EXPECT_EQ(well.CustomMetadata, (std::map<std::string, std::string>{{"donor", "d"}}));
        EXPECT_EQ(well.TargetSiteNames, (std::vector<std::string>{"S1"}));
    }
    EXPECT_FALSE(wellAt(ok, "B1").TargetSiteNames) << "pre-filled wells have no target site list";
}

TEST(ProcessorTest, DiameterBoundsAndCellTypes) {
    Processor processor;
    const ProcessResult result = processor.Import(
        "",
        "[Wells]\nWellLocation,WellLabel,CellType,CellDiameter\nA1,a,,15\nA2,b,,300\nB1,c,,14.9\nB2,d,,inf\n"
        "C1,e,HeLa+Other,\nC2,f,,\n",
        12, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(
        messages(result.Issues.Errors),
        (std::vector<std::string>{
            "error on line(s) [5], The cell diameter (14.9) is invalid. Cell Diameter should be between 15 and 300.",
            "error on line(s) [6], The cell diameter (inf) is invalid. Cell Diameter should be between 15 and 300."}));

    Processor valid;
    const ProcessResult ok = valid.Import(
        "",
        "[Wells]\nWellLocation,WellLabel,CellType,CellDiameter\nA1,a,,15\nA2,b,,300\nC1,e,HeLa + hek-293,\nC2,f,,\n",
        12, kestrel::models::KitTypeCytoprofiling);
    ASSERT_TRUE(ok.JsonManifest);
    EXPECT_EQ(wellAt(ok, "A1").CellDiameter, 15);
    EXPECT_EQ(wellAt(ok, "C1").CellType, (std::vector<std::string>{"HELA", "HEK293"}));
    EXPECT_FALSE(wellAt(ok, "C2").CellDiameter);
}

TEST(ProcessorTest, RunValuesHeadersAndDiscardedSections) {
    Processor processor;
    const ProcessResult wrongHeader =
        processor.Import("", "[RunValues]\nKeyName,Value,Extra\nA,1\n", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(
        messages(wrongHeader.Issues.Errors),
        (std::vector<std::string>{"error on line(s) [2], The header (extra) is invalid in the Run Values section. "
                                  "Required headers are KeyName and Value."}));

    const ProcessResult missing =
        processor.Import("", "[RunValues]\nKeyName\nA\n", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(missing.SectionReadRes.at("runvalues"), "discarded");
    EXPECT_EQ(
        messages(missing.Issues.Errors),
        (std::vector<std::string>{"error on line(s) [2], The header Value is missing from the RunValues section."}));

    const ProcessResult noHeaderRow = processor.Import("", "[Wells]", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(
        messages(noHeaderRow.Issues.Errors),
        (std::vector<std::string>{"error on line(s) [0], The header WellLocation is missing from the Wells section.",
                                  "error on line(s) [0], The header WellLabel is missing from the Wells section."}));
}

TEST(ProcessorTest, ValidationOfLabelsTagsAndLengths) {
    Processor processor;
    std::string tags128;
    for (int i = 0; i < 128; ++i) {
        tags128 += (i ? "+" : "") + std::string("t");
    }
    const ProcessResult ok = processor.Import(
        "", "[Wells]\nWellLocation,WellLabel\nA1,Word 1.x\n[RunValues]\nKeyName,Value\nTags," + tags128 + "\n", 1,
        kestrel::models::KitTypeCytoprofiling);
    EXPECT_TRUE(ok.Success) << messages(ok.Issues.Errors).front();

    const ProcessResult tooMany = processor.Import("",
                                                   "[Wells]\nWellLocation,WellLabel\nA1," + std::string(65, 'L') +
                                                       "\n[RunValues]\nKeyName,Value\nTags," + tags128 + "+t\n",
                                                   1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(
        messages(tooMany.Issues.Errors),
        (std::vector<std::string>{
            "error on line(s) [], WellLabel for WellLocation (A1) is invalid. WellLabel length (65 chars) must not "
            "exceed 64 characters",
            "error on line(s) [6], RunValues Tags value must be between 0 and 255 characters long."}));
}

// Lines reach the validators with their bytes as read (only a line with a
// blank after a closing quote is rebuilt), so each field's check has to refuse
// a byte that is not UTF-8 by itself.
TEST(ProcessorTest, InvalidUtf8FailsEveryCheckedField) {
    const struct {
        const char* field;
        std::string header, well, runValue;
        std::string error;
    } cases[] = {
        {"well label", "",
         "A1,Lab\xFF"
         "el",
         "",
         "error on line(s) [], Well value (Lab\xFF"
         "el) is invalid. WellLabel value must alphabetical or numerical "
         "values"},
        {"custom header", ",Meta\xFF", "A1,Label,v", "",
         "error on line(s) [2], The header (meta\xFF) is not valid. Valid headers are: WellLocation, WellLabel, "
         "CellDiameter, CellType or Custom [1-64 characters including alphanumeric, hyphens (-), and underscores "
         "(_)]."},
        {"custom metadata", ",Meta", "A1,Label,v\xFE", "",
         "error on line(s) [3], Custom metadata value (meta:v\xFE) is invalid. Custom metadata values must be "
         "composed of 0-255 ascii characters."},
        {"custom protein", ",CustomProtein1", "A1,Label,P\xFF", "",
         "error on line(s) [3], The customprotein1 name (P\xFF) is invalid. Custom protein names must be composed of "
         "0-255 alphanumeric, hyphen (-), and underscore (_) characters."},
        {"run value key", "", "A1,Label", "K\xFF,v",
         "error on line(s) [6], RunValues KeyName (K\xFF) is not valid. Valid key names must be composed of "
         "1\u201364 alphanumeric characters, hyphens (-), and underscores (_)."},
        {"tag", "", "A1,Label", "Tags,t+\xFF",
         "error on line(s) [6], RunValues Tags value contains a tag (\xFF) that is empty, too long or contains "
         "invalid characters. Individual tags must be composed of 1\u201364 alphanumeric characters, periods (.), "
         "hyphens (-), and underscores (_)."},
        {"run value ExternalId", "", "A1,Label", "ExternalId,E\xC3",
         "error on line(s) [6], ExternalId (E\xC3) in RunValues is invalid. Valid ExternalId values must be "
         "1\u201364 alphanumeric characters, hyphens (-), and underscores (_)."},
        {"run value", "", "A1,Label", "Key,v\xFF",
         "error on line(s) [6], RunValues Value (v\xFF) is not valid. Valid key names must be composed of 0-255 "
         "ASCII characters"},
    };
    for (const auto& c : cases) {
        Processor processor;
        const ProcessResult result = processor.Import("",
                                                      "[Wells]\nWellLocation,WellLabel" + c.header + "\n" + c.well +
                                                          "\n[RunValues]\nKeyName,Value\n" + c.runValue + "\n",
                                                      1, kestrel::models::KitTypeCytoprofiling);
        EXPECT_FALSE(result.Success) << c.field;
        EXPECT_EQ(messages(result.Issues.Errors), std::vector<std::string>{c.error}) << c.field;
    }
}

TEST(ProcessorTest, ImportFileProblems) {
    quillon::test::TempDir dir;
    Processor processor;
    const ProcessResult missing =
        processor.Import((dir / "none.csv").string(), "", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(messages(missing.Issues.Errors),
              (std::vector<std::string>{"error on line(s) [], error finding file to parse, open " +
                                        (dir / "none.csv").string() + ": no such file or directory"}));
    quillon::test::writeFile(dir / "m.txt", "x");
    const ProcessResult wrongType =
        processor.Import((dir / "m.txt").string(), " ", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(messages(wrongType.Issues.Errors),
              (std::vector<std::string>{"error on line(s) [], Can parse only json or csv files"}));
    const ProcessResult nothing = processor.Import(" ", "", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_EQ(messages(nothing.Issues.Errors),
              (std::vector<std::string>{"error on line(s) [], no content found in file:() or string content:()"}));
}

TEST(ProcessorTest, ManifestJsonLoader) {
    quillon::test::TempDir dir;
    const IssueBuilder builder;
    const std::function<void(const kestrel::json::Value&, Manifest&, kestrel::json::Decoder&)> decode = decodeManifest;
    const std::function<std::string(const Manifest&)> describe = [](const Manifest&) { return std::string("{}"); };

    quillon::test::writeFile(dir / "m.json", "{\n  \"wells\": [\n    {\"WellLocation\": 5}\n  ]\n}");
    auto [none, issue] =
        kestrel::runcommon::GetManifestFromFile<Manifest>((dir / "m.json").string(), builder, decode, describe);
    EXPECT_FALSE(none);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->Error(),
              "error on line(s) [3], unmarshall error in json file, at line (3), char (22), cause: json: "
              "cannot unmarshal number into field Well.Wells.WellLocation of type string");

    quillon::test::writeFile(dir / "s.json", "{\n\"Wells\": [\n  {,}\n]}");
    auto [none2, syntax] =
        kestrel::runcommon::GetManifestFromFile<Manifest>((dir / "s.json").string(), builder, decode, describe);
    ASSERT_TRUE(syntax);
    EXPECT_EQ(syntax->Error(), "error on line(s) [3], syntax error in json file, at line (3), char (4), cause: invalid "
                               "character ',' looking for beginning of object key string");

    auto [none3, type] =
        kestrel::runcommon::GetManifestFromFile<Manifest>((dir / "m.csv").string(), builder, decode, describe);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->Error(), "error on line(s) [], Invalid file type (.csv). The file type must be JSON.");

    quillon::test::writeFile(
        dir / "ok.json", R"({"Wells": [{"WellLocation": "A1", "CellDiameter": 20}], "RunValues": {"Tags": ["a"]}})");
    auto [manifest, noIssue] =
        kestrel::runcommon::GetManifestFromFile<Manifest>((dir / "ok.json").string(), builder, decode, describe);
    ASSERT_TRUE(manifest) << noIssue->Error();
    EXPECT_EQ(
        encodeManifest(*manifest, ""),
        R"({"Wells":[{"WellLocation":"A1","WellLabel":"","CellType":null,"CellDiameter":20,"CustomMetadata":{}}],"RunValues":{"Tags":["a"]}})");
}

TEST(ProcessorTest, SmallerConversionRules) {
    Processor processor;
    const ProcessResult headerOnly =
        processor.Import("", "[Wells]\nWellLocation,WellLabel\n", 12, kestrel::models::KitTypeCytoprofiling);
    ASSERT_TRUE(headerOnly.JsonManifest);
    EXPECT_EQ(headerOnly.JsonManifest->Wells->size(), 12u);
    EXPECT_EQ(
        messages(headerOnly.Issues.Warnings),
        (std::vector<std::string>{"warning on line(s) [], The number of wells (0) specified in the spatial run "
                                  "manifest is fewer than the number of wells specified in the well layout (12)"}));

    const ProcessResult values =
        processor.Import("", "[RunValues]\nKeyName,Value\ntags,a+b\nNote,x" + std::string(40, ',') + "\n", 1,
                         kestrel::models::KitTypeCytoprofiling);
    ASSERT_TRUE(values.JsonManifest) << "many empty cells do not make a line too long";
    EXPECT_EQ(values.JsonManifest->RunValues->at("tags").text, "a+b") << "only the exact key Tags is a list";
    EXPECT_EQ(values.JsonManifest->Wells->at(0).WellLabel, "A1");

    const ProcessResult emptyLabel =
        processor.Import("", "[Wells]\nWellLocation,WellLabel\nA1,\n", 1, kestrel::models::KitTypeCytoprofiling);
    EXPECT_TRUE(emptyLabel.Success);
}

TEST(ProcessorTest, MetadataLineLookUpNeedsTheLocationFirst) {
    Processor processor;
    const ProcessResult first = processor.Import("", "[Wells]\nWellLocation,WellLabel,Meta\nA1,L,a\tb\n", 1,
                                                 kestrel::models::KitTypeCytoprofiling);
    ASSERT_EQ(first.Issues.Errors->size(), 1u);
    EXPECT_EQ(first.Issues.Errors->at(0).Lines, (std::vector<int64_t>{3}));

    const ProcessResult notFirst = processor.Import("", "[Wells]\nWellLabel,WellLocation,Meta\nL,A1,\xc3\xa9\n", 1,
                                                    kestrel::models::KitTypeCytoprofiling);
    ASSERT_EQ(notFirst.Issues.Errors->size(), 1u);
    EXPECT_EQ(notFirst.Issues.Errors->at(0).Lines, (std::vector<int64_t>{-1}));
}
