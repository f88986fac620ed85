/*
 * Checks how progress updates are cut down before they are logged. ReduceLoggingPayload looks at
 * which alternative the AnalysisProgressDetails variant holds and returns an empty optional when
 * there is nothing bulky to drop, otherwise a copy with images replaced by a short text or long
 * lists emptied. Each test fills one alternative, takes the copy and reads the same alternative
 * back with std::get, which would throw if the copy had switched to another one.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "manifest-tool/pkg/models/tamber/v1/analysis/messages.h"

namespace analysis = kestrel::models::tamber::v1::analysis;

TEST(AnalysisLargePayloadsTest, UpdatesWithoutBulkyDetailsAreLoggedAsTheyAre) {
    // No details have been set at this point, and that must already count as nothing to reduce.
    analysis::AnalysisExecutionProgressUpdated update;
    EXPECT_FALSE(update.ReduceLoggingPayload().has_value());
    update.AnalysisProgressDetails = analysis::AnalysisExecutionProgressUpdated_AnalysisCycleErrorRateStats{
        analysis::AnalysisCycleErrorRateStats{12, 0.5f}};
    EXPECT_FALSE(update.ReduceLoggingPayload().has_value());
    // The wrapper is of a kind that is normally trimmed, but it holds no stats, so the method has
    // to check for their presence before it touches the lists.
    update.AnalysisProgressDetails = analysis::AnalysisExecutionProgressUpdated_AnalysisCycleProgressStats{};
    EXPECT_FALSE(update.ReduceLoggingPayload().has_value());
}

TEST(AnalysisLargePayloadsTest, ThumbnailsAreReplacedEvenWhenEmpty) {
    analysis::AnalysisExecutionProgressUpdated update;
    // The image data is empty, yet the copy still gets the placeholder, so the log text is the
    // same with or without an image. The tile name stays, to show which image was meant.
    update.AnalysisProgressDetails = analysis::AnalysisExecutionProgressUpdated_AnalysisThumbnailImageStats{
        analysis::AnalysisThumbnailImageStats{"L1T1", ""}};
    const auto copy = update.ReduceLoggingPayload();
    ASSERT_TRUE(copy.has_value());
    const auto& stats =
        *std::get<analysis::AnalysisExecutionProgressUpdated_AnalysisThumbnailImageStats>(copy->AnalysisProgressDetails)
             .AnalysisThumbnailImageStats;
    EXPECT_EQ(stats.ThumbnailData, "ThumbnailData remove for logging");
    EXPECT_EQ(stats.Tile, "L1T1");

    // Well images sit in a different alternative but get the same placeholder; here it replaces
    // 2048 bytes.
    update.AnalysisProgressDetails = analysis::AnalysisExecutionProgressUpdated_AnalysisSpatialWellThumbnailStats{
        analysis::AnalysisSpatialWellThumbnailStats{"A1", std::string(2048, '\x89')}};
    const auto wellCopy = update.ReduceLoggingPayload();
    EXPECT_EQ(std::get<analysis::AnalysisExecutionProgressUpdated_AnalysisSpatialWellThumbnailStats>(
                  wellCopy->AnalysisProgressDetails)
                  .AnalysisSpatialWellThumbnailStats->ThumbnailData,
              "ThumbnailData remove for logging");
}

TEST(AnalysisLargePayloadsTest, CycleStatsLosePerTileListsOnly) {
    analysis::AnalysisCycleProgressStats stats;
    stats.Cycle = 7;
    stats.Q30 = 0.9f;
    stats.LaneQ30 = {0.91f, 0.92f};
    // Every list that should be dropped is filled first, because the checks for emptiness below
    // would prove nothing on lists that were empty from the start.
    stats.TileQ30 = stats.TileZScoreGreen = stats.TileZScoreRed = stats.TileAverageQScore = {1, 2, 3};
    stats.TileQ40 = stats.TileQ15 = stats.TileQ50 = {4, 5};
    stats.ChannelStats = {analysis::ChannelStats{"green", 100}};
    stats.BaseCompositionStats = analysis::BaseCompositionStats{{0.25f, 0.25f, 0.25f, 0.25f}};
    analysis::AnalysisExecutionProgressUpdated update;
    update.AnalysisProgressDetailsJsonGzipBase64 = "H4sI";
    update.AnalysisProgressDetails = analysis::AnalysisExecutionProgressUpdated_AnalysisCycleProgressStats{stats};

    const auto copy = update.ReduceLoggingPayload();
    ASSERT_TRUE(copy.has_value());
    const auto& trimmed =
        *std::get<analysis::AnalysisExecutionProgressUpdated_AnalysisCycleProgressStats>(copy->AnalysisProgressDetails)
             .AnalysisCycleProgressStats;
    // All seven lists have the same type, so one loop over their addresses can check them without
    // copying.
    for (const auto* list : {&trimmed.TileQ30, &trimmed.TileZScoreGreen, &trimmed.TileZScoreRed,
                             &trimmed.TileAverageQScore, &trimmed.TileQ40, &trimmed.TileQ15, &trimmed.TileQ50}) {
        EXPECT_TRUE(list->empty());
    }
    EXPECT_TRUE(trimmed.ChannelStats.empty());
    // Values per cycle and per lane are small and stay, as does the base composition; only the
    // tile lists and channel stats go.
    EXPECT_EQ(trimmed.Cycle, 7);
    EXPECT_EQ(trimmed.LaneQ30.size(), 2u);
    EXPECT_TRUE(trimmed.BaseCompositionStats.has_value());
    // This string lies outside the variant and is carried over unchanged, even though the details
    // beside it are trimmed.
    EXPECT_EQ(copy->AnalysisProgressDetailsJsonGzipBase64, "H4sI");
    // The update itself must keep its three tile values, since only the copy is meant for the log.
    EXPECT_EQ(
        std::get<analysis::AnalysisExecutionProgressUpdated_AnalysisCycleProgressStats>(update.AnalysisProgressDetails)
            .AnalysisCycleProgressStats->TileQ30.size(),
        3u);
}

// Of the well and tile lists, the Q30 and z-score ones are emptied and so are the channel stats.
TEST(AnalysisLargePayloadsTest, SpatialCycleStatsLosePerWellAndTileScores) {
    analysis::AnalysisSpatialCycleProgressStats stats;
    stats.WellQ30 = stats.ZTileQ30 = stats.WellZScoreGreen = stats.ZTileZScoreGreen = {1, 2};
    stats.WellZScoreRed = stats.ZTileZScoreRed = {3};
    stats.WellAverageQScore = stats.ZTileAverageQScore = {30, 31};
    stats.ChannelStats = {analysis::ChannelStats{"red", 5}};
    analysis::AnalysisExecutionProgressUpdated update;
    update.AnalysisProgressDetails =
        analysis::AnalysisExecutionProgressUpdated_AnalysisSpatialCycleProgressStats{stats};

    const auto copy = update.ReduceLoggingPayload();
    ASSERT_TRUE(copy.has_value());
    const auto& trimmed = *std::get<analysis::AnalysisExecutionProgressUpdated_AnalysisSpatialCycleProgressStats>(
                               copy->AnalysisProgressDetails)
                               .AnalysisSpatialCycleProgressStats;
    for (const auto* list : {&trimmed.WellQ30, &trimmed.ZTileQ30, &trimmed.WellZScoreGreen, &trimmed.ZTileZScoreGreen,
                             &trimmed.WellZScoreRed, &trimmed.ZTileZScoreRed}) {
        EXPECT_TRUE(list->empty());
    }
    EXPECT_TRUE(trimmed.ChannelStats.empty());
    // The average scores survive here, both per well and per tile, while the plain cycle stats
    // above lose their TileAverageQScore. The two kinds therefore cannot share one list of fields
    // to clear.
    EXPECT_EQ(trimmed.WellAverageQScore, (std::vector<float>{30, 31}));
    EXPECT_EQ(trimmed.ZTileAverageQScore, (std::vector<float>{30, 31}));
}
