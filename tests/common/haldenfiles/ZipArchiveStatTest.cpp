#include "common/haldenfiles/zip_archive_stat.h"

#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::InvalidFileError;
using lumora::ZipArchiveStat;
using testing::StrEq;
using testing::ThrowsMessage;

ZipArchiveStat statBytes(const TempDir& dir, const std::string& bytes) {
    writeFile(dir / "A01_C001.zip", bytes);
    return ZipArchiveStat((dir / "A01_C001.zip").string());
}

TEST(ZipArchiveStatTest, IndexesStoredMembersByLastPathComponentAtTheirDataOffset) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("TZ2/B_TZ2_C007.bases.gz", "first member");
    zip.add({"TZ2/B_TZ2_C008.bases.gz", "second", 0, 0, std::nullopt, "extra field"});
    zip.add("TZ2/", "");
    const std::string archive = zip.comment("ten bytes!").build();
    const ZipArchiveStat stat = statBytes(dir, archive);

    ASSERT_EQ(stat.filename2DataOffset.size(), 2u); // the directory record is skipped
    EXPECT_EQ(stat.filename2DataOffset.at("B_TZ2_C007.bases.gz"), zip.dataOffsets[0]);
    EXPECT_EQ(stat.filename2DataOffset.at("B_TZ2_C008.bases.gz"), zip.dataOffsets[1]);
    EXPECT_EQ(stat.filename2DataSize.at("B_TZ2_C007.bases.gz"), 12u);
    EXPECT_EQ(archive.substr(zip.dataOffsets[1], 6), "second");
}

TEST(ZipArchiveStatTest, ArchiveTailReadsLikeTheWholeArchive) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("B_TZ1_C001.bases.gz", std::string(5000, 'x'));
    zip.add("B_TZ2_C001.bases.gz", std::string(300, 'y'));
    const std::string archive = zip.build();
    const ZipArchiveStat whole = statBytes(dir, archive);
    const ZipArchiveStat tail = statBytes(dir, archive.substr(5100));
    EXPECT_EQ(tail.filename2DataOffset, whole.filename2DataOffset);
    EXPECT_EQ(tail.filename2DataSize, whole.filename2DataSize);
}

TEST(ZipArchiveStatTest, LaterRecordOfTheSameNameWins) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("a/m.bases.gz", "1");
    zip.add("b/m.bases.gz", "22");
    const ZipArchiveStat stat = statBytes(dir, zip.build());
    EXPECT_EQ(stat.filename2DataOffset.at("m.bases.gz"), zip.dataOffsets[1]);
    EXPECT_EQ(stat.filename2DataSize.at("m.bases.gz"), 2u);
}

struct ArchiveCase {
    const char* label;
    std::string bytes;
    std::string message;
};

TEST(ZipArchiveStatTest, InvalidArchivesGiveTheirMessages) {
    const auto oneMember = [](ZipBuilder::Member member) { return ZipBuilder().add(std::move(member)).build(); };
    const std::string valid = ZipBuilder().add("m.bases.gz", "data").build();
    const size_t endRecord = valid.size() - 22;
    const size_t central = endRecord - (46 + 10);
    std::string split = valid;
    split[endRecord + 8] = 2;
    std::string badSignature = valid;
    badSignature[central] = 'X';
    std::string directoryTooLarge = valid;
    putLE32(directoryTooLarge, endRecord + 12, 100000);
    std::string recordsPastDirectory = valid;
    recordsPastDirectory[endRecord + 8] = 3;
    recordsPastDirectory[endRecord + 10] = 3;
    std::string nameTooLong = valid;
    nameTooLong[central + 28] = '\xFF';
    nameTooLong[central + 29] = '\xFF';
    // A signature further back than the longest possible comment is not searched for.
    const std::string farComment = valid + std::string(65536, 'c');

    const std::vector<ArchiveCase> cases = {
        {"empty", "", "Missing central directory in archive "},
        {"shorter than an end record", std::string(21, '\0'), "Missing central directory in archive "},
        {"no end record", std::string(1000, 'z'), "Missing central directory in archive "},
        {"end record beyond comment range", farComment, "Missing central directory in archive "},
        {"split", split, "Zipfile split between disks not supported."},
        {"bad record signature", badSignature, "Unable to find central directory header entry."},
        {"directory larger than file", directoryTooLarge, "Unable to parse central directory."},
        {"records past the directory", recordsPastDirectory, "Unable to find central directory header entry."},
        {"data descriptor", oneMember({"m.bases.gz", "data", 8}),
         "Nonzero general purpose bit flag in zip archive unsupported"},
        {"UTF-8 flag", oneMember({"m.bases.gz", "data", 2048}),
         "Nonzero general purpose bit flag in zip archive unsupported"},
        {"deflated", oneMember({"m.bases.gz", "data", 0, 8, 3}),
         "Basecalls file found in archive with nonzero compression"},
        {"name past the end", nameTooLong, "Unable to parse filename from central directory."},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        EXPECT_THAT([&] { statBytes(dir, c.bytes); }, ThrowsMessage<InvalidFileError>(StrEq(c.message)));
    }
}

TEST(ZipArchiveStatTest, EndRecordIsFoundBehindTheLongestComment) {
    TempDir dir;
    ZipBuilder zip;
    zip.add("m.bases.gz", "data");
    const std::string archive = zip.build();
    EXPECT_EQ(statBytes(dir, archive + std::string(65535, 'c')).filename2DataOffset.at("m.bases.gz"),
              zip.dataOffsets[0]);
    // A ten-byte comment: the end record lies 32 bytes before the end.
    EXPECT_EQ(statBytes(dir, zip.comment("0123456789").build()).filename2DataSize.at("m.bases.gz"), 4u);
}

TEST(ZipArchiveStatTest, AcceptsMembersWhoseSizesAgreeWhateverTheMethod) {
    TempDir dir;
    const ZipArchiveStat stat = statBytes(dir, ZipBuilder().add({"m.bases.gz", "data", 0, 8}).build());
    EXPECT_EQ(stat.filename2DataSize.at("m.bases.gz"), 4u);
}

TEST(ZipArchiveStatTest, RejectsArchivesWrittenByAGeneralZipTool) {
    TempDir dir;
    const fs::path deflated = dir / "deflated.zip";
    const CommandOutput made = runPython("import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                         "    z.writestr('TZ1/B_TZ1_C001.bases.gz', b'a' * 1000)\n",
                                         {deflated.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_THAT([&] { ZipArchiveStat stat(deflated.string()); },
                ThrowsMessage<InvalidFileError>(StrEq("Basecalls file found in archive with nonzero compression")));
}

TEST(ZipArchiveStatTest, DirectoryIsNotAnArchive) {
    TempDir dir;
    fs::create_directories(dir / "A01_C001.zip");
    EXPECT_THAT([&] { ZipArchiveStat stat((dir / "A01_C001.zip").string()); },
                ThrowsMessage<InvalidFileError>(StrEq("Missing central directory in archive ")));
}

} // namespace
} // namespace quillon::test
