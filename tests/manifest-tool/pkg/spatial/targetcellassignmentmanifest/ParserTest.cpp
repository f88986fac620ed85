#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/manifest.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/parser.h"

namespace {

using namespace kestrel::spatial::targetcellassignmentmanifest;
using Strings = std::vector<std::string>;

struct Parsed {
    std::string json;  // indented manifest, empty on failure
    std::string error; // empty on success
    Strings issues;
    std::string printed;
};

Parsed parse(const std::string& csv) {
    Parser parser(std::make_shared<Manifest>());
    testing::internal::CaptureStdout();
    const ParseResult result = parser.ParseFromBytes(csv);
    Parsed parsed;
    parsed.printed = testing::internal::GetCapturedStdout();
    parsed.json = ToJsonIndented(result.manifest.get());
    parsed.error = result.error ? result.error->message : "";
    parsed.issues = parser.Issues;
    return parsed;
}

const std::string TARGETS = "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,Sequence\n";

TEST(ParserTest, FullManifestToJson) {
    const std::string csv = "\xEF\xBB\xBF[Settings]\r\n"
                            "Version,1.1.0\r\n"
                            "# a comment, with a comma\r\n"
                            "\r\n"
                            "[target   information]\r\n"
                            "TargetSiteName, TargetName ,Gene,ControlType,Sequence,Note\r\n"
                            "Site2,g1,GENE1,targetingcontrol,ACGT,\"first, \"\"quoted\"\"\"\r\n"
                            "site2,g2,,,TTTT\r\n"
                            "Site1,h1,GENE2,NontargetingControl,AAAA,\"two lines\"\r\n"
                            "// another comment\r\n"
                            "[TARGET SITE SETTINGS]\r\n"
                            "Value,SettingName,TargetSiteName\r\n"
                            "Site1,targetmask,Y*\r\n"
                            "Site1,FastqMask,y2n2\r\n"
                            "Site1,TopAssigned,3\r\n"
                            "Site1,Foo,\"Bar\r\n  Baz \"\r\n"
                            "site2,TargetMask,N*\r\n";
    const Parsed parsed = parse(csv);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.issues, Strings{});
    EXPECT_EQ(parsed.printed, "");
    EXPECT_EQ(parsed.json, R"~({
    "Version": "1.1.0",
    "TargetSites": [
        {
            "Name": "Site1",
            "Targets": [
                {
                    "Name": "h1",
                    "Gene": "GENE2",
                    "ControlType": "NontargetingControl",
                    "Sequence": "AAAA",
                    "CustomMetadata": {
                        "Note": "two lines"
                    }
                }
            ],
            "Settings": {
                "FastqMask": "y2n2",
                "Foo": "Bar\n  Baz",
                "TargetMask": "Y*"
            }
        },
        {
            "Name": "Site2",
            "Targets": [
                {
                    "Name": "g1",
                    "Gene": "GENE1",
                    "ControlType": "TargetingControl",
                    "Sequence": "ACGT",
                    "CustomMetadata": {
                        "Note": "first, \"quoted\""
                    }
                },
                {
                    "Name": "g2",
                    "Gene": "",
                    "ControlType": "",
                    "Sequence": "TTTT",
                    "CustomMetadata": {}
                }
            ],
            "Settings": {
                "TargetMask": ""
            }
        }
    ]
})~");
}

struct FailureCase {
    const char* name;
    std::string csv;
    std::string error;
    Strings issues;
};

TEST(ParserTest, StructuralFaultsEndTheParse) {
    const std::vector<FailureCase> cases = {
        {"no section", "TargetSiteName,TargetName\n", "Line 1 manifest must start with a section header", {}},
        {"duplicate section", "[SETTINGS]\n[settings]\n", "Line 2 Duplicate section [settings] found", {}},
        {"lower-case required column",
         "[TARGET INFORMATION]\ntargetsitename,TargetName,Gene,Sequence\n",
         "Missing required field TargetSiteName in section TARGET INFORMATION",
         {}},
        {"duplicate header",
         "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,Sequence,targetsitename\n",
         "Duplicate header 'targetsitename' found. Header fields must be unique",
         {}},
        {"empty header",
         "[TARGET INFORMATION]\nTargetSiteName,,TargetName,Gene,Sequence\n",
         "Empty header is not allowed",
         {}},
        {"bad custom header",
         "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,Sequence,My Note\n",
         "Header field 'My Note' must be between 1 and 64 alphanumeric, dash and underscore characters",
         {}},
        {"settings header",
         "[TARGET SITE SETTINGS]\nTargetSiteName,Setting,Value\n",
         "Missing required field SettingName in section TARGET SITE SETTINGS",
         {}},
        {"bare quote",
         TARGETS + "S1,T1,G,AC\"GT\n",
         "Line 3 Error reading record:: parse error on line 3, column 11: bare \" in non-quoted-field",
         {}},
        {"unterminated quote",
         TARGETS + "S1,T1,G,\"ACGT\n\n",
         "Line 3 Error reading record:: record on line 3; parse error on line 4, column 1: extraneous or missing \" "
         "in quoted-field",
         {}},
        {"comment with a stray quote",
         "[SETTINGS]\n# it's \"odd\n",
         "Line 2 Error reading record:: parse error on line 2, column 8: bare \" in non-quoted-field",
         {}},
        {"long line",
         "[SETTINGS]\n" + std::string(2049, 'a') + "\n",
         "Line 2 too long. Maximum allowed characters is 2048 characters",
         {}},
        {"invalid UTF-8", "[SETTINGS]\n\n1,\xC3\x28\n", "Line 3 has invalid UTF-8", {}},
        {"issues before a structural fault",
         TARGETS + "S1,T1,G,acgt\n[TARGET INFORMATION]\n",
         "Line 4 Duplicate section [TARGET INFORMATION] found",
         {"Target Sequence field 'acgt' must be between 1 and 36 characters"}},
    };
    for (const FailureCase& c : cases) {
        const Parsed parsed = parse(c.csv);
        EXPECT_EQ(parsed.error, c.error) << c.name;
        EXPECT_EQ(parsed.issues, c.issues) << c.name;
        EXPECT_EQ(parsed.json, "") << c.name;
    }
    // A line of exactly 2048 bytes is fine as far as length goes.
    EXPECT_EQ(parse("[SETTINGS]\n1," + std::string(2046, 'v') + "\n" + TARGETS + "S,T,G,A\n").error, "");
    EXPECT_NE(parse("[SETTINGS]\n" + std::string(70000, 'a')).error.find("Line 2 is longer than"), std::string::npos);
}

TEST(ParserTest, RowIssuesAreCollectedThenFailTheParse) {
    const std::vector<FailureCase> cases = {
        {"empty",
         "",
         "Manifest parsing failed with 1 issues. See parser issues",
         {"Line 1 At least 1 target site must be defined"}},
        {"settings fields",
         "[SETTINGS]\nVersion\n" + TARGETS + "S1,T1,,ACGT\n",
         "Manifest parsing failed with 1 issues. See parser issues",
         {"Line 2 Invalid Settings record must have at least 2 fields"}},
        {"target rows",
         "[TARGET INFORMATION]\nTargetSiteName,TargetName,Gene,ControlType,Sequence,Extra\n"
         ",T0,,,ACGT\n"
         "S1,T1,G1,positive,ACGT,bad<text>\n"
         "S1,,G1\n"
         "S1,t1,,,ACGTA\n"
         "S1,T3,bad gene,,ACGG\n",
         "Manifest parsing failed with 5 issues. See parser issues",
         {"TargetSite '' must be between 1 and 64 alphanumeric, dash and underscore characters",
          "Line 4 Invalid ControlType field 'positive'. Valid control types are NontargetingControl and "
          "TargetingControl",
          "TargetSite:CustomMetadata:Extra 'bad<text>' must be between 1 and 255 text characters",
          "Line 5 Invalid TargetSite record must have TargetSite, TargetName and Sequence defined",
          "Gene 'bad gene' must be between 0 and 64 alphanumeric, dash and underscore characters"}},
    };
    for (const FailureCase& c : cases) {
        const Parsed parsed = parse(c.csv);
        EXPECT_EQ(parsed.error, c.error) << c.name;
        EXPECT_EQ(parsed.issues, c.issues) << c.name;
        EXPECT_EQ(parsed.json, "") << c.name;
    }
    EXPECT_EQ(parse(cases[2].csv).printed,
              "Line 3 Issues parsing group: [TargetSite '' must be between 1 and 64 alphanumeric, dash and underscore "
              "characters]\n"
              "Line 4 Issues parsing group: [Line 4 Invalid ControlType field 'positive'. Valid control types are "
              "NontargetingControl and TargetingControl TargetSite:CustomMetadata:Extra 'bad<text>' must be between 1 "
              "and 255 text characters]\n"
              "Line 5 Issues parsing group: [Line 5 Invalid TargetSite record must have TargetSite, TargetName and "
              "Sequence defined]\n"
              "TargetName T3 on line 7 is invalid\n"
              "Line 7 Issues parsing group: [Gene 'bad gene' must be between 0 and 64 alphanumeric, dash and "
              "underscore characters]\n");
}

TEST(ParserTest, SiteLimitAndSettingsRows) {
    std::string csv = TARGETS;
    for (const char* site : {"A", "B", "C", "D", "E", "F", "a"}) {
        csv += std::string(site) + ",T" + site + ",,ACGT\n";
    }
    csv += "F,T2,,ACGT\n";
    csv += "[TARGET SITE SETTINGS]\nTargetSiteName,SettingName,Value\n"
           "A,TopAssigned,0\n"
           "A,TargetMask,*Y\n"
           "A,FastqMask\n"
           "bad site,Foo,Bar\n";
    const Parsed parsed = parse(csv);
    EXPECT_EQ(parsed.error, "Manifest parsing failed with 6 issues. See parser issues");
    EXPECT_EQ(parsed.issues,
              (Strings{"Line 8 Too many target sites defined. Only 5 sites are allowed",
                       "Line 10 Too many target sites defined. Only 5 sites are allowed",
                       "TargetSiteSetting Value field '0' must be a valid positive integer",
                       "TargetSiteSetting Value field '*Y' must be a valid mask. A setting for TargetMask: wildcard "
                       "cannot be the first character in the mask",
                       "Line 15 Invalid TargetSiteSetting record must have at least 3 fields",
                       "TARGET INFORMATION:TargetSiteName 'bad site' must be between 1 and 64 alphanumeric, dash and "
                       "underscore characters"}));
    EXPECT_NE(parsed.printed.find("Setting A on line 13 has is invalid\n"), std::string::npos) << parsed.printed;
}

TEST(ParserTest, SiteSpellingDecidesWhichSettingsApply) {
    const Parsed parsed = parse(TARGETS + "Site1,T1,,ACGT\nsite1,T2,,ACGA\n"
                                          "[TARGET SITE SETTINGS]\nTargetSiteName,SettingName,Value\n"
                                          "site1,TargetMask,Y4\n");
    EXPECT_EQ(parsed.error, "");
    EXPECT_NE(parsed.json.find("\"Name\": \"Site1\""), std::string::npos);
    EXPECT_NE(parsed.json.find("\"Settings\": {\n                \"TargetMask\": \"\"\n            }"),
              std::string::npos)
        << parsed.json;
}

TEST(ParserTest, RecordChecks) {
    Target target{"T1", "", "", "acgt", std::nullopt};
    EXPECT_EQ(Validate(&target), Strings{"Target Sequence field 'acgt' must be between 1 and 36 characters"});
    target.Sequence = std::string(37, 'A');
    EXPECT_EQ(Validate(&target).size(), 1U);
    EXPECT_EQ(Validate(static_cast<const Target*>(nullptr)),
              Strings{"Manifest validation failed because of empty list of Targets"});

    TargetSite site;
    site.Name = "S1";
    site.Targets =
        std::vector<std::shared_ptr<Target>>{std::make_shared<Target>(Target{"T1", "", "", "AAA", std::nullopt}),
                                             std::make_shared<Target>(Target{"t1", "", "", "AAAA", std::nullopt}),
                                             std::make_shared<Target>(Target{"T3", "", "", "AAA", std::nullopt})};
    site.Settings = SettingsMap{{"TargetMask", "Q"}, {"FastqMask", "Y*Y*"}};
    EXPECT_EQ(
        Validate(&site),
        (Strings{"TargetSite 'S1' target name 't1' contains duplicate Target 't1'",
                 "TargetSite 'S1' target name 'T3' contains duplicate Target pacer Sequence 'AAA'",
                 "Setting Value field 'Q' must be a valid mask. S1 setting for TargetMask has invalid mask: Q",
                 "Setting Value field 'Y*Y*' must be a valid mask. S1 setting for FastqMask: mask must contain at "
                 "most one * (wildcard) character",
                 "TargetSite 'S1' target 't1' has a different sequence length (4) than the first target (3)",
                 "TargetSiteSetting Value field 'Q' must be a valid mask. TargetMask has invalid mask: Q"}));

    Manifest manifest;
    EXPECT_EQ(Validate(&manifest), Strings{"Manifest validation failed because of empty list of target sites"});
    manifest.TargetSites.emplace();
    for (int i = 0; i < 6; ++i) {
        manifest.TargetSites->push_back(nullptr);
    }
    const Strings messages = Validate(&manifest);
    ASSERT_EQ(messages.size(), 7U);
    EXPECT_EQ(messages[0], "Manifest can only contain 5 target sites. Found 6");
    EXPECT_EQ(messages[1], "Manifest validation failed because of undefined target site name");
    EXPECT_EQ(ToSettingType("fastqmask"), SettingType::FastqMask);
    EXPECT_EQ(ToSettingType("Other"), SettingType::Custom);
    EXPECT_EQ(toString(static_cast<SectionType>(9)), "Unknown");
    EXPECT_EQ(ToJson(&manifest), R"({"Version":"1.0.0","TargetSites":[null,null,null,null,null,null]})");
}

} // namespace
