/*
 * Tests the export of a manifest to CSV, from the quoting of a single field up to the full text.
 * Manifests are decoded from JSON, so the values take the same types as in real input. The pieces
 * are then checked in turn: run values as text, wells as rows, and finally both sections joined
 * and encoded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/spatial/manifest/export_csv.h"

namespace {

using namespace kestrel::spatial::manifest;

// Needs well-formed JSON, as the document is dereferenced straight after the check. The checks are
// EXPECT ones because the ASSERT forms work just in functions that return void.
Manifest manifestFromJson(const std::string& text) {
    kestrel::json::SyntaxError error;
    const auto document = kestrel::json::parse(text, error);
    EXPECT_TRUE(document) << error.message;
    Manifest manifest;
    kestrel::json::Decoder decoder;
    decodeManifest(*document, manifest, decoder);
    EXPECT_FALSE(decoder.failed());
    return manifest;
}

TEST(ExportCsvTest, FieldsAreQuotedOnlyWhereNeeded) {
    // Quotes are needed for commas, quotes, line breaks and leading white space, including the
    // two-byte no-break space. Trailing blanks stay bare. A backslash and dot are quoted when they
    // are the whole field, but not when more text follows.
    const struct {
        std::string field;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" lead", "\" lead\""},
        {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
        {"trail ", "trail "},
        {"\\.", "\"\\.\""},
        {"\\.x", "\\.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // The second column marks where the field ends, which makes a trailing blank or an empty
        // field visible in the comparison.
        EXPECT_EQ(encodeCsvRows({{c.field, "x"}}), c.written + ",x\n");
    }
}

TEST(ExportCsvTest, RunValuesInTheirDefaultTextForm) {
    // JSON numbers are held as floating point, so 1234567 comes out as 1.234567e+06. Lists are
    // written in brackets without quotes or commas, null becomes <nil>, and the keys of a nested
    // map are sorted, so a precedes k.
    const Manifest manifest =
        manifestFromJson(R"({"RunValues": {"ExternalId": "xyz", "Tags": ["a", "b"], "Count": 1234567, "Ratio": 0.5,)"
                         R"( "Flag": true, "None": null, "Nested": [1, [2, "x"], {"k": null, "a": 1e-7}]}})");
    EXPECT_EQ(recreateRunValues(&manifest), (std::map<std::string, std::string>{
                                                {"Count", "1.234567e+06"},
                                                {"ExternalId", "xyz"},
                                                {"Flag", "true"},
                                                {"Nested", "[1 [2 x] map[a:1e-07 k:<nil>]]"},
                                                {"None", "<nil>"},
                                                {"Ratio", "0.5"},
                                                {"Tags", "[a b]"},
                                            }));
    EXPECT_TRUE(recreateRunValues(nullptr).empty());
    const Manifest noRunValues;
    EXPECT_TRUE(recreateRunValues(&noRunValues).empty());
}

TEST(ExportCsvTest, WellsWithTheUnionOfTheirMetadataKeys) {
    const Manifest manifest = manifestFromJson(
        R"({"Wells": [{"WellLocation": "A1", "WellLabel": "L", "CellType": ["HELA", "PC3"], "CellDiameter": 25.5,)"
        R"( "CustomMetadata": {"b": "1"}}, {"WellLocation": "A2", "CellDiameter": null,)"
        R"( "CustomMetadata": {"a": "2"}}]})");
    const RecreatedWells wells = recreateWells(manifest);
    // The keys of all wells are merged and sorted, so a comes first although b is met first. A
    // well without a key gets an empty cell: A1 has no a, A2 no b.
    EXPECT_EQ(wells.customKeys, (std::vector<std::string>{"a", "b"}));
    // The diameter is written with two significant digits, so 25.5 becomes 2.6e+01, and null gives
    // an empty cell.
    EXPECT_EQ(wells.rows, (std::vector<std::vector<std::string>>{{"A1", "L", "HELA+PC3", "2.6e+01", "", "1"},
                                                                 {"A2", "", "", "", "2", ""}}));
    EXPECT_TRUE(recreateWells(Manifest{}).rows.empty());

    const ExportResult exported = ExportAsCsv(manifest);
    EXPECT_FALSE(exported.issue);
    // Rows are padded to the widest one: four fixed columns and two custom keys make six, hence
    // five commas on the section lines. The run values section keeps its headings even when it has
    // no entries.
    EXPECT_EQ(encodeCsvRows(exportRows(exported.csv)), "[RunValues],,,,,\n"
                                                       "KeyName,Value,,,,\n"
                                                       "[Samples],,,,,\n"
                                                       "WellLocation,WellLabel,CellType,CellDiameter,a,b\n"
                                                       "A1,L,HELA+PC3,2.6e+01,,1\n"
                                                       "A2,,,,2,\n");
}

} // namespace
