#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "manifest-tool/pkg/models/control/messages.h"
#include "manifest-tool/pkg/models/timestamp.h"

// Records that the sequencing and the spatial run services share, modelled as
// far as the tool's helpers read them.
namespace kestrel::models::tamber::v1::runcommon {

struct ManifestIssues {
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
    std::vector<std::string> Defaults;

    std::optional<ManifestIssues> ClearSensitiveContents() const;
};

enum class RunType : int32_t {
    Unknown = 0,
    Sequencing = 1,
    Spatial = 2,
    Wash = 3,
};

// Statuses shared by every run kind; the sequencing service keeps its own
// enumerations with the same numbers.
enum class RunUpdatedAction : int32_t {
    UpdateActionUnknown = 0,
    AggregateUploadStatusChanged = 1,
    AnalysisStatusChanged = 2,
    CurrentRecipeStatusChanged = 3,
    RunParametersChanged = 4,
    UserAction = 5,
    RunDiscarded = 6,
};

enum class AggregateRunStatus : int32_t {
    StatusUnknown = 0,
    StatusCreated = 10,
    StatusPriming = 20,
    StatusChecking = 30,
    StatusWaitingReady = 40,
    StatusWaitingNeedsAttention = 50,
    StatusRunning = 60,
    StatusWaitingTransition = 65,
    StatusAnalyzing = 70,
    StatusUploading = 80,
    StatusFinishing = 90,
    StatusFinished = 100,
};

enum class AggregateUploadStatus : int32_t {
    UploadNone = 0,
    UploadPending = 1,
    UploadNeedsAttention = 2,
    Uploading = 3,
    UploadAbandoned = 4,
    UploadCompleted = 5,
};

enum class RunOutcome : int32_t {
    OutcomePending = 0,
    OutcomeStopped = 1,
    OutcomeCompleted = 2,
    OutcomeFailed = 3,
    OutcomeDiscarded = 4,
};

// The recipe a run is executing; only the unset value is named here.
enum class RecipeType : int32_t {
    UnknownRecipeType = 0,
};

// Upload progress of a run's data; its values are not named here, so its text
// is the decimal number.
enum class UploadStatus : int32_t {};

std::string toString(RunType value);
std::string toString(RunUpdatedAction value);
std::string toString(AggregateRunStatus value);
std::string toString(AggregateUploadStatus value);
std::string toString(RunOutcome value);
std::string toString(RecipeType value);
std::string toString(UploadStatus value);

// Why a run (or its upload) failed.
struct RunFailure {
    std::string Message;

    bool operator==(const RunFailure& other) const { return Message == other.Message; }
    bool operator!=(const RunFailure& other) const { return !(*this == other); }
};

// A reagent, buffer or flow cell used by a run.
struct Consumable {
    std::string SerialNumber;
    std::string PartNumber;
    std::string LotNumber;
    std::optional<models::Timestamp> Expiration;
    std::string ExpirationStr;
    std::string BarcodeStr;

    // The consumable as one manifest CSV line: its scanned barcode when there
    // is one, else "serial,part,lot,expiration".
    std::string ToCsv() const;

    bool operator==(const Consumable& other) const {
        return SerialNumber == other.SerialNumber && PartNumber == other.PartNumber && LotNumber == other.LotNumber &&
               Expiration == other.Expiration && ExpirationStr == other.ExpirationStr && BarcodeStr == other.BarcodeStr;
    }
    bool operator!=(const Consumable& other) const { return !(*this == other); }
};

struct Run {
    std::string ID;
    std::string Name;
    std::string Description;
    std::map<std::string, std::string> RunValues;
    RunType Type = RunType::Unknown;

    std::optional<Run> ClearSensitiveContents() const;
    // "Cytoprofiling" or "Sequencing", as the run is presented to users.
    std::string GetPublicRunTypeString() const;
};

// The two ways a run request names its run: by identifier, or as the run
// currently on a side of the instrument.
struct GetRunRequest_ID {
    std::string ID;

    bool HasID() const { return true; }
    std::string GetID() const { return ID; }
    control::SystemSide GetSide() const { return control::SideA; }
};
struct GetRunRequest_Side {
    control::SystemSide Side = control::SideA;

    bool HasID() const { return false; }
    std::string GetID() const { return {}; }
    control::SystemSide GetSide() const { return Side; }
};
struct StreamRunRequest_ID {
    std::string ID;

    bool HasID() const { return true; }
    std::string GetID() const { return ID; }
    control::SystemSide GetSide() const { return control::SideA; }
};
struct StreamRunRequest_Side {
    control::SystemSide Side = control::SideA;

    bool HasID() const { return false; }
    std::string GetID() const { return {}; }
    control::SystemSide GetSide() const { return Side; }
};

struct GetRunRequest {
    std::variant<GetRunRequest_ID, GetRunRequest_Side> RunSelector;
};
struct StreamRunRequest {
    std::variant<StreamRunRequest_ID, StreamRunRequest_Side> RunSelector;
};

} // namespace kestrel::models::tamber::v1::runcommon
