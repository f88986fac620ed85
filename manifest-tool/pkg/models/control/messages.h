#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "manifest-tool/pkg/models/timestamp.h"

// Records of the recipe control service: its requests and the events it
// streams while a recipe runs on a side of the instrument.
namespace kestrel::models::control {

enum RecipeStatus : int32_t {
    RecipeMissingStatus = 0,
    RecipeSuccessful = 1,
    RecipeFailed = 2,
};

enum AnalysisStatus : int32_t {
    AnalysisMissingStatus = 0,
    AnalysisSuccessful = 1,
    AnalysisFailed = 2,
};

// Bit set of the instrument's state; a status value ORs several of these.
enum SystemStatus : int32_t {
    SystemUninitialized = 0,
    SystemInitialized = 1,
    SideA_Busy = 2,
    SideA_Paused = 4,
    SideA_Pausing = 8,
    SideA_Stopping = 16,
    SideB_Busy = 32,
    SideB_Paused = 64,
    SideB_Pausing = 128,
    SideB_Stopping = 256,
    SideA_EventWaiting = 512,
    SideB_EventWaiting = 1024,
    SideA_PausedForLoad = 2048,
    SideB_PausedForLoad = 4096,
    SideA_Critical = 8192,
    SideB_Critical = 16384,
};

enum SystemSide : int32_t {
    SideA = 0,
    SideB = 1,
};

enum AnalysisMode : int32_t {
    AnalysisModeNoAnalysis = 0,
    AnalysisModeLocalAnalysis = 1,
    AnalysisModeCloudAnalysis = 2,
};

enum RecipeProgressKindEnum : int32_t {
    Kind_UnknownRecipeProgress = 0,
    Kind_PreRecipeStarted = 10,
    Kind_PreRecipeFinished = 11,
    Kind_MainRecipeStarted = 12,
    Kind_MainRecipeFinished = 13,
    Kind_PostRecipeStarted = 14,
    Kind_PostRecipeFinished = 15,
    Kind_PolonizationStarted = 20,
    Kind_PolonizationFinished = 21,
    Kind_ImagingStarted = 30,
    Kind_ImagingFinished = 31,
    Kind_ReadStarted = 40,
    Kind_ReadFinished = 41,
    Kind_CycleStarted = 42,
    Kind_CycleFinished = 43,
    Kind_WashStarted = 44,
    Kind_WashFinished = 45,
    Kind_TurnStarted = 46,
    Kind_TurnFinished = 47,
    Kind_TrapStarted = 50,
    Kind_TrapFinished = 51,
    Kind_TrapRemovalStarted = 52,
    Kind_TrapRemovalFinished = 53,
    Kind_IncorpStarted = 60,
    Kind_IncorpFinished = 61,
    Kind_IncorpRemovalStarted = 62,
    Kind_IncorpRemovalFinished = 63,
    Kind_CleaveStarted = 70,
    Kind_CleaveFinished = 71,
    Kind_HybridizationStarted = 80,
    Kind_HybridizationFinished = 81,
    Kind_DehybridizationStarted = 82,
    Kind_DehybridizationFinished = 83,
    Kind_BatchStarted = 200,
    Kind_BatchFinished = 201,
    Kind_StainStarted = 210,
    Kind_StainFinished = 211,
    Kind_ProteinStarted = 215,
    Kind_ProteinFinished = 216,
};

enum RecipeTileProgressKindEnum : int32_t {
    Kind_UnknownRecipeTileProgress = 0,
    Kind_ImageSaved = 32,
    Kind_IntensitySaved = 33,
    Kind_PMGOutputSaved = 34,
};

std::string toString(RecipeStatus value);
std::string toString(AnalysisStatus value);
std::string toString(SystemSide value);
std::string toString(AnalysisMode value);
std::string toString(RecipeProgressKindEnum value);
std::string toString(RecipeTileProgressKindEnum value);

// Every event kind in the order of its one-byte type identifier (1 to 67).
// EVENT names a kind whose record carries the run's name only; SPECIAL a kind
// with a record of its own below.
// clang-format off
#define KESTREL_CONTROL_EVENT_KINDS(EVENT, SPECIAL) \
    EVENT(ImageSaved)                               \
    EVENT(IntensitySaved)                           \
    EVENT(PMGOutputSaved)                           \
    EVENT(RunStarted)                               \
    EVENT(RunFinished)                              \
    EVENT(RecipeStarted)                            \
    SPECIAL(RecipeFinished)                         \
    EVENT(PolonizationStarted)                      \
    EVENT(PolonizationFinished)                     \
    EVENT(ReadStarted)                              \
    EVENT(ReadFinished)                             \
    EVENT(CycleStarted)                             \
    EVENT(CycleFinished)                            \
    EVENT(WashStarted)                              \
    EVENT(WashFinished)                             \
    EVENT(TurnStarted)                              \
    EVENT(TurnFinished)                             \
    EVENT(BatchStarted)                             \
    EVENT(BatchFinished)                            \
    EVENT(StainStarted)                             \
    EVENT(StainFinished)                            \
    EVENT(ProteinStarted)                           \
    EVENT(ProteinFinished)                          \
    EVENT(RunUploaded)                              \
    EVENT(PostRecipeUploaded)                       \
    EVENT(ImagingStarted)                           \
    EVENT(ImagingFinished)                          \
    EVENT(TrapStarted)                              \
    EVENT(TrapFinished)                             \
    EVENT(TrapRemovalStarted)                       \
    EVENT(TrapRemovalFinished)                      \
    EVENT(IncorpStarted)                            \
    EVENT(IncorpFinished)                           \
    EVENT(IncorpRemovalStarted)                     \
    EVENT(IncorpRemovalFinished)                    \
    EVENT(CleaveStarted)                            \
    EVENT(CleaveFinished)                           \
    EVENT(AnalysisStarted)                          \
    SPECIAL(AnalysisFinished)                       \
    EVENT(AnalysisReadStarted)                      \
    EVENT(AnalysisReadFinished)                     \
    EVENT(AnalysisCycleStarted)                     \
    EVENT(AnalysisCycleFinished)                    \
    EVENT(AnalysisFTImageFinished)                  \
    EVENT(AnalysisPolonyMapGenerated)               \
    EVENT(AnalysisPolonyMapCycleFinished)           \
    EVENT(AnalysisFilterFinished)                   \
    EVENT(AnalysisPolonyMapExpMaskFinished)         \
    EVENT(AnalysisCycleErrorRate)                   \
    EVENT(AnalysisCycleProgress)                    \
    EVENT(AnalysisEbittXformFinished)               \
    EVENT(HybridizationStarted)                     \
    EVENT(HybridizationFinished)                    \
    EVENT(DehybridizationStarted)                   \
    EVENT(DehybridizationFinished)                  \
    EVENT(PreRecipeStarted)                         \
    EVENT(PreRecipeFinished)                        \
    EVENT(MainRecipeStarted)                        \
    EVENT(MainRecipeFinished)                       \
    EVENT(PostRecipeStarted)                        \
    EVENT(PostRecipeFinished)                       \
    EVENT(RecipeStopping)                           \
    EVENT(RecipeStopped)                            \
    EVENT(RecipePausing)                            \
    EVENT(RecipePaused)                             \
    EVENT(RecipeResuming)                           \
    EVENT(RecipePausedForLoad)
// clang-format on

#define KESTREL_CONTROL_PLAIN_EVENT(Name)          \
    struct Name {                                  \
        std::string RunName;                       \
        bool operator==(const Name& other) const { \
            return RunName == other.RunName;       \
        }                                          \
        bool operator!=(const Name& other) const { \
            return !(*this == other);              \
        }                                          \
    };
#define KESTREL_CONTROL_NO_EVENT(Name)
KESTREL_CONTROL_EVENT_KINDS(KESTREL_CONTROL_PLAIN_EVENT, KESTREL_CONTROL_NO_EVENT)
#undef KESTREL_CONTROL_PLAIN_EVENT
#undef KESTREL_CONTROL_NO_EVENT

struct RecipeFinished {
    std::string RunName;
    RecipeStatus Status = RecipeMissingStatus;

    // Whether the recipe reports success.
    bool Successful() const { return Status == RecipeSuccessful; }
    int32_t StatusValue() const { return Status; }
    void SetStatusValue(uint8_t value) { Status = static_cast<RecipeStatus>(value); }

    bool operator==(const RecipeFinished& other) const { return RunName == other.RunName && Status == other.Status; }
    bool operator!=(const RecipeFinished& other) const { return !(*this == other); }
};

struct AnalysisFinished {
    std::string RunName;
    AnalysisStatus Status = AnalysisMissingStatus;

    bool Successful() const { return Status == AnalysisSuccessful; }
    int32_t StatusValue() const { return Status; }
    void SetStatusValue(uint8_t value) { Status = static_cast<AnalysisStatus>(value); }

    bool operator==(const AnalysisFinished& other) const { return RunName == other.RunName && Status == other.Status; }
    bool operator!=(const AnalysisFinished& other) const { return !(*this == other); }
};

// One event of any kind. The alternative's index is the kind's type
// identifier; index 0 (monostate) is "no event".
#define KESTREL_CONTROL_EVENT_ALTERNATIVE(Name) , Name
using Event = std::variant<std::monostate KESTREL_CONTROL_EVENT_KINDS(KESTREL_CONTROL_EVENT_ALTERNATIVE,
                                                                      KESTREL_CONTROL_EVENT_ALTERNATIVE)>;
#undef KESTREL_CONTROL_EVENT_ALTERNATIVE
static_assert(std::variant_size_v<Event> == 68, "67 event kinds and no event");

struct EventResponse {
    std::string ErrorMessage;
    std::optional<models::Timestamp> Timestamp;
    std::string RunID;
    std::string RecipeExecutionID;
    control::Event Event;

    bool operator==(const EventResponse& other) const {
        return ErrorMessage == other.ErrorMessage && Timestamp == other.Timestamp && RunID == other.RunID &&
               RecipeExecutionID == other.RecipeExecutionID && Event == other.Event;
    }
    bool operator!=(const EventResponse& other) const { return !(*this == other); }
};

struct AnalysisSettings {
    control::AnalysisMode AnalysisMode = AnalysisModeNoAnalysis;

    bool operator==(const AnalysisSettings& other) const { return AnalysisMode == other.AnalysisMode; }
    bool operator!=(const AnalysisSettings& other) const { return !(*this == other); }
};

struct RunRecipeRequest {
    std::optional<control::AnalysisSettings> AnalysisSettings;
    std::string RunDescription;
    // gzip-compressed tar archive of the recipe bundle.
    std::string RecipesBundleTarGzip;

    std::optional<RunRecipeRequest> ClearSensitiveContents() const;
    std::optional<RunRecipeRequest> ReduceLoggingPayload() const;

    // Whether the request asks for primary analysis on the instrument itself.
    bool OnboardPrimaryAnalysis() const {
        return AnalysisSettings.has_value() && AnalysisSettings->AnalysisMode == AnalysisModeLocalAnalysis;
    }

    bool operator==(const RunRecipeRequest& other) const {
        return AnalysisSettings == other.AnalysisSettings && RunDescription == other.RunDescription &&
               RecipesBundleTarGzip == other.RecipesBundleTarGzip;
    }
    bool operator!=(const RunRecipeRequest& other) const { return !(*this == other); }
};

// The recipe a pre-run check runs.
enum class CheckRecipeType : int32_t {
    Unknown = 0,
    FlowcellPressureCheck = 1,
    RecoveryFlowcellPressureCheck = 2,
};

// How the wells of a spatial flow cell are laid out.
enum WellLayout : int32_t {
    WellLayoutUnknown = 0,
    TwelveWellCircle = 1,
    TwelveWellSquare = 2,
    TwoWell = 3,
    OneWell = 4,
    TwelveWellStandard = 5,
    FortyEightWell = 6,
};

// One read (or index read) of a run.
struct Read {
    int32_t Cycles = 0;
    // Position of the read in the run's sequencing order.
    int32_t Order = 0;

    bool operator==(const Read& other) const { return Cycles == other.Cycles && Order == other.Order; }
    bool operator!=(const Read& other) const { return !(*this == other); }
};

struct RunDetailsResponse {
    std::string RunDescription;

    std::optional<RunDetailsResponse> ClearSensitiveContents() const;

    bool operator==(const RunDetailsResponse& other) const { return RunDescription == other.RunDescription; }
    bool operator!=(const RunDetailsResponse& other) const { return !(*this == other); }
};

struct RunSpatialRecipeRequest {
    // gzip-compressed tar archive of the recipe bundle.
    std::string RecipesBundleTarGzip;

    std::optional<RunSpatialRecipeRequest> ReduceLoggingPayload() const;

    bool operator==(const RunSpatialRecipeRequest& other) const {
        return RecipesBundleTarGzip == other.RecipesBundleTarGzip;
    }
    bool operator!=(const RunSpatialRecipeRequest& other) const { return !(*this == other); }
};

} // namespace kestrel::models::control
