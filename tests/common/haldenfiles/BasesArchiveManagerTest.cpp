#include "common/haldenfiles/bases_archive_manager.h"

#include "common/haldenfiles/bases.h"
#include "common/utils/errors.h"
#include "tests/common/haldenfiles/run_file_builder.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using lumora::ArchiveEntry;
using lumora::BasesArchiveManager;
using lumora::InvalidFileError;
using lumora::MissingFileError;
using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

// Captures what the readers log through the process-wide default logger.
class CapturedLog {
public:
    CapturedLog() : previous(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
        auto logger = std::make_shared<spdlog::logger>("captured", sink);
        logger->set_pattern("[%l] %v");
        spdlog::set_default_logger(logger);
    }
    ~CapturedLog() { spdlog::set_default_logger(previous); }
    std::string text() const { return lines.str(); }

private:
    std::shared_ptr<spdlog::logger> previous;
    std::ostringstream lines;
};

fs::path spatialDir(const TempDir& run) {
    return run / BasesArchiveManager::SPATIAL_BASECALLS_DIR;
}

TEST(BasesArchiveManagerTest, OnlyArchivesNamedLikeTheRunsAreIndexed) {
    for (const auto& [name, indexed] : std::vector<std::pair<std::string, bool>>{{"A01_C001.zip", true},
                                                                                 {"AB12_C123.zip", true},
                                                                                 {"A1_C001.zip", false},
                                                                                 {"a01_C001.zip", false},
                                                                                 {"A01_C001.zip.part", false},
                                                                                 {"A01_C01.zip", false},
                                                                                 {"ABC01_C001.zip", false}}) {
        SCOPED_TRACE(name);
        TempDir run;
        writeFile(spatialDir(run) / name, ZipBuilder().add("TZ1/B_TZ1_C001.bases.gz", "x").build());
        EXPECT_EQ(BasesArchiveManager(run.path(), true, true).empty(), !indexed);
    }
    TempDir run;
    writeFile(run / "BaseCalls" / "R1_C001.zip", ZipBuilder().add("L1/R1_L1_C001.bases.gz", "x").build());
    EXPECT_EQ(BasesArchiveManager(run.path(), false, true).getArchiveEntry("L1", "R1", 1).size, 1u);
}

TEST(BasesArchiveManagerTest, LooksUpMembersByTheBaseCallFileName) {
    TempDir run;
    ZipBuilder zip;
    zip.add("TZ2/B_TZ2_C007.bases.gz", "payload");
    writeFile(spatialDir(run) / "A01_C007.zip", zip.build());
    const BasesArchiveManager manager(run.path(), true, true);

    const ArchiveEntry entry = manager.getArchiveEntry("T", "B", 7, "2");
    EXPECT_EQ(entry.archive, (spatialDir(run) / "A01_C007.zip").string());
    EXPECT_EQ(entry.offset, zip.dataOffsets[0]);
    EXPECT_EQ(entry.size, 7u);
    EXPECT_EQ(manager.getArchiveEntryFromFilename("B_TZ2_C007.bases.gz").offset, entry.offset);
    EXPECT_THAT([&] { manager.getArchiveEntry("T", "B", 8, "2"); },
                ThrowsMessage<MissingFileError>(
                    StrEq("The requested bases file does not exist in bases archive: B_TZ2_C008.bases.gz")));
}

TEST(BasesArchiveManagerTest, BaseCallsLoadStraightOutOfTheIndexedArchive) {
    TempDir run;
    const std::vector<uint8_t> codes = {3, 2, 1, 0, 0, 1, 2, 3};
    const std::vector<uint8_t> scores = {20, 21, 22, 23, 24, 25, 26, 27};
    ZipBuilder zip;
    zip.add("TZ1/B_TZ1_C001.bases.gz", gzip(basesFile({0, 0, 0, 0, 0, 0, 0, 0}, scores)));
    zip.add("TZ1/B_TZ1_C002.bases.gz", gzip(basesFile(codes, scores)));
    writeFile(spatialDir(run) / "A01_C002.zip", zip.build());
    const ArchiveEntry entry = BasesArchiveManager(run.path(), true, true).getArchiveEntry("T", "B", 2, "1");

    std::vector<uint8_t> calls(codes.size());
    std::vector<uint8_t> loaded(codes.size());
    lumora::Bases().load(entry.archive, calls.data(), loaded.data(), 1, 0, 1, false, entry.offset, entry.size,
                         codes.size());
    EXPECT_EQ(calls, codes);
    EXPECT_EQ(loaded, scores);
}

TEST(BasesArchiveManagerTest, InvalidArchiveIsSkippedWithAWarningOrStopsTheRun) {
    TempDir run;
    writeFile(spatialDir(run) / "A01_C001.zip", "");
    writeFile(spatialDir(run) / "A02_C001.zip", ZipBuilder().add("TZ1/B_TZ1_C001.bases.gz", "x").build());
    const std::string logged = "Unable to stat bases archive " + (spatialDir(run) / "A01_C001.zip").string() +
                               ". Missing central directory in archive ";
    {
        CapturedLog log;
        const BasesArchiveManager manager(run.path(), true, false);
        EXPECT_EQ(manager.getArchiveEntry("T", "B", 1, "1").size, 1u);
        EXPECT_THAT(log.text(), HasSubstr("[warning] " + logged));
    }
    {
        CapturedLog log;
        EXPECT_THAT([&] { BasesArchiveManager(run.path(), true, true); },
                    ThrowsMessage<InvalidFileError>(StrEq("Missing central directory in archive ")));
        EXPECT_THAT(log.text(), HasSubstr("[error] " + logged));
    }
}

TEST(BasesArchiveManagerTest, StatsOfADirectoryFillTheSharedMapsFirstArchiveWins) {
    TempDir dir;
    ZipBuilder first;
    first.add("TZ1/B_TZ1_C001.bases.gz", "aaaa");
    first.add("TZ2/B_TZ2_C001.bases.gz", "bb");
    writeFile(dir / "A01_C001.zip", first.build());
    ZipBuilder second;
    second.add("TZ3/B_TZ3_C001.bases.gz", "c");
    second.add("TZ1/B_TZ1_C001.bases.gz", "other size");
    writeFile(dir / "A1_C001.zip", second.build());
    writeFile(dir / "notes.txt", "not an archive");

    auto offsets = std::make_shared<std::map<std::string, uint64_t>>();
    auto sizes = std::make_shared<std::map<std::string, uint64_t>>();
    auto archives = std::make_shared<std::map<std::string, std::string>>();
    lumora::getBaseCallsArchiveStats(dir.path(), offsets, sizes, archives, true,
                                     std::regex(R"([A-Z]{1,2}[0-9]{1,2}_C[0-9]{3}\.zip)"));
    ASSERT_EQ(offsets->size(), 3u);
    EXPECT_EQ(archives->at("B_TZ3_C001.bases.gz"), "A1_C001.zip");
    EXPECT_EQ(sizes->at("B_TZ3_C001.bases.gz"), 1u);
    // Whichever archive the listing met first keeps the shared member, with
    // its own offset and size.
    const std::string& owner = archives->at("B_TZ1_C001.bases.gz");
    const bool fromFirst = owner == "A01_C001.zip";
    EXPECT_EQ(sizes->at("B_TZ1_C001.bases.gz"), fromFirst ? 4u : 10u);
    EXPECT_EQ(offsets->at("B_TZ1_C001.bases.gz"), fromFirst ? first.dataOffsets[0] : second.dataOffsets[1]);

    const auto before = *offsets;
    lumora::getBaseCallsArchiveStats(dir / "absent", offsets, sizes, archives, true, std::regex(".*"));
    EXPECT_EQ(*offsets, before);
}

} // namespace
} // namespace quillon::test
