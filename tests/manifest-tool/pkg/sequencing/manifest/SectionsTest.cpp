#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/manifest-tool/pkg/sequencing/manifest/sequencing_test_support.h"

namespace {

using namespace kestrel::sequencing::manifest;
namespace json = kestrel::json;
using quillon::test::sequencing::mapOf;
using quillon::test::sequencing::render;

// Flattens a run value so one comparison checks both its kind and its content. The "text:" prefix
// keeps plain text C, returned as {"text:C"}, distinct from a one-item list {"C"}. A missing key
// makes at() throw, so the test fails rather than comparing a default.
std::vector<std::string> texts(const RunValueMap& values, const std::string& key) {
    const json::Value& value = values.at(key);
    return value.type == json::Value::Type::Array ? value.stringList() : std::vector<std::string>{"text:" + value.text};
}

// Header names match in any case, but keys are case-sensitive: Tags is split into a list while
// TAGS stays text. A repeated key keeps its last value.
TEST(RunValuesSectionTest, RowsBecomeRunValuesAndTagsBecomeLists) {
    const ManifestMap map =
        mapOf("[RunValues]\nKEYNAME,value\nProject,A\nProject,B\nProject,C\nTags,x+ y +z\nTAGS,x+y\nSame,1\nSame,1\n"
              "Other,\n,orphan\nlist,a++b\nTags,a++b\n");
    const Processor processor;
    const SectionRead<RunValueMap> read = processor.createRunValuesStruct(map);
    EXPECT_EQ(read.status, "processed");
    EXPECT_EQ(render(read.issues),
              (std::vector<std::string>{"warning on line(s) [4], RunValues Key (Project) appears multiple times with "
                                        "different values. The last value associated with the key will be used.",
                                        "warning on line(s) [13], RunValues Key (Tags) appears multiple times with "
                                        "different values. The last value associated with the key will be used."}));
    EXPECT_EQ(texts(read.records, "Project"), std::vector<std::string>{"text:C"});
    // The last Tags row, a++b, replaces x+ y +z. The empty piece between the two plus signs is
    // kept as an item.
    EXPECT_EQ(texts(read.records, "Tags"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(texts(read.records, "TAGS"), std::vector<std::string>{"text:x+y"});
    // An empty key is stored like any other, and below, an empty value is kept as empty text.
    EXPECT_EQ(texts(read.records, ""), std::vector<std::string>{"text:orphan"});
    EXPECT_EQ(texts(read.records, "Other"), std::vector<std::string>{"text:"});
}

// Separates three outcomes: an absent section is processed silently, a wrong header name gives an
// error but still counts as processed, and a blank header row discards the section with one error
// per required header.
TEST(RunValuesSectionTest, HeaderProblems) {
    struct Case {
        const char* text;
        const char* status;
        std::vector<std::string> issues;
    } cases[] = {
        {"[Settings]\nSettingName,Value\n", "processed", {}},
        {"[RunValues]\nKey,Value\nA,B\n",
         "processed",
         {"error on line(s) [2], The header (key) is invalid in the Run Values section. Required headers are KeyName "
          "and Value."}},
        {"[RunValues]\n\nA,B\n",
         "discarded",
         {"error on line(s) [2], The header KeyName is missing from the RunValues section.",
          "error on line(s) [2], The header Value is missing from the RunValues section."}},
    };
    for (const auto& c : cases) {
        const SectionRead<RunValueMap> read = Processor().createRunValuesStruct(mapOf(c.text));
        EXPECT_EQ(read.status, c.status) << c.text;
        EXPECT_EQ(render(read.issues), c.issues) << c.text;
        // The second and third cases do contain the row A,B, so this proves that rows under a bad
        // header are not read.
        EXPECT_TRUE(read.records.empty()) << c.text;
    }
}

// Blank text means both lanes. Outer spaces are trimmed but inner ones are not, so "1 + 2" gives
// {0, 0}. A piece that is not a number becomes 0, order and duplicates are kept, and range is not
// checked here: -3 passes through.
TEST(LaneTextTest, LaneTextsReadAsSignedNumbersJoinedByPlus) {
    struct Case {
        const char* text;
        std::vector<int64_t> lanes;
    } cases[] = {{"", {1, 2}},    {"  ", {1, 2}},  {"2", {2}},        {"x", {0}},
                 {"1+2", {1, 2}}, {"2+1", {2, 1}}, {" 1+2 ", {1, 2}}, {"1 + 2", {0, 0}},
                 {"1+", {1, 0}},  {"1+1", {1, 1}}, {"-3", {-3}},      {"1,2", {0}}};
    for (const auto& c : cases) {
        EXPECT_EQ(calculateLanesFromString(c.text), c.lanes) << c.text;
    }
}

// The two read lengths differ so that a limit taken from the wrong read would show. The value 76
// reappears in the expected R2AdapterMinimumTrimmedLength message.
RunParameters params() {
    RunParameters p;
    p.R1Cycles = 151;
    p.R2Cycles = 76;
    return p;
}

// A blank lane applies a line to both lanes, and a later line overrides an earlier one for the
// lanes it names. For example, I1Mask is set for both lanes and then blanked for lane 2 only.
TEST(SettingsSectionTest, LinesApplyToTheirLanesByTheValueRules) {
    const ManifestMap map = mapOf("[Settings]\nSettingName,Value,Lane\n"
                                  "I2MismatchThreshold,0,1\nI2MismatchThreshold,2,1\n"
                                  "I1MismatchThreshold,5,2+1\n"
                                  "R1Adapter,ACGT+TTGG,\nR2Adapter,--ACGT--,2\nR2Adapter,-,1\n"
                                  "I1Mask,I1:Y8,\nI1Mask, ,2\n"
                                  "i1fastq,T,\nI2FastQ,,1\n"
                                  "AdapterTrimType, paired-END ,1\n"
                                  "R1AdapterMinimumStringency,9E-01,1\nR2AdapterMinimumStringency,0x1p-1,1\n"
                                  "R1AdapterMinimumOverlap,-4,2\n");
    const SectionRead<std::vector<LaneSettings>> read = Processor().createSettingsStruct(map, params());
    // The streamed message is evaluated only on failure, when the issue list has a first element
    // for front() to return.
    EXPECT_TRUE(read.issues.empty()) << render(read.issues).front();
    ASSERT_EQ(read.records.size(), 2u);
    const LaneSettings& one = read.records[0];
    const LaneSettings& two = read.records[1];
    EXPECT_EQ(one.I2MismatchThreshold, 2);
    EXPECT_EQ(one.I1MismatchThreshold, 5);
    EXPECT_EQ(two.I1MismatchThreshold, 5);
    EXPECT_EQ(*one.R1Adapter, (std::vector<std::string>{"ACGT", "TTGG"}));
    // Hyphens around the sequence are stripped, so --ACGT-- gives ACGT. A lone hyphen leaves an
    // adapter list that is present but empty, which is what the next check relies on.
    EXPECT_EQ(*two.R2Adapter, std::vector<std::string>{"ACGT"});
    EXPECT_TRUE(one.R2Adapter->empty());
    EXPECT_EQ(one.I1MaskManifest, "I1:Y8");
    EXPECT_EQ(two.I1MaskManifest, "");
    EXPECT_EQ(one.I1FastQ, true);
    // A blank I2FastQ leaves the setting unset without an issue, whereas a blank R1AdapterTrim is
    // an error in the next test.
    EXPECT_FALSE(one.I2FastQ.has_value());
    // The input is trimmed and matched without regard to case, then stored in the canonical
    // spelling.
    EXPECT_EQ(one.AdapterTrimType, "Paired-End");
    EXPECT_FALSE(two.AdapterTrimType.has_value());
    EXPECT_EQ(one.R1AdapterMinimumStringency, 0.9);
    // Hexadecimal floating-point text is accepted: 0x1p-1 is 1 times 2 to the power -1, or 0.5.
    EXPECT_EQ(one.R2AdapterMinimumStringency, 0.5);
    EXPECT_EQ(two.R1AdapterMinimumOverlap, -4);
    // Both threshold lines named lane 1 only, so lane 2 still holds its default of 1.
    EXPECT_EQ(two.I2MismatchThreshold, 1);
}

// The lane shown in a message can be the parsed number or the raw text: "1,2" and "1+" are
// reported as 0, but "1 2" is quoted as written. A bad value for lanes 1+2 is reported once, not
// once per lane. The stringency 1e999 is too large for a double and is rejected as out of range.
TEST(SettingsSectionTest, BadLinesRaiseTheirIssues) {
    struct Case {
        const char* lines;
        std::vector<std::string> issues;
    } cases[] = {
        {"I1MismatchThreshold,1,3\n", {"error on line(s) [3], The Lane (3) is invalid. Use Lane values 1, 2, or 1+2."}},
        {"I1MismatchThreshold,1,\"1,2\"\n",
         {"error on line(s) [3], The Lane (0) is invalid. Use Lane values 1, 2, or 1+2."}},
        {"I1MismatchThreshold,1,1 2\n",
         {"error on line(s) [3], The Lane (1 2) is invalid. Use Lane values 1, 2, or 1+2."}},
        {"I1MismatchThreshold,1,1+\n",
         {"error on line(s) [3], The Lane (0) is invalid. Use Lane values 1, 2, or 1+2."}},
        {"I1FastQ,maybe,1+2\n",
         {"error on line(s) [3], The value (maybe) is invalid for the I1FastQ Boolean setting. Valid values are 0, 1, "
          "false, true, f, or t."}},
        {"R1AdapterTrim,,\n",
         {"error on line(s) [3], The value () is invalid for the R1AdapterTrim Boolean setting. Valid values are 0, 1, "
          "false, true, f, or t."}},
        {"I1MismatchThreshold,one,\n",
         {"error on line(s) [3], The value (one) for I1MismatchThreshold is invalid. Use values 0, 1, or 2"}},
        {"Mystery,1,\n",
         {"error on line(s) [3], The setting (Mystery) is invalid for the Settings section. Valid parameters are "
          "I1MismatchThreshold, I2MismatchThreshold, R1Adapter, R2Adapter, I1Mask, I1Fastq, I2Mask, I2Fastq, UmiMask, "
          "UmiFastq, R1FastqMask, R2FastqMask, SpikeInAsUnassigned, R1AdapterTrim, R2AdapterTrim, R1AdapterNMask, "
          "R2AdapterNMask, R1AdapterMinimumTrimmedLength, R2AdapterMinimumTrimmedLength, R1AdapterMinimumStringency, "
          "R2AdapterMinimumStringency, R1AdapterMinimumOverlap, AdapterTrimType, and R2AdapterMinimumOverlap."}},
        {"AdapterTrimType,Paired End,2\n",
         {"error on line(s) [3], AdapterTrimType value (Paired End) for Lane 2 is not valid. Valid values are "
          "Paired-End or Single-End."}},
        {"R2AdapterMinimumTrimmedLength,ten,1\n",
         {"error on line(s) [3], The R2AdapterMinimumTrimmedLength (ten) for Lane 1 must be a value between 1 and the "
          "Read 2 length 76."}},
        {"R1AdapterMinimumStringency,1e999,1\n",
         {"error on line(s) [3], The R1AdapterMinimumStringency (1e999) for Lane 1 must be a value between 0 and 1."}},
    };
    for (const auto& c : cases) {
        const ManifestMap map = mapOf(std::string("[Settings]\nSettingName,Value,Lane\n") + c.lines);
        const SectionRead<std::vector<LaneSettings>> read = Processor().createSettingsStruct(map, params());
        EXPECT_EQ(render(read.issues), c.issues) << c.lines;
        // A bad line does not discard the section; only the issue list shows the problem.
        EXPECT_EQ(read.status, "processed");
    }
}

// Lanes are handled in list order and the first failure ends that line. The bad I1FastQ value
// therefore gives one issue and leaves the earlier true in both lanes, while 1+3 sets lane 1
// before failing on lane 3, making two issues in all.
TEST(SettingsSectionTest, ABadLaneValueStopsTheRestOfItsLaneList) {
    const ManifestMap map = mapOf("[Settings]\nSettingName,Value,Lane\nI1FastQ,true,\nI1FastQ,bad,1+2\n"
                                  "I2FastQ,true,1+3\n");
    const SectionRead<std::vector<LaneSettings>> read = Processor().createSettingsStruct(map, params());
    EXPECT_EQ(read.issues.size(), 2u);
    EXPECT_EQ(read.records[0].I1FastQ, true);
    EXPECT_EQ(read.records[1].I1FastQ, true);
    EXPECT_EQ(read.records[0].I2FastQ, true);
    EXPECT_FALSE(read.records[1].I2FastQ.has_value());
}

// Records for both lanes come back filled with defaults even when the section is absent or
// discarded, so callers can index them in either case.
TEST(SettingsSectionTest, HeaderProblemsDiscardTheSection) {
    struct Case {
        const char* text;
        const char* status;
        std::vector<std::string> issues;
    } cases[] = {
        {"[Samples]\nSampleName\n", "processed", {}},
        {"[Settings]\n\nI1Mask,I1:Y8\n",
         "discarded",
         {"error on line(s) [2], The header SettingName is missing from the Settings section.",
          "error on line(s) [2], The header Value is missing from the Settings section."}},
        {"[Settings]\nSetting,Value,Lane\n",
         "discarded",
         {"error on line(s) [2], The header (setting) is invalid in the Settings section. Valid headers are "
          "SettingName, Value, and Lane.",
          "error on line(s) [2], The header SettingName is missing from the Settings section."}},
    };
    for (const auto& c : cases) {
        const SectionRead<std::vector<LaneSettings>> read = Processor().createSettingsStruct(mapOf(c.text), params());
        EXPECT_EQ(read.status, c.status) << c.text;
        EXPECT_EQ(render(read.issues), c.issues) << c.text;
        // The checks below index element 1, so a wrong size must end the test here.
        ASSERT_EQ(read.records.size(), 2u);
        EXPECT_EQ(read.records[1].I1MismatchThreshold, 1);
        EXPECT_TRUE(read.records[1].R1Adapter.has_value());
    }
}

TEST(SamplesSectionTest, RowsMergeByNameAndExpandIndexAlternativesPerLane) {
    const ManifestMap map = mapOf("[Samples]\nSampleName,Index1,Index2,Lane,Project,ExternalId,Tube-A,Well#1\n"
                                  "S1,ACGT+TTGG,AACC,,,ext,Blue,w\n"
                                  "S2,acgt,AACC,1,,,,\n"
                                  "S3,AC GT,AACC,1,P3,,,\n"
                                  "S4,ACGT,,3,,,,\n"
                                  "S1,GGGG,CCCC,2,DefaultProject,other,blue,w\n"
                                  "S1,GGGG,CCCC,2,Proj,other2,Red,w\n"
                                  "S5,ACGT,AACC,1 2,,,,\n");
    // The builder is given a pointer to the map, so the map is declared first and outlives the
    // processor.
    const Processor processor{IssueBuilder(&map)};
    const SectionRead<std::vector<Sample>> read = processor.createSampleStruct(map);
    EXPECT_EQ(read.status, "processed");
    ASSERT_EQ(read.records.size(), 3u);
    const Sample& s1 = read.records[0];
    EXPECT_EQ(s1.SampleNumber, 1);
    EXPECT_EQ(s1.ExternalId, "ext");
    EXPECT_EQ(s1.Project, "DefaultProject");
    ASSERT_EQ(s1.Indexes.size(), 6u);
    EXPECT_EQ(formatSampleIndex(s1.Indexes[1]), "{1 TTGG AACC}");
    EXPECT_EQ(formatSampleIndex(s1.Indexes[2]), "{2 ACGT AACC}");
    EXPECT_EQ(formatSampleIndex(s1.Indexes[5]), "{2 GGGG CCCC}");
    EXPECT_EQ(s1.CustomMetadata.at("Tube-A"), "blue");
    // The header Well#1 is reported as invalid, yet its column is still stored.
    EXPECT_EQ(s1.CustomMetadata.at("Well#1"), "w");
    EXPECT_EQ(read.records[1].SampleName, "S3");
    EXPECT_TRUE(read.records[1].Indexes.empty());
    EXPECT_EQ(read.records[2].SampleName, "S4");
    // Numbers follow the kept records, so the dropped S2 does not use one up and S4 is 3.
    EXPECT_EQ(read.records[2].SampleNumber, 3);
    const std::string invalidIndex = "is invalid. Valid characters are A, T, C, and G and +.";
    EXPECT_EQ(render(read.issues),
              (std::vector<std::string>{
                  "error on line(s) [2], The header (Well#1) is not valid. Valid headers are: SampleName, Index1, "
                  "Index2, ExternalId, Project, or Custom [1\u201364 characters including alphanumeric, hyphens (-), "
                  "and underscores (_)].",
                  "error on line(s) [4], The Index String (acgt, AACC) " + invalidIndex,
                  "error on line(s) [5], The Index String (AC GT, AACC) " + invalidIndex,
                  "error on line(s) [6], The Lane (3) is invalid. Use Lane values 1, 2, or 1+2.",
                  "error on line(s) [3 7 8], ExternalId metadata does not match for S1 on lines ([3 7 8]). ExternalIds "
                  "for repeated sample names is case sensitive and must match exactly.",
                  "error on line(s) [3 7 8], Project does not match for S1 on lines ([3 7 8]). Project for repeated "
                  "sample names is case sensitive and must match exactly.",
                  "error on line(s) [3 7 8], Custom sample metadata does not match for S1 on lines ([3 7 8]). Custom "
                  "sample metadata for repeated sample names is case sensitive and must match exactly.",
                  "error on line(s) [9], The Lane (1 2) is invalid. Use Lane values 1, 2, or 1+2."}));
}

// With 65 alternatives in both index columns, one lane needs 65 x 65 = 4225 entries, already above
// 4096, and the blank lane doubles that. The whole line is refused, but the later S1 line still
// yields its single entry.
TEST(SamplesSectionTest, ALineMayNotAskForMoreIndexEntriesThanTheLimit) {
    std::vector<std::string> alternatives(65, "ACGT");
    std::string many;
    for (size_t i = 0; i < alternatives.size(); ++i) {
        // The plus sign goes only between items, so the text holds exactly 65 sequences.
        many += (i == 0 ? "" : "+") + alternatives[i];
    }
    const ManifestMap map =
        mapOf("[Samples]\nSampleName,Index1,Index2,Lane\nS1," + many + "," + many + ",\nS1,ACGT,,1\n");
    const SectionRead<std::vector<Sample>> read = Processor().createSampleStruct(map);
    EXPECT_EQ(render(read.issues),
              std::vector<std::string>{"error on line(s) [3], The line gives 2 lanes with 4225 index "
                                       "combinations each; at most 4096 index entries are allowed "
                                       "on one line."});
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].Indexes.size(), 1u);
}

TEST(SamplesSectionTest, HeaderProblemsDiscardTheSection) {
    const SectionRead<std::vector<Sample>> empty = Processor().createSampleStruct(mapOf("[Samples]\n\n"));
    EXPECT_EQ(empty.status, "discarded");
    EXPECT_EQ(render(empty.issues),
              std::vector<std::string>{
                  "error on line(s) [1], Required section headers is missing from the Samples section."});
    const SectionRead<std::vector<Sample>> noName = Processor().createSampleStruct(mapOf("[Samples]\nIndex1,Lane\n"));
    EXPECT_EQ(noName.status, "discarded");
    EXPECT_EQ(render(noName.issues), std::vector<std::string>{"error on line(s) [2], The header SampleName is missing "
                                                              "from the Samples section."});
}

} // namespace
