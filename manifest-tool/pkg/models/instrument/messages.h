#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "manifest-tool/pkg/models/auth/identity/identity.h"
#include "manifest-tool/pkg/models/context.h"
#include "manifest-tool/pkg/models/control/messages.h"
#include "manifest-tool/pkg/models/db/mongodb/update_fields.h"
#include "manifest-tool/pkg/models/timestamp.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"

// Records of the instrument service, modelled as far as the tool's helpers
// read them.
namespace kestrel::models::instrument {

// How much run information the services' logs may show.
enum class ObfuscationMode : int32_t {
    Default = 0,
    HaldenInternal = 10,
    CustomerNoCloudPHI = 20,
};

std::string toString(ObfuscationMode value);

enum class SystemSideWithBoth : int32_t { SideA = 0, SideB = 1, Both = 2 };
enum class InstrumentStatus : int32_t { NotReady = 0, Ready = 1, BusyBothSides = 2, BusySideA = 3, BusySideB = 4 };
enum class InstrumentActivityStatus : int32_t {
    Uninitialized = 0,
    Available = 1,
    Loading = 2,
    Executing = 3,
    Waiting = 4
};
enum class InstrumentActivityType : int32_t { Inactive = 0, RecipeExecution = 1, Run = 2, Wash = 3 };
enum class PartStatusType : int32_t { Unloaded = 0, Validating = 1, Validated = 2, Warning = 3, Error = 4 };
enum class DoorStatus : int32_t { Closed = 0, Open = 1 };
enum class LockStatus : int32_t { Unlocked = 0, Locked = 1, Locking = 2, Unlocking = 3 };
enum class BarcodeFormat : int32_t { Unknown = 0, StandardFormat = 1, CytoprofilingFormat = 2 };
enum class NotificationStatus : int32_t { NoNotification = 0, ErrorNotification = 1, WarningNotification = 2 };

std::string toString(SystemSideWithBoth value);
std::string toString(InstrumentStatus value);
std::string toString(InstrumentActivityStatus value);
std::string toString(InstrumentActivityType value);
std::string toString(PartStatusType value);
std::string toString(DoorStatus value);
std::string toString(LockStatus value);
std::string toString(BarcodeFormat value);
std::string toString(NotificationStatus value);

struct PartStatus {
    PartStatusType Type = PartStatusType::Unloaded;
    std::string Message;
};

// A consumable's barcode fields, shared by reagents, buffers and flow cells.
struct BarcodeFields {
    std::string SerialNumber;
    std::string PartNumber;
    std::string LotNumber;
    std::optional<models::Timestamp> Expiration;
    std::string BarcodeStr;
    std::string ExpirationStr;

    const std::string& GetSerialNumber() const { return SerialNumber; }
    const std::string& GetPartNumber() const { return PartNumber; }
    const std::string& GetLotNumber() const { return LotNumber; }
    const std::optional<models::Timestamp>& GetExpiration() const { return Expiration; }
    const std::string& GetExpirationStr() const { return ExpirationStr; }
    // "serial,part,lot,expiration".
    std::string ToCSV() const;
};

struct Reagent : BarcodeFields {
    // Replaces the barcode fields with those read from a standard barcode.
    errors::MaybeError ApplyBarcode(const std::string& barcode);
};

struct Buffer : BarcodeFields {
    errors::MaybeError ApplyBarcode(const std::string& barcode);
};

struct Flowcell : BarcodeFields {
    std::string WellFormat;
    instrument::BarcodeFormat BarcodeFormat = instrument::BarcodeFormat::Unknown;

    // Reads a spatial flow cell code first, else a standard barcode.
    errors::MaybeError ApplyBarcode(const std::string& barcode);
};

struct ReagentContainer {
    std::optional<instrument::Reagent> Reagent;
    bool IsPresent = false;
    std::optional<PartStatus> Status;
};

struct BufferContainer {
    std::optional<instrument::Buffer> Buffer;
    bool IsPresent = false;
    std::optional<PartStatus> Status;
};

struct ReagentBay {
    control::SystemSide Side = control::SideA;
    std::optional<instrument::ReagentContainer> ReagentContainer;
    std::optional<instrument::BufferContainer> BufferContainer;
    instrument::DoorStatus DoorStatus = instrument::DoorStatus::Closed;
    instrument::LockStatus LockStatus = instrument::LockStatus::Unlocked;
    bool IsSpilled = false;

    // Whether the request closes a door that is not closed now.
    bool IsClosing(instrument::DoorStatus status) const;
};

struct Nest {
    control::SystemSide Side = control::SideA;
    std::optional<instrument::Flowcell> Flowcell;
    bool IsPresent = false;
    bool IsClamped = false;
    bool IsEngaged = false;
    std::optional<PartStatus> Status;
};

struct NestBay {
    std::optional<Nest> A;
    std::optional<Nest> B;
    instrument::DoorStatus DoorStatus = instrument::DoorStatus::Closed;
    instrument::LockStatus LockStatus = instrument::LockStatus::Unlocked;

    bool IsClosing(instrument::DoorStatus status) const;
};

struct WasteContainer {
    control::SystemSide Side = control::SideA;
    bool IsPresent = false;
    bool IsFull = false;
    std::optional<PartStatus> Status;
    bool IsSpilled = false;
};

struct WasteBay {
    std::optional<WasteContainer> A;
    std::optional<WasteContainer> B;
    instrument::DoorStatus DoorStatus = instrument::DoorStatus::Closed;
    instrument::LockStatus LockStatus = instrument::LockStatus::Unlocked;

    bool IsClosing(instrument::DoorStatus status) const;
};

struct NestTec {
    bool IsEnabled = false;
};

struct Fridge {
    bool IsEnabled = false;
};

struct InitFailure {
    std::string Message;
};

struct InstrumentActivity {
    std::string ID; // empty while no activity is under way
    InstrumentActivityStatus Status = InstrumentActivityStatus::Uninitialized;
    InstrumentActivityType Type = InstrumentActivityType::Inactive;
    bool AutoTerminate = false;
};

// Whether an activity is present and under way.
bool IsStarted(const InstrumentActivity* activity);

struct LoginCredentials;

struct InstrumentAccount {
    std::string Username;
    std::string PasswordHash;
    std::string PasswordResetRequestToken; // empty while no reset is pending
};

struct Instrument {
    std::string ID;
    std::string ClientID;
    std::string ClientSecret;
    std::optional<instrument::InstrumentAccount> InstrumentAccount;
    instrument::ObfuscationMode ObfuscationMode = instrument::ObfuscationMode::Default;

    // Masks the client secret and the account's password hash of this very
    // record; for records the caller owns, such as a log copy.
    void ClearSensitiveInstrumentContent();

    std::string Name;
    std::string SerialNumber;
    std::string OrganizationID;
    std::string TenantID;
    std::optional<ReagentBay> A;
    std::optional<ReagentBay> B;
    std::optional<instrument::NestBay> NestBay;
    std::optional<instrument::WasteBay> WasteBay;
    std::optional<models::Timestamp> TimeCreated;
    InstrumentStatus Status = InstrumentStatus::NotReady;
    int32_t SystemStatus = control::SystemUninitialized;
    std::optional<NestTec> NestTecA;
    std::optional<NestTec> NestTecB;
    std::optional<Fridge> FridgeA;
    std::optional<Fridge> FridgeB;
    std::optional<instrument::InitFailure> InitFailure;
    std::optional<InstrumentActivity> ActivitySideA;
    std::optional<InstrumentActivity> ActivitySideB;
    NotificationStatus NotificationStatusSideA = NotificationStatus::NoNotification;
    NotificationStatus NotificationStatusSideB = NotificationStatus::NoNotification;
    bool LedA = false;
    bool LedB = false;

    // The side's parts; null for another side or a part that is not there.
    const ReagentBay* GetReagentBay(control::SystemSide side) const;
    const Nest* GetNest(control::SystemSide side) const;
    const WasteContainer* GetWasteContainer(control::SystemSide side) const;
    const NestTec* GetNestTec(control::SystemSide side) const;
    const Fridge* GetFridge(control::SystemSide side) const;
    const InstrumentActivity* ActivitySide(control::SystemSide side) const;
    NotificationStatus NotificationStatusSide(control::SystemSide side) const;

    // Preconditions: none when the operation may start, else why not.
    errors::MaybeError CanOpenNest() const;
    errors::MaybeError CanCloseNest() const;
    errors::MaybeError CanPrime(control::SystemSide side) const;
    errors::MaybeError CanRunCheckRecipe(control::SystemSide side, bool skippedPriming) const;
    errors::MaybeError CanSequence(control::SystemSide side) const;
    errors::MaybeError CanStartSpatialRun(control::SystemSide side, bool skippedPriming) const;

    void ClearValidations(SystemSideWithBoth side);
    void ClearDeviceState();
    // A copy to send with events, its secrets masked.
    Instrument ToEventPayload() const;
    auth::identity::Identity ToIdentity() const;

    // The store keys and values of a partial update of this record.
    db::mongodb::UpdateFieldValues GetUpdateFieldValuesMap(const std::optional<db::mongodb::KeySet>& fields) const;

    // Local login: accepted when the instrument has no account, else the
    // user name must match exactly and the password its bcrypt hash.
    errors::MaybeError CheckLoginCredentials(const LoginCredentials* credentials) const;
    // Support-assisted password reset: the request token shown to the user,
    // the check of the issuer's signature over it, and the account's removal.
    void CreatePasswordResetRequestToken(const std::string& version);
    std::array<std::string, 4> getResetTokenSignatureData(const std::string& requestToken) const;
    bool VerifyPasswordResetToken(const std::string& resetToken, const std::string& resetPasswordKey) const;
    void ResetInstrumentAccount();

    // Per-side activity; the context carries the logger.
    errors::MaybeError ClearActivity(control::SystemSide side);
    void TrySetActivityReady(const Context& context, control::SystemSide side);
    std::string TrySetActivityStarting(const Context& context, control::SystemSide side,
                                       InstrumentActivityType activity, InstrumentActivityStatus status);
    void TrySetActivityLoading(const Context& context, control::SystemSide side);
    void TrySetActivityExecuting(const Context& context, control::SystemSide side);
    void TrySetActivityWaiting(const Context& context, control::SystemSide side);
    void TrySetActivityEnding(const Context& context, control::SystemSide side);
    bool IsBusy(control::SystemSide side) const;
    // Whether the incoming record moves the side's activity, and to which
    // status; (false, -1) when not.
    std::pair<bool, int32_t> IsTransitioning(control::SystemSide side, const Instrument& newInstrument) const;
};

// Responses that carry the instrument record and nothing the log helpers
// touch besides it.
// clang-format off
#define KESTREL_INSTRUMENT_RESPONSES(RESPONSE)  \
    RESPONSE(GetInstrumentResponse)             \
    RESPONSE(SaveSettingsResponse)              \
    RESPONSE(SetConnectivityResponse)           \
    RESPONSE(SetKitEnabledResponse)             \
    RESPONSE(SetRecipeExecutionOptionsResponse) \
    RESPONSE(InstrumentUpdated)                 \
    RESPONSE(StreamInstrumentResponse)          \
    RESPONSE(SetObfuscationResponse)
// clang-format on

#define KESTREL_INSTRUMENT_RESPONSE_RECORD(Name)            \
    struct Name {                                           \
        std::optional<instrument::Instrument> Instrument;   \
                                                            \
        std::optional<Name> ClearSensitiveContents() const; \
    };
KESTREL_INSTRUMENT_RESPONSES(KESTREL_INSTRUMENT_RESPONSE_RECORD)
#undef KESTREL_INSTRUMENT_RESPONSE_RECORD

struct SetObfuscationRequest {
    instrument::ObfuscationMode ObfuscationMode = instrument::ObfuscationMode::Default;
};

struct LoginCredentials {
    std::string Username;
    std::string Password;
};

struct CheckLoginRequest {
    std::optional<instrument::LoginCredentials> LoginCredentials;

    std::optional<CheckLoginRequest> ClearSensitiveContents() const;
};

struct SetLoginCredentialsRequest {
    std::optional<instrument::LoginCredentials> LoginCredentials;
    std::optional<instrument::LoginCredentials> ExistingLoginCredentials;

    std::optional<SetLoginCredentialsRequest> ClearSensitiveContents() const;
};

struct ClearLoginCredentialsRequest {
    std::optional<instrument::LoginCredentials> ExistingLoginCredentials;

    std::optional<ClearLoginCredentialsRequest> ClearSensitiveContents() const;
};

struct CompletePasswordResetRequest {
    std::string ResetToken;
    bool Force = false;

    std::optional<CompletePasswordResetRequest> ClearSensitiveContents() const;
};

} // namespace kestrel::models::instrument
