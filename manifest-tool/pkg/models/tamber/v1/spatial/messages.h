#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/control/messages.h"
#include "manifest-tool/pkg/models/jobs/messages.h"
#include "manifest-tool/pkg/models/panel_messages.h"
#include "manifest-tool/pkg/models/spatial_manifest.h"
#include "manifest-tool/pkg/models/tamber/v1/runcommon/messages.h"
#include "manifest-tool/pkg/models/timestamp.h"

// Records of the spatial run service, modelled as far as the tool's helpers
// read them.
namespace kestrel::models::tamber::v1::spatial {

enum class RunStatus : int32_t {
    Created = 0,
    Priming = 10,
    Primed = 20,
    Starting = 50,
    Running = 60,
    Pausing = 70,
    Paused = 80,
    Resuming = 90,
    Stopping = 100,
    Deleting = 105,
    RecipeCompleted = 110,
    Stopped = 120,
    Failed = 130,
    Finished = 140,
};

enum class CheckRecipeStatus : int32_t {
    CheckNotStarted = 0,
    CheckingFlowcellPressure = 10,
    Completed = 100,
};

std::string toString(RunStatus value);
std::string toString(CheckRecipeStatus value);

struct CreateRunRequest {
    std::string Name;
    std::string Description;
    std::string RunFolderName;
    std::vector<jobs::Job> Jobs;
    std::string ManifestContent;
    // gzip-compressed tar archive of the recipe bundle.
    std::string RecipesBundleTarGzip;
    std::string PanelJson;
    std::optional<spatialpb::Panel> Panel;

    std::optional<CreateRunRequest> ClearSensitiveContents() const;
    std::optional<CreateRunRequest> ReduceLoggingPayload() const;
};

struct UpdateRunRequest {
    std::string ID;
    std::string Name;
    // Absent leaves the stored description unchanged.
    std::optional<std::string> Description;
    std::vector<jobs::Job> Jobs;
    std::string ManifestContent;
    std::map<std::string, std::string> RunValues;
    // gzip-compressed tar archive of the recipe bundle.
    std::string RecipesBundleTarGzip;
    std::string PanelJson;
    std::optional<spatialpb::Panel> Panel;

    std::optional<UpdateRunRequest> ClearSensitiveContents() const;
    std::optional<UpdateRunRequest> ReduceLoggingPayload() const;
};

struct DeleteRunRequest {
    std::string ID;
};
struct StopRunRequest {
    std::string RunID;
};
struct PrimeRunRequest {
    std::string RunID;
};
struct PauseRunRequest {
    std::string RunID;
};
struct ResumeRunRequest {
    std::string RunID;
};
struct StartRunRequest {
    std::string RunID;
};

struct CheckRunRequest {
    std::string RunID;
    std::string RecipePath;
    control::CheckRecipeType CheckRecipeType = control::CheckRecipeType::Unknown;
};

struct Well {
    std::string WellLocation;
    std::string WellLabel;
    // Braced so that wells written as {location, label} stay complete.
    std::string CustomProtein1{};
    std::string CustomProtein2{};
};

struct SpatialWellMetrics {
    std::string WellLabel;
};

struct SpatialBatchMetrics {
    // By well location.
    std::map<std::string, std::optional<SpatialWellMetrics>> WellMetrics;
};

struct SpatialRunMetrics {
    // By well location.
    std::map<std::string, std::optional<SpatialWellMetrics>> RunWellMetrics;
    // By batch name.
    std::map<std::string, std::optional<SpatialBatchMetrics>> BatchMetrics;

    std::optional<SpatialRunMetrics> ClearSensitiveContents() const;
    // Redacts these metrics, which must belong to a log copy, in place.
    SpatialRunMetrics& localClearSensitiveContents();
};

// A spatial run as the run service hands it out.
struct Run {
    std::string ID;
    std::string Name;
    std::string Description;
    std::map<std::string, std::string> RunValues;
    std::vector<std::optional<spatial::Well>> Wells;
    std::optional<SpatialRunMetrics> Metrics;
    std::string MetricsJsonGzipBase64;
    // gzip-compressed tar archive of the recipe bundle.
    std::string RecipesBundleTarGzip;
    std::string PanelJson;
    std::optional<spatialpb::Panel> Panel;

    RunStatus Status = RunStatus::Created;
    bool IsTerminal = false;
    spatial::CheckRecipeStatus CheckRecipeStatus = spatial::CheckRecipeStatus::CheckNotStarted;
    runcommon::AggregateRunStatus AggregateStatus = runcommon::AggregateRunStatus::StatusUnknown;
    runcommon::UploadStatus UploadStatus{};
    int32_t CurrentCycle = 0;
    runcommon::RunOutcome RunOutcome = runcommon::RunOutcome::OutcomePending;
    control::AnalysisStatus AnalysisStatus = control::AnalysisMissingStatus;
    std::string CurrentRecipeExecutionId;
    control::RecipeStatus CurrentRecipeStatus = control::RecipeMissingStatus;
    runcommon::RecipeType CurrentRecipeType = runcommon::RecipeType::UnknownRecipeType;
    runcommon::RunUpdatedAction RunUpdatedAction = runcommon::RunUpdatedAction::UpdateActionUnknown;
    runcommon::AggregateUploadStatus AggregateUploadStatus = runcommon::AggregateUploadStatus::UploadNone;
    runcommon::AggregateUploadStatus OldAggregateUploadStatus = runcommon::AggregateUploadStatus::UploadNone;
    std::optional<runcommon::RunFailure> Failure;
    std::string ErrorMessage;
    std::optional<models::Timestamp> TimeCreated;
    std::optional<models::Timestamp> TimeStarted;
    std::optional<models::Timestamp> TimeCompleted;
    std::optional<models::Timestamp> TimeModified;
    std::optional<models::Timestamp> TimeUploadStarted;
    std::vector<std::string> Tags;
    control::WellLayout WellLayout = control::WellLayoutUnknown;

    std::optional<Run> ClearSensitiveContents() const;
    // Redacts this run, which must be a log copy, in place.
    Run& localClearSensitiveContents();
    std::optional<Run> ReduceLoggingPayload() const;
    bool HasLargeLoggingPayload() const;

    void SetID(const std::string& id) { ID = id; }
    // Stores the status; only a finished run is terminal.
    void SetStatus(spatial::RunStatus status);
    void SetCheckRecipeStatus(spatial::CheckRecipeStatus recipeStatus, runcommon::AggregateRunStatus aggregateStatus) {
        CheckRecipeStatus = recipeStatus;
        AggregateStatus = aggregateStatus;
    }
    void SetRunUpdatedAction(runcommon::RunUpdatedAction action) { RunUpdatedAction = action; }
    void SetRunOutcome(runcommon::RunOutcome outcome) { RunOutcome = outcome; }
    void SetFailure(const std::optional<runcommon::RunFailure>& failure) { Failure = failure; }
    void SetErrorMessage(const std::string& message) { ErrorMessage = message; }
    void SetAnalysisStatus(control::AnalysisStatus status) { AnalysisStatus = status; }
    void SetAggregateStatus(runcommon::AggregateRunStatus status) { AggregateStatus = status; }
    void SetOldAggregateUploadStatus(runcommon::AggregateUploadStatus status) { OldAggregateUploadStatus = status; }
    void SetAggregateUploadStatus(runcommon::AggregateUploadStatus status) { AggregateUploadStatus = status; }
    void SetUploadStatus(runcommon::UploadStatus status) { UploadStatus = status; }
    void SetTimeUploadStarted(const std::optional<models::Timestamp>& time) { TimeUploadStarted = time; }
    void SetCurrentRecipeType(runcommon::RecipeType type) { CurrentRecipeType = type; }
    void SetCurrentRecipeStatus(control::RecipeStatus status) { CurrentRecipeStatus = status; }
    void SetCurrentRecipeExecutionId(const std::string& id) { CurrentRecipeExecutionId = id; }

    // Start and completion are stamped once; later stamps are ignored.
    void SetTimeStartedIfNotSet(const models::Timestamp& time);
    void SetTimeCompletedIfNotSet(const models::Timestamp& time);
    // The last modification, else the creation, else now.
    std::chrono::system_clock::time_point GetTimeModifiedOrCreatedAsUtcTime() const;
    // A short description of the run for the services' log lines.
    std::map<std::string, std::string> GetSummary() const;

    bool ShouldSendUpdatedEventOnDelete() const;
    bool IsPausingOrPaused() const;
    bool IsPostMainRecipeRunningStatus() const;
    bool IsMainRecipeCompletedStatus() const;
    bool IsDeletingStatus() const;
    bool IsStartingMainRecipe() const;
    bool IsRecipeRunning() const;
    bool IsRecipePausing() const;
    bool IsRecipePaused() const;
    // A spatial recipe never pauses for loading.
    bool IsRecipePausedForLoad() const;
    bool IsRecipeResuming() const;
    bool IsRecipeStopping() const;

    // Takes the manifest's tags (after the run's own), text run values and
    // wells; without wells in the manifest, the layout's default wells.
    void FillRunDataFromManifest(const spatialmanifest::Manifest& manifest);
};

// Whether there is no run.
inline bool IsNil(const Run* run) {
    return run == nullptr;
}
// The text of the run's status; empty without a run.
std::string GetStatusString(const Run* run);

// One empty well per position of the layout, row by row ("A1", "A2", "B1",
// ...); nothing for a layout without a known shape.
std::vector<std::optional<Well>> defaultWellsFromWellLayout(control::WellLayout wellLayout);

struct CreateRunResponse {
    std::optional<spatial::Run> Run;
    std::optional<runcommon::ManifestIssues> ManifestIssues;

    std::optional<CreateRunResponse> ClearSensitiveContents() const;
    std::optional<CreateRunResponse> ReduceLoggingPayload() const;
};

struct UpdateRunResponse {
    std::optional<spatial::Run> Run;
    std::optional<runcommon::ManifestIssues> ManifestIssues;

    std::optional<UpdateRunResponse> ClearSensitiveContents() const;
    std::optional<UpdateRunResponse> ReduceLoggingPayload() const;
};

// Responses that carry one run and nothing the log helpers touch besides it.
// clang-format off
#define KESTREL_SPATIAL_TRIMMED_RUN_RESPONSES(RESPONSE) \
    RESPONSE(GetRunResponse)                            \
    RESPONSE(GetLatestRunResponse)                      \
    RESPONSE(StreamRunResponse)                         \
    RESPONSE(DeleteRunResponse)                         \
    RESPONSE(PrimeRunResponse)                          \
    RESPONSE(StartRunResponse)                          \
    RESPONSE(PauseRunResponse)                          \
    RESPONSE(ResumeRunResponse)                         \
    RESPONSE(StopRunResponse)
// clang-format on

#define KESTREL_SPATIAL_RUN_RESPONSE_RECORD(Name)           \
    struct Name {                                           \
        std::optional<spatial::Run> Run;                    \
                                                            \
        std::optional<Name> ClearSensitiveContents() const; \
        std::optional<Name> ReduceLoggingPayload() const;   \
    };
KESTREL_SPATIAL_TRIMMED_RUN_RESPONSES(KESTREL_SPATIAL_RUN_RESPONSE_RECORD)
#undef KESTREL_SPATIAL_RUN_RESPONSE_RECORD

// A check's run carries no bulky payload worth trimming.
struct CheckRunResponse {
    std::optional<spatial::Run> Run;

    std::optional<CheckRunResponse> ClearSensitiveContents() const;
};

struct ListRunsResponse {
    std::vector<std::optional<spatial::Run>> Runs;
    int32_t Count = 0;

    std::optional<ListRunsResponse> ClearSensitiveContents() const;
    std::optional<ListRunsResponse> ReduceLoggingPayload() const;
};

struct SpatialRunInitialized {
    std::string RunID;
    std::vector<std::optional<spatial::Well>> Wells;
    std::optional<SpatialRunMetrics> Metrics;

    std::optional<SpatialRunInitialized> ClearSensitiveContents() const;
};

struct SpatialRecipeStarted {
    std::string RunID;
    std::vector<std::optional<spatial::Well>> Wells;
    std::optional<SpatialRunMetrics> Metrics;

    std::optional<SpatialRecipeStarted> ClearSensitiveContents() const;
};

struct SpatialRunUpdated {
    std::string RunID;
    std::optional<SpatialRunMetrics> Metrics;
    std::optional<spatialpb::Panel> Panel;

    std::optional<SpatialRunUpdated> ClearSensitiveContents() const;
    std::optional<SpatialRunUpdated> ReduceLoggingPayload() const;
};

struct ParseManifestRequest {
    std::string ManifestContent;

    std::optional<ParseManifestRequest> ClearSensitiveContents() const;
};

struct ParseManifestResponse {
    std::optional<runcommon::ManifestIssues> ManifestIssues;
    std::vector<std::optional<spatial::Well>> Wells;

    std::optional<ParseManifestResponse> ClearSensitiveContents() const;
};

struct GetThumbnailResponse {
    std::string ThumbnailData;

    std::optional<GetThumbnailResponse> ReduceLoggingPayload() const;
};

} // namespace kestrel::models::tamber::v1::spatial
