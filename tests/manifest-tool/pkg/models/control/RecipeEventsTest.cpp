#include "manifest-tool/pkg/models/control/recipe_events.h"

#include <gtest/gtest.h>

#include <utility>

namespace kestrel::models::control {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

template <size_t... I>
void expectEveryKindNamedAtItsIdentifier(std::index_sequence<I...>) {
    (
        [] {
            EventResponse response;
            response.Event.emplace<I + 1>();
            EXPECT_EQ(TypeID(&response), I + 1);
            EXPECT_EQ(TypeName(&response), EventTypeNames[I + 1]);
            EXPECT_FALSE(TypeName(&response).empty());
            EXPECT_EQ(EventValue(&response), &response.Event);
        }(),
        ...);
}

TEST(RecipeEventsTest, EveryKindHasItsIdentifierAndName) {
    expectEveryKindNamedAtItsIdentifier(std::make_index_sequence<67>());
    EXPECT_EQ(EventTypeNames[0], "");
}

TEST(RecipeEventsTest, IdentifiersMatchTheKindNames) {
    const std::pair<uint8_t, std::string_view> cases[] = {
        {1, "ImageSaved"},
        {3, "PMGOutputSaved"},
        {7, "RecipeFinished"},
        {39, "AnalysisFinished"},
        {42, "AnalysisCycleStarted"},
        {50, "AnalysisCycleProgress"},
        {51, "AnalysisEbittXformFinished"},
        {61, "PostRecipeFinished"},
        {67, "RecipePausedForLoad"},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(EventTypeNames[id], name) << int(id);
    }
    EventResponse response;
    response.Event = PostRecipeFinished{"run-1"};
    EXPECT_EQ(TypeID(&response), 61);
    EXPECT_EQ(TypeName(&response), "PostRecipeFinished");
    EXPECT_EQ(std::get<PostRecipeFinished>(*EventValue(&response)).RunName, "run-1");
}

TEST(RecipeEventsTest, NoEventOrNoResponseGivesNothing) {
    const EventResponse withoutEvent;
    for (const EventResponse* response : {static_cast<const EventResponse*>(nullptr), &withoutEvent}) {
        EXPECT_EQ(TypeID(response), 0);
        EXPECT_EQ(TypeName(response), "");
        EXPECT_EQ(EventValue(response), nullptr);
    }
}

TEST(RecipeEventsTest, PairMapsFollowTheFamilyLists) {
    const std::map<uint8_t, uint8_t> recipeStage{{6, 7}, {56, 57}, {58, 59}, {60, 61}};
    const std::map<uint8_t, uint8_t> mainStep{{8, 9}, {10, 11}, {18, 19}, {20, 21}, {22, 23}, {14, 15}, {16, 17}};
    const std::map<uint8_t, uint8_t> subStep{{26, 27}, {28, 29}, {30, 31}, {32, 33},
                                             {34, 35}, {36, 37}, {52, 53}, {54, 55}};
    const std::map<uint8_t, uint8_t> atom{{38, 39}, {40, 41}, {42, 50}};
    const auto inverse = [](const std::map<uint8_t, uint8_t>& pairs) {
        std::map<uint8_t, uint8_t> result;
        for (const auto& [started, finished] : pairs) {
            result[finished] = started;
        }
        return result;
    };
    EXPECT_EQ(RecipeStageStarted2Finished, recipeStage);
    EXPECT_EQ(RecipeStageFinished2Started, inverse(recipeStage));
    EXPECT_EQ(MainStepStarted2Finished, mainStep);
    EXPECT_EQ(MainStepFinished2Started, inverse(mainStep));
    EXPECT_EQ(SubStepStarted2Finished, subStep);
    EXPECT_EQ(SubStepFinished2Started, inverse(subStep));
    EXPECT_EQ(AtomStarted2Finished, atom);
    EXPECT_EQ(AtomFinished2Started, inverse(atom));
}

TEST(RecipeEventsTest, AnalysisCyclePairsWithItsProgressEvent) {
    EXPECT_EQ(AtomStarted2Finished.at(42), 50);
    EXPECT_EQ(AtomFinished2Started.at(50), 42);
    EXPECT_EQ(AtomFinished2Started.count(43), 0u);
    for (const auto& [started, finished] : AtomStarted2Finished) {
        EXPECT_NE(finished, 43);
    }
    // Cycles of the recipe itself belong to no family.
    for (const auto* map :
         {&RecipeStageStarted2Finished, &MainStepStarted2Finished, &SubStepStarted2Finished, &AtomStarted2Finished}) {
        EXPECT_EQ(map->count(12), 0u);
    }
}

TEST(RecipeEventsTest, SetTimeGivesTheSameStampWithOrWithoutOne) {
    const int64_t cases[] = {0, 1, 999999999, 1000000000, 1709647629123456789, INT64_MAX};
    for (const int64_t nanos : cases) {
        const system_clock::time_point time{std::chrono::duration_cast<system_clock::duration>(nanoseconds(nanos))};
        EventResponse fresh;
        SetTime(&fresh, time);
        EventResponse stamped;
        stamped.Timestamp = Timestamp{42, 7};
        SetTime(&stamped, time);
        ASSERT_TRUE(fresh.Timestamp.has_value());
        EXPECT_EQ(fresh.Timestamp, stamped.Timestamp) << nanos;
        EXPECT_EQ(fresh.Timestamp->Seconds, nanos / 1000000000) << nanos;
        EXPECT_EQ(fresh.Timestamp->Nanos, nanos % 1000000000) << nanos;
    }
}

TEST(RecipeEventsTest, SetUnixNanoTruncatesTowardZero) {
    const struct {
        int64_t nanos;
        int64_t seconds;
        int32_t rest;
    } cases[] = {{-1, 0, -1}, {-1500000000, -1, -500000000}, {2500000001, 2, 500000001}, {0, 0, 0}};
    for (const auto& c : cases) {
        EventResponse response;
        SetUnixNano(&response, c.nanos);
        EXPECT_EQ(response.Timestamp, (Timestamp{c.seconds, c.rest})) << c.nanos;
    }
    SetUnixNano(nullptr, 5);
    SetTime(nullptr, system_clock::now());
}

TEST(RecipeEventsTest, FinishEventsReportSuccessFromTheirStatus) {
    RecipeFinished recipe;
    EXPECT_FALSE(Successful(&recipe));
    recipe.SetStatusValue(1);
    EXPECT_TRUE(Successful(&recipe));
    EXPECT_EQ(StatusValue(&recipe), 1);
    recipe.SetStatusValue(2);
    EXPECT_FALSE(Successful(&recipe));

    AnalysisFinished analysis;
    analysis.SetStatusValue(1);
    EXPECT_TRUE(Successful(&analysis));
    analysis.SetStatusValue(200);
    EXPECT_EQ(StatusValue(&analysis), 200);
    EXPECT_EQ(toString(analysis.Status), "200");

    EXPECT_FALSE(Successful(static_cast<const RecipeFinished*>(nullptr)));
    EXPECT_FALSE(Successful(static_cast<const AnalysisFinished*>(nullptr)));
    EXPECT_EQ(StatusValue(static_cast<const RecipeFinished*>(nullptr)), 0);
    EXPECT_EQ(StatusValue(static_cast<const AnalysisFinished*>(nullptr)), 0);
}

TEST(RecipeEventsTest, BusySideFromTheStatusBits) {
    const struct {
        int32_t status;
        int32_t side;
        bool busy;
    } cases[] = {
        {SideA_EventWaiting, SideA, true},
        {SideA_PausedForLoad, SideA, true},
        {SideA_Busy | SideA_Critical, SideA, true},
        {SideA_Critical, SideA, false},
        {SideB_Busy, SideA, false},
        {SystemInitialized, SideA, false},
        {SideB_Stopping, SideB, true},
        {SideB_EventWaiting, SideB, true},
        {SideB_Critical, SideB, false},
        {SideA_Busy | SideA_Paused, SideB, false},
        {-1, 2, false},
        {SideA_Busy, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBusy(c.status, static_cast<SystemSide>(c.side)), c.busy) << c.status << " side " << c.side;
    }
}

TEST(RecipeEventsTest, OnboardPrimaryAnalysisOnlyForLocalAnalysis) {
    RunRecipeRequest request;
    EXPECT_FALSE(request.OnboardPrimaryAnalysis());
    const std::pair<AnalysisMode, bool> cases[] = {
        {AnalysisModeNoAnalysis, false}, {AnalysisModeLocalAnalysis, true}, {AnalysisModeCloudAnalysis, false}};
    for (const auto& [mode, onboard] : cases) {
        request.AnalysisSettings = AnalysisSettings{mode};
        EXPECT_EQ(request.OnboardPrimaryAnalysis(), onboard) << toString(mode);
    }
}

} // namespace
} // namespace kestrel::models::control
