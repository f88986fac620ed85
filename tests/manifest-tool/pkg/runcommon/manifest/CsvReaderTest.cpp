#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/manifest/csv_reader.h"
#include "manifest-tool/pkg/runcommon/manifest/parser.h"
#include "tests/support/test_support.h"

using namespace kestrel::runcommon;

namespace {

std::vector<std::string> padded(std::vector<std::string> fields) {
    fields.resize(fields.size() + ROW_PADDING_FIELDS);
    return fields;
}

// Every read until the end: rows, or "ERROR:<text>" for a failure.
std::vector<std::vector<std::string>> readAll(CsvReader& reader) {
    std::vector<std::vector<std::string>> rows;
    EXPECT_FALSE(reader.Open());
    std::vector<std::string> fields;
    kestrel::errors::Error error;
    while (true) {
        const ReadStatus status = reader.Read(fields, error);
        if (status == ReadStatus::EndOfInput) {
            break;
        }
        if (status == ReadStatus::Failure) {
            rows.push_back({"ERROR:" + error.message});
            break;
        }
        rows.push_back(fields);
    }
    reader.Close();
    return rows;
}

} // namespace

TEST(CsvReaderTest, InMemoryLines) {
    auto reader = NewBinaryReader("a,b\r\nc");
    EXPECT_EQ(readAll(*reader), (std::vector<std::vector<std::string>>{padded({"a", "b"}), padded({"c"})}));

    auto trailing = NewBinaryReader("a,b\r\nc\n");
    EXPECT_EQ(readAll(*trailing), (std::vector<std::vector<std::string>>{padded({"a", "b"}), padded({"c"}), {""}}));

    // Not trimmed before the comment test: a data row for the in-memory reader.
    auto indented = NewBinaryReader("  #x, y ");
    EXPECT_EQ(readAll(*indented), (std::vector<std::vector<std::string>>{padded({"#x", "y"})}));
}

TEST(CsvReaderTest, FileLinesAreTrimmedFirst) {
    quillon::test::TempDir dir;
    quillon::test::writeFile(dir / "m.csv", "  # comment\r\n\n \"q,1\" , x \nlast");
    auto reader = NewFileReader((dir / "m.csv").string());
    EXPECT_EQ(readAll(*reader),
              (std::vector<std::vector<std::string>>{{""}, {""}, padded({"q,1", "x"}), padded({"last"})}));
}

TEST(CsvReaderTest, FileExtensionAndTooLongLine) {
    quillon::test::TempDir dir;
    const struct {
        std::string name;
        std::string message;
    } refused[] = {{"m.CSV", "file extencion not suported (.CSV) (only .csv)"},
                   {"dir.csv/manifest", "file extencion not suported () (only .csv)"}};
    for (const auto& c : refused) {
        auto reader = NewFileReader((dir / c.name).string());
        const auto error = reader->Open();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
    }

    // The longest accepted line, then one byte more: an error, not a silent end.
    const std::string longest(MAX_FILE_LINE_BYTES, 'x');
    quillon::test::writeFile(dir / "long.csv", "a\n" + longest + "\n" + longest + "y\nb\n");
    auto reader = NewFileReader((dir / "long.csv").string());
    const auto rows = readAll(*reader);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], longest);
    EXPECT_EQ(rows[2][0], "ERROR:line 3 of " + (dir / "long.csv").string() + " is longer than 65535 bytes");
}

TEST(CsvReaderTest, ParseLine) {
    const struct {
        std::string line;
        std::vector<std::string> fields;
        std::string error;
    } cases[] = {
        {"\"A1\"   , \"in ner\" ,x", {"A1", "in ner", "x"}, ""},
        {"a,\"b\"\"c\",", {"a", "b\"c", ""}, ""},
        {"  a,  b", {"a", "b"}, ""},
        {"\"A1\" x",
         {},
         "Could not parse line:\n\"A1\" x\n: parse error on line 1, column 4: extraneous or missing \" "
         "in quoted-field"},
        {"ab\"c", {}, "Could not parse line:\nab\"c\n: parse error on line 1, column 3: bare \" in non-quoted-field"},
        {"a,\"open",
         {},
         "Could not parse line:\na,\"open\n: parse error on line 1, column 8: extraneous or missing \" "
         "in quoted-field"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> fields;
        kestrel::errors::Error error;
        const bool ok = parseLine(c.line, fields, error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.line << ": " << error.message;
            EXPECT_EQ(fields, c.fields) << c.line;
        } else {
            EXPECT_FALSE(ok) << c.line;
            EXPECT_EQ(error.message, c.error);
        }
    }
}

TEST(CsvReaderTest, RemoveTrailingSpacesAfterQuoteFields) {
    EXPECT_EQ(RemoveTrailingSpacesAfterQuoteFields("\"a b\"  ,\"c\"\" \" ,d"), "\"a b\",\"c\"\" \",d");
    EXPECT_EQ(RemoveTrailingSpacesAfterQuoteFields("\"a\" x"), "\"a\" x") << "no quote-blank-comma: unchanged";
    EXPECT_EQ(RemoveTrailingSpacesAfterQuoteFields("\"a\" ,\xff"), "\"a\",\xef\xbf\xbd");
}

TEST(CsvReaderTest, HeaderMap) {
    const HeaderMapResult gap = HeaderMap({"WellLocation", "", "WellLabel", "", ""}, 4);
    ASSERT_FALSE(gap.error);
    EXPECT_EQ(gap.gapColumn, 2);
    EXPECT_EQ(gap.header.LineNum, 4);
    EXPECT_EQ(gap.header.Headers, (std::map<std::string, int64_t>{{"welllocation", 0}, {"welllabel", 2}}));
    EXPECT_EQ(gap.header.HeadersOriginal, (std::map<std::string, int64_t>{{"WellLocation", 0}, {"WellLabel", 2}}));

    const HeaderMapResult duplicate = HeaderMap({"WellLocation", "wellLocation"}, 1);
    ASSERT_TRUE(duplicate.error);
    EXPECT_EQ(duplicate.error->message, "Duplicate header (wellLocation) detected. Duplicate headers are not allowed.");
}
