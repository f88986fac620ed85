/*
 * Checks a spatial panel and reports problems as messages. The barcoding and imaging tube and
 * target checks stop at the first failure and return a single optional error, while the DISS
 * checks and the whole-panel pass collect messages in lists. The whole-panel pass joins targets to
 * tubes by BatchName, then compares run orders, batch names and target names across the three
 * batch kinds. It runs the full DISS checks itself but does not call the single-record barcoding
 * and imaging checks, so a caller who wants those must run them too. Its later steps read sets
 * filled by earlier ones, so their order matters.
 */
#include "manifest-tool/pkg/spatial/panel_validation.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/manifest/console.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"
#include "manifest-tool/pkg/spatial/common/field_validators.h"
#include "manifest-tool/pkg/spatial/common/masks.h"

namespace kestrel::spatial {

// The unknown kit type means no particular kit is expected, which turns off the kit comparison in
// the panel pass. The false flag selects the branch of the DISS PMGMask check that accepts one
// fixed mask.
const PanelValidationOptions DefaultInstrumentOptions{false, models::KitTypeUnknown};

namespace {

using errors::Error;
using errors::MaybeError;
using runcommon::LEVEL_ERROR;
using runcommon::Log;

// Counted in bytes with size(), and applied to mask text as well as to names.
constexpr size_t NAME_LIMIT = 64;
constexpr size_t BARCODE_LIMIT = 100;
// At this upper bound, the collision check demands 2 * 3 + 1 = 7 differing positions between two
// barcodes.
constexpr int32_t MAX_DEFAULT_MISMATCH = 3;
// The concentration written for "not given"; exempt from the range check.
constexpr float CONCENTRATION_NOT_GIVEN = -999;
// Inclusive: 2000 itself passes the range check.
constexpr float MAX_CONCENTRATION = 2000;

// The star lets an empty string match, so a field that must be filled needs its own test for
// emptiness. The pattern sets no length limit either.
constexpr const char* NAME_PATTERN = "^[a-zA-Z0-9_-]*$";
constexpr const char* CONTROL_TYPE_PATTERN = "^[a-zA-Z0-9_ \\-]*$";
// Upper case only: "acgt" does not match.
constexpr const char* BARCODE_PATTERN = "^[AGCT]*$";
// Three numeric parts are required, with an optional pre-release and build suffix: "3.3.0" and
// "3.3.0-rc.1" match, "3.3" does not. A leading "v" is not covered, so the caller strips it first.
constexpr const char* VERSION_PATTERN =
    "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?(?:\\+[0-9A-Za-z-]+)?$";

constexpr const char* NEWEST_KITLESS_FILE_VERSION = "2.2.0";  // below it an empty kit type is cytoprofiling
constexpr const char* LAST_DEFAULTED_FILE_VERSION = "2.0.99"; // up to it an empty platform version defaults
constexpr const char* FIRST_REQUIRED_FILE_VERSION = "2.1.0";  // from it a platform version is required
constexpr const char* DEFAULT_PLATFORM_VERSION = "v3.3.0";

// The order has no meaning beyond the search order. A kit missing from this table is reported as
// unrecognized, even if the enum has a value for it.
constexpr std::pair<const char*, models::SpatialKitType> NAMED_KITS[] = {
    {"KitTypeCytoprofiling", models::KitTypeCytoprofiling},
    {"KitTypeOptimizationV1", models::KitTypeOptimizationV1},
    {"KitTypeAntibodyScreening", models::KitTypeAntibodyScreening},
    {"KitTypeDirectInSampleSequencing", models::KitTypeDirectInSampleSequencing},
};

// True for an empty string as well. Callers that need a value test for emptiness beforehand.
bool isName(const std::string& value) {
    return validation::IsRegex(NAME_PATTERN, value);
}

// A NaN concentration is out of range too: it could not be written to Panel.json.
bool concentrationOutOfRange(float value) {
    // The range test is negated on purpose: comparisons with NaN are false, so the negation turns
    // NaN into "out of range". Rewriting it as value < 0 || value > MAX_CONCENTRATION would let
    // NaN through. The marker -999 passes, -1 fails, and 0 and 2000 both pass.
    return value != CONCENTRATION_NOT_GIVEN && !(value >= 0 && value <= MAX_CONCENTRATION);
}

// Emptiness is tested first because the name pattern would accept an empty string. Uniqueness
// between batches is not decided here but in BatchRegistry.
MaybeError checkBatchName(const std::string& name) {
    if (name.empty()) {
        return Error{"BatchName is required"};
    }
    if (name.size() > NAME_LIMIT) {
        return Error{"BatchName must be between 1 and 64 characters"};
    }
    if (!isName(name)) {
        return Error{"BatchName must consist of alphanumeric, dash and underscore characters"};
    }
    return std::nullopt;
}

// Follows the same three steps as checkBatchName, with messages that speak of the target.
MaybeError checkTargetName(const std::string& name) {
    if (name.empty()) {
        return Error{"Target is required"};
    }
    if (name.size() > NAME_LIMIT) {
        return Error{"Target name must be between 1 and 64 characters"};
    }
    if (!isName(name)) {
        return Error{"Target name must consist of alphanumeric, dash and underscore characters"};
    }
    return std::nullopt;
}

// The checks an imaging or barcoding target starts with: it is there, names
// its batch, and has a valid target name.
template <typename Target>
MaybeError checkTargetStart(const Target* target) {
    // Must come first, since the later lines dereference the pointer. The template works for
    // target types that have BatchName and Target fields.
    if (target == nullptr) {
        return Error{"target is nil"};
    }
    // Only presence is tested here. The length and characters of a batch name are checked on the
    // tube that owns it.
    if (target->BatchName.empty()) {
        return Error{"BatchName is required"};
    }
    return checkTargetName(target->Target);
}

// An empty control type is valid: it is within the limit and its pattern matches the empty string.
MaybeError checkControlType(const std::string& controlType) {
    if (controlType.size() > NAME_LIMIT) {
        return Error{"ControlType must be between 0 and 64 characters"};
    }
    if (!validation::IsRegex(CONTROL_TYPE_PATTERN, controlType)) {
        return Error{"ControlType must consist of alphanumeric, dash, underscore characters, and spaces"};
    }
    return std::nullopt;
}

// Bridges the two reporting styles: a single optional error goes into the message list, and a
// passed check adds nothing.
void addError(std::vector<std::string>& out, const MaybeError& error) {
    if (error) {
        out.push_back(error->message);
    }
}

void append(std::vector<std::string>& out, const std::vector<std::string>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Counts differing positions over the length of the shorter string and ignores the rest of the
// longer one, so "AC" against "ACGT" gives 0. Counting ends once the total exceeds stopAbove, so
// with a limit of 3 the result is at most 4. A result above the limit means "more than the limit",
// not the exact count.
size_t countDifferences(const std::string& a, const std::string& b, int64_t stopAbove) {
    const size_t shorter = std::min(a.size(), b.size());
    size_t differences = 0;
    for (size_t i = 0; i < shorter; ++i) {
        // The increment sits behind the && and runs only when the two characters differ. Moving it
        // ahead of the comparison would count matching positions too.
        if (a[i] != b[i] && static_cast<int64_t>(++differences) > stopAbove) {
            break;
        }
    }
    return differences;
}

// Turns an optional list into plain pointers, with an absent list giving an empty vector. The
// pointers are borrowed, so they must not outlive the list they came from.
template <typename T>
std::vector<const T*> present(const RecordList<T>& list) {
    std::vector<const T*> out;
    if (list) {
        for (const auto& item : *list) {
            // Null entries are kept rather than dropped, so that callers can report them. Each
            // caller therefore has to test the pointer before using it.
            out.push_back(item.get());
        }
    }
    return out;
}

// The run-order and batch-name checks shared by all three batch kinds.
struct BatchRegistry {
    std::set<int32_t> runOrders;
    std::set<std::string> batchNames;
    // Counts repeated run orders too, so it is the number of batches and not the number of
    // distinct orders.
    int32_t batchCount = 0;
    // Stays empty until a first batch is added, which lets a panel without batches skip the
    // maximum check.
    std::optional<int32_t> maxRunOrder;

    // Whether the run order was new.
    bool add(int32_t runOrder, const std::string& batchName, std::vector<std::string>& errors) {
        ++batchCount;
        // The first batch is compared with itself, so a negative first run order is kept as the
        // maximum instead of being hidden by a starting value of 0.
        maxRunOrder = std::max(maxRunOrder.value_or(runOrder), runOrder);
        // insert() reports false in second when the value was already in the set, so testing and
        // recording are one step.
        const bool newRunOrder = runOrders.insert(runOrder).second;
        if (!newRunOrder) {
            errors.push_back(fmt::format("RunOrder value {} is used multiple times", runOrder));
        }
        if (!batchNames.insert(batchName).second) {
            errors.push_back(fmt::format("The name '{}' has already been used in another batch. All the batch names "
                                         "must be unique in the panel.",
                                         batchName));
        }
        // The imaging step uses this result to keep the first tube for a run order when a later
        // one repeats it. A repeated batch name does not affect the result.
        return newRunOrder;
    }
};

} // namespace

// Two different lengths are checked: the mask as written must have 1 to 64 characters, and the
// expanded mask must fit into the tube's cycles.
MaybeError ValidatePMGMask(const BarcodingPrimerTube& tube, bool /*onCloudAnalysis*/) {
    if (tube.PMGMask.empty() || tube.PMGMask.size() > NAME_LIMIT) {
        return Error{"PMGMask must be between 1 and 64 characters"};
    }
    const common::MaskResult expanded = expandMask(tube.PMGMask, tube.MinCycles);
    if (expanded.error) {
        return expanded.error;
    }
    // The size is cast to a signed type so that the comparison with the cycle count stays signed.
    // Compared as unsigned, a negative cycle count would turn into a huge limit.
    if (static_cast<int64_t>(expanded.mask.size()) > tube.MinCycles) {
        return Error{
            fmt::format("PMGMask length ({}) must be <= minCycles ({})", expanded.mask.size(), tube.MinCycles)};
    }
    return std::nullopt;
}

// Returns the first problem found, so a tube with several faults shows them one at a time as they
// are corrected. The cheap text checks come before the mask expansion.
MaybeError ValidateBarcodingPrimerTube(const BarcodingPrimerTube* tube, const PanelValidationOptions& /*options*/) {
    if (tube == nullptr) {
        return Error{"tube is nil"};
    }
    if (MaybeError error = checkBatchName(tube->BatchName)) {
        return error;
    }
    if (tube->DefaultMismatch < 0 || tube->DefaultMismatch > MAX_DEFAULT_MISMATCH) {
        return Error{"DefaultMismatch must be 0,1,2 or 3"};
    }
    if (tube->BarcodeMask.empty() || tube->BarcodeMask.size() > NAME_LIMIT) {
        return Error{"BarcodeMask must be between 1 and 64 characters"};
    }
    if (tube->PMGMask.empty() || tube->PMGMask.size() > NAME_LIMIT) {
        return Error{"PMGMask must be between 1 and 64 characters"};
    }
    // The cycle count bounds the mask expansion, so it is checked first.
    const Error tooManyCycles{fmt::format("MinCycles must be <= {}", MAX_PANEL_CYCLES)};
    if (tube->MinCycles > MAX_PANEL_CYCLES) {
        return tooManyCycles;
    }
    // Both masks are expanded against the same cycle count. Expansion errors are returned before
    // either length is compared, because the expanded text means nothing after a failure.
    const common::MaskResult barcode = expandMask(tube->BarcodeMask, tube->MinCycles);
    if (barcode.error) {
        return barcode.error;
    }
    const common::MaskResult pmg = expandMask(tube->PMGMask, tube->MinCycles);
    if (pmg.error) {
        return pmg.error;
    }
    // The limit of 64 above applies to the mask as written, while this one applies to its expanded
    // form. A mask can pass the first and still fail here.
    if (static_cast<int64_t>(pmg.mask.size()) > tube->MinCycles) {
        return Error{fmt::format("PMGMask length ({}) must be <= minCycles ({})", pmg.mask.size(), tube->MinCycles)};
    }
    if (static_cast<int64_t>(barcode.mask.size()) > tube->MinCycles) {
        return Error{
            fmt::format("BarcodeMask length ({}) must be <= minCycles ({})", barcode.mask.size(), tube->MinCycles)};
    }
    // Run orders start at 1. Whether they are unique and free of gaps can be judged only with all
    // batches at hand, which the panel pass does.
    if (tube->RunOrder <= 0) {
        return Error{"RunOrder must be > 0"};
    }
    return std::nullopt;
}

// The shared start check handles a null target, so the lines after it may dereference freely. As
// with the tubes, the first failure is returned.
MaybeError ValidateBarcodingTarget(const BarcodingTarget* target) {
    if (MaybeError error = checkTargetStart(target)) {
        return error;
    }
    if (target->Barcode.empty()) {
        return Error{"Barcode/Circle is required"};
    }
    // The type is optional for barcoding targets, but a given value must match one of the two
    // spellings exactly, including case.
    if (!target->TargetType.empty() && target->TargetType != "Protein" && target->TargetType != "Transcript") {
        return Error{"When non-empty, TargetType must be Protein or Transcript"};
    }
    if (target->Barcode.size() > BARCODE_LIMIT) {
        return Error{"Barcode must be between 1 and 100 characters"};
    }
    if (!validation::IsRegex(BARCODE_PATTERN, target->Barcode)) {
        return Error{fmt::format("BarcodingTarget barcode ({}) must consist of ACGT characters", target->Barcode)};
    }
    if (MaybeError error = checkControlType(target->ControlType)) {
        return error;
    }
    if (concentrationOutOfRange(target->ProbeConcentration)) {
        return Error{"ProbeConcentration must be between 0.0 and 2000.0"};
    }
    // The name depends on the area but not the reverse: a FocusArea without a FocusName is
    // accepted, while a FocusName without a FocusArea is an error.
    if (!target->FocusName.empty()) {
        if (target->FocusName.size() > NAME_LIMIT) {
            return Error{"FocusName must be between 0 and 64 characters"};
        }
        if (!isName(target->FocusName)) {
            return Error{"FocusName must consist of alphanumeric, dash and underscore characters"};
        }
        if (target->FocusArea.empty()) {
            return Error{"FocusArea is required when FocusName is provided"};
        }
    }
    // Runs whether or not a FocusName was given. An empty area is skipped first, because the
    // mapping's "unknown" result is what marks a bad value here.
    if (!target->FocusArea.empty() && MapFocusAreaToPb(target->FocusArea) == models::FocusAreaUnknown) {
        return Error{"FocusArea must be one of Immunology, Neuroscience, Cell Biology, Custom"};
    }
    return std::nullopt;
}

MaybeError ValidateImagingPrimerTube(const ImagingPrimerTube* tube) {
    if (tube == nullptr) {
        return Error{"tube is nil"};
    }
    if (MaybeError error = checkBatchName(tube->BatchName)) {
        return error;
    }
    // Both ends are checked: zero and negative cycle counts fail, and MAX_PANEL_CYCLES itself
    // passes.
    if (tube->MinCycles < 1 || tube->MinCycles > MAX_PANEL_CYCLES) {
        return Error{fmt::format("MinCycles must be > 0 and <= {}", MAX_PANEL_CYCLES)};
    }
    // The comparison is exact. The panel pass tests for these same two strings when it checks that
    // pre-amplification batches come first, so a new type has to be handled there as well.
    if (tube->Type != "PreAmp" && tube->Type != "PostAmp") {
        return Error{"Type must be PreAmp or PostAmp"};
    }
    if (tube->RunOrder <= 0) {
        return Error{"RunOrder must be > 0"};
    }
    return std::nullopt;
}

MaybeError ValidateImagingTarget(const ImagingTarget* target) {
    if (MaybeError error = checkTargetStart(target)) {
        return error;
    }
    if (MaybeError error = checkControlType(target->ControlType)) {
        return error;
    }
    // Unlike the barcoding case, an empty type fails here.
    if (target->TargetType != "Protein" && target->TargetType != "CellPaint") {
        return Error{"TargetType is required and must be either Protein or CellPaint"};
    }
    // A missing list and an empty one become the same thing, so the single emptiness test below
    // covers both.
    const std::vector<std::string> analyses = target->Analyses.value_or(std::vector<std::string>{});
    for (const std::string& analysis : analyses) {
        if (analysis != "ImageSave" && analysis != "IntensityQuant" && analysis != "Morphology") {
            return Error{
                fmt::format("Analysis '{}' not recognized. Must be ImageSave, IntensityQuant or Morphology", analysis)};
        }
    }
    if (analyses.empty()) {
        return Error{"Analyses cannot be blank. Must be one or more of ImageSave, IntensityQuant or Morphology"};
    }
    const std::vector<const CycleBase*> cycleBases = present(target->CycleBases);
    for (const CycleBase* cycleBase : cycleBases) {
        // A null entry is given an empty base, which then fails the test below. It is therefore
        // reported as an invalid combination instead of being dereferenced.
        const std::string base = cycleBase != nullptr ? cycleBase->Base : "";
        if (base != "A" && base != "C" && base != "G" && base != "T") {
            return Error{"Expected valid Cycle/Base combination (separated by / character) with base set to A, C, G "
                         "or T"};
        }
    }
    if (concentrationOutOfRange(target->ProbeConcentration)) {
        return Error{"ProbeConcentration must be between 0.0 and 2000.0"};
    }
    // The loop above passes trivially on an empty list, so the absence of entries needs its own
    // test.
    if (cycleBases.empty()) {
        return Error{"At least one Cycle/Channel value is required"};
    }
    return std::nullopt;
}

// Remembers control types in the caller's set, which makes the scope of "already used" the
// caller's choice. The panel pass hands in a new set for each tube, so the same control may appear
// in two batches but not twice in one. Targets without a control type are not recorded and cannot
// clash.
MaybeError ValidateBarcodingTargetControlType(const BarcodingTarget& target, std::set<std::string>& visited) {
    if (target.ControlType.empty()) {
        return std::nullopt;
    }
    if (!visited.insert(target.ControlType).second) {
        return Error{fmt::format("Control '{}' has already been used in BatchName '{}' and cannot be used again",
                                 target.ControlType, target.BatchName)};
    }
    return std::nullopt;
}

// Two barcodes are told apart only if they differ in at least 2 * mismatch + 1 positions. With a
// tolerance of 1 that is 3: "AACC" and "AAGG" differ in 2, and a read of "AACG" would be one
// mismatch away from both, so the pair is reported. Findings are collected, so one bad barcode
// does not hide the others.
std::vector<std::string> CheckForTargetBarcodeCollisions(const BarcodingPrimerTube& tube,
                                                         const std::vector<const BarcodingTarget*>& targets) {
    std::vector<std::string> out;
    if (targets.empty()) {
        return out;
    }
    // An invalid mask expands to nothing; the length messages below then say so.
    const common::MaskResult expanded = expandMask(tube.BarcodeMask, tube.MinCycles);
    const std::string mask = expanded.error ? "" : expanded.mask;
    // The expected barcode length is the number of Y positions in the expanded mask, not the
    // mask's full length: "NNYYY" gives 3.
    const auto barcodeLength = static_cast<int64_t>(std::count(mask.begin(), mask.end(), 'Y'));
    if (tube.MinCycles < barcodeLength) {
        out.push_back(fmt::format(
            "BarcodingPrimerTube with BatchName '{}' MinCycles ({}) is smaller than expected barcode length ({})",
            tube.BatchName, tube.MinCycles, barcodeLength));
    }
    // 64-bit so that no tolerance in the file can overflow it.
    const int64_t mismatch = tube.DefaultMismatch;
    const int64_t required = 2 * mismatch + 1;
    for (size_t i = 0; i < targets.size(); ++i) {
        const BarcodingTarget* a = targets[i];
        // Null entries are passed over without a message, since the caller is expected to report
        // them.
        if (a == nullptr) {
            continue;
        }
        // A wrong length is reported but does not end the work on this target; its barcode is
        // still compared with the others below.
        if (static_cast<int64_t>(a->Barcode.size()) != barcodeLength) {
            out.push_back(fmt::format("Barcoding target '{}' for BatchName '{}' barcode is not consistent with "
                                      "BarcodeMask ({}). Expected length {} but was {}",
                                      a->Target, a->BatchName, tube.BarcodeMask, barcodeLength, a->Barcode.size()));
        }
        // Starting at i + 1 visits each pair once and never compares a target with itself, so a
        // collision is reported once, under the earlier target.
        for (size_t j = i + 1; j < targets.size(); ++j) {
            const BarcodingTarget* b = targets[j];
            if (b == nullptr) {
                continue;
            }
            // Counting may stop just above the required number because only "fewer than required"
            // matters. For barcodes of unequal length the common part alone is compared, so a
            // barcode that is a prefix of another also counts as a collision.
            if (static_cast<int64_t>(countDifferences(a->Barcode, b->Barcode, required)) < required) {
                out.push_back(fmt::format("Barcoding target '{}' for BatchName '{}' has a barcode collision with "
                                          "barcoding target '{}' and mismatch={}. Barcode1={}, Barcode2={}",
                                          a->Target, a->BatchName, b->Target, mismatch, a->Barcode, b->Barcode));
            }
        }
    }
    return out;
}

// Outside cloud analysis a single mask is accepted and the function returns without expanding
// anything. For cloud analysis the mask is free, so its text length, its expansion and its
// expanded length are checked, and more than one message may result.
std::vector<std::string> ValidatePMGMask(const DISSPrimerTube& tube, bool onCloudAnalysis) {
    std::vector<std::string> out;
    if (!onCloudAnalysis) {
        if (!util::equalFold(tube.PMGMask, "Y4N*")) {
            out.push_back(fmt::format("DISSPrimerTube {}: PMGMask must be 'Y4N*' for batches. Found: '{}'",
                                      tube.BatchName, tube.PMGMask));
        }
        return out;
    }
    if (tube.MinCycles > MAX_PANEL_CYCLES) {
        out.push_back(fmt::format("DISSPrimerTube MinCycles must be <= {}", MAX_PANEL_CYCLES));
    }
    addError(out, common::ValidateMaskLength64("DISSPrimerTube:PMGMask", tube.PMGMask));
    const common::MaskResult expanded = common::ExpandMask(tube.PMGMask, tube.MinCycles, "DISSPrimerTube PMGMask");
    if (expanded.error) {
        out.push_back("Invalid DISSPrimerTube PMGMask: " + expanded.error->message);
    } else if (static_cast<int64_t>(expanded.mask.size()) > tube.MinCycles) {
        out.push_back(fmt::format("DISSPrimerTube expanded PMGMask length ({}) must be <= minCycles ({})",
                                  expanded.mask.size(), tube.MinCycles));
    }
    return out;
}

// Needs the tube as well as the target: the tube gives the cycle count for the mask expansion and
// the batch name for the messages.
std::vector<std::string> Validate(const DISSTarget* target, const DISSPrimerTube* tube) {
    if (target == nullptr || tube == nullptr) {
        return {"DISSTarget is undefined"};
    }
    std::vector<std::string> out;
    addError(out, common::ValidateFieldName64("DISSTarget:TargetSiteName", target->TargetSiteName));
    // Leads the field names in later messages, so that they can be traced to a record: batch "B1"
    // and site "S1" give "B1:S1:TargetMask".
    const std::string fieldPrefix = tube->BatchName + ":" + target->TargetSiteName;
    // The target mask is examined only for targets with cell assignment; for others its content is
    // ignored.
    if (target->CellAssignment) {
        const std::string field = fieldPrefix + ":TargetMask";
        if (MaybeError error = common::ValidateMaskLength64(field, target->TargetMask)) {
            out.push_back(error->message);
        } else {
            // Reached only when the text length was accepted. Just the error is used; the expanded
            // mask is discarded.
            addError(out, common::ExpandMask(target->TargetMask, tube->MinCycles, field).error);
        }
    }
    for (const std::string& oligo : target->RTOligos.value_or(std::vector<std::string>{})) {
        addError(out, common::ValidateRTOligo(fieldPrefix + ":RTOligos", oligo));
    }
    addError(out, common::ValidateSequencingPrimer(fieldPrefix + ":SequencingPrimer", target->SequencingPrimer));
    return out;
}

// The caller owns targetNames and passes the same set for every DISS tube, which makes site names
// unique across the whole panel and not just within one tube. A fresh set per call would lose
// that.
std::vector<std::string> Validate(const DISSPrimerTube* tube, std::set<std::string>& targetNames,
                                  const PanelValidationOptions& options) {
    if (tube == nullptr) {
        return {"DISSPrimerTube is undefined"};
    }
    std::vector<std::string> out;
    addError(out, common::ValidateFieldName64("DISSPrimerTube:BatchName", tube->BatchName));
    if (mapAssayTypeToPb(tube->AssayType) == models::AssayTypeUnknown) {
        out.push_back("DISSPrimerTube AssayType must one of 'ThreePrimeUntargeted', 'TargetedTranscriptomeProfiling', "
                      "or 'SpecializedTargeted'");
    }
    // Picks the overload for DISS tubes, which returns a list, so its messages are appended rather
    // than added as one error.
    append(out, ValidatePMGMask(*tube, options.OnCloudAnalysis));
    const std::string fastqField = tube->BatchName + ":FastqMask";
    if (MaybeError error = common::ValidateMaskLength64(fastqField, tube->FastqMask)) {
        out.push_back(error->message);
    } else {
        addError(out, common::ExpandMask(tube->FastqMask, tube->MinCycles, fastqField).error);
    }
    if (tube->RunOrder < 1) {
        out.push_back("DISSPrimerTube RunOrder must be > 0");
    }
    for (const std::string& oligo : tube->RTOligos.value_or(std::vector<std::string>{})) {
        addError(out, common::ValidateRTOligo("DISSPrimerTube:RTOligos", oligo));
    }
    for (const DISSTarget* target : present(tube->Targets)) {
        // Reported and skipped here, because the uniqueness test below dereferences the target.
        if (target == nullptr) {
            out.push_back("DISSPrimerTube Target is undefined");
            continue;
        }
        append(out, Validate(target, tube));
        // The name is recorded even when its own checks failed, so two targets with empty names
        // give a duplicate message in addition to the field errors.
        if (!targetNames.insert(target->TargetSiteName).second) {
            out.push_back(
                fmt::format("DISS target '{}' already used. DISS targets must be unique across all DISS batches",
                            target->TargetSiteName));
        }
    }
    return out;
}

// An empty kit type is resolved by file version: with "2.1.0" it becomes cytoprofiling, while with
// "2.2.0" it falls through to the table, matches nothing and is an error. On failure the unknown
// kit is returned with the error, so test the error before using the kit.
std::pair<models::SpatialKitType, MaybeError> ValidateKitType(const Panel& panel, const std::string& value) {
    if (util::compareVersion(panel.FileVersion, NEWEST_KITLESS_FILE_VERSION) < 0 && value.empty()) {
        return {models::KitTypeCytoprofiling, std::nullopt};
    }
    for (const auto& [name, kit] : NAMED_KITS) {
        if (util::equalFold(value, name)) {
            return {kit, std::nullopt};
        }
    }
    return {models::KitTypeUnknown, Error{fmt::format("KitType '{}' is not recognized", value)}};
}

// Returns the version to use together with an optional error; on error the version is empty. For
// blank input the file version decides: "2.0.5" gives the default "v3.3.0", while "2.1.0" gives an
// error.
std::pair<std::string, MaybeError> ValidateMinSupportedPlatformVersion(const std::string& panelFileVersion,
                                                                       const std::string& value) {
    const std::string trimmed = util::trimSpace(value);
    // Built once because two of the exits below return it. It quotes the trimmed value.
    const Error invalid{fmt::format("MinSupportedPlatformVersion value '{}' is not valid. Valid values are in the "
                                    "format of \"3.3.0\".",
                                    trimmed)};
    if (trimmed.empty()) {
        // File versions between the last defaulted and the first requiring one
        // (2.0.100 and the like) are treated as the older format.
        if (util::compareVersion(panelFileVersion, FIRST_REQUIRED_FILE_VERSION) >= 0) {
            return {"", invalid};
        }
        return {DEFAULT_PLATFORM_VERSION, std::nullopt};
    }
    // Removes at most one lower-case "v", and only for the pattern test. The string is not empty
    // at this point, so reading its first character is valid.
    const std::string unprefixed = trimmed[0] == 'v' ? trimmed.substr(1) : trimmed;
    if (!validation::IsRegex(VERSION_PATTERN, unprefixed)) {
        return {"", invalid};
    }
    // The prefix is kept as given: " v3.3.0 " returns "v3.3.0", and "3.3.0" returns "3.3.0".
    // Callers must cope with both forms.
    return {trimmed, std::nullopt};
}

// Gathers problems instead of stopping at the first, so one run shows as many as possible; a null
// panel is the exception. Messages appear in the order of the numbered steps. Errors and warnings
// are kept in separate lists.
PanelValidation Validate(const Panel* panel, const PanelValidationOptions& options) {
    PanelValidation result;
    if (panel == nullptr) {
        result.errors.push_back("Panel is nil");
        return result;
    }
    std::vector<std::string>& errors = result.errors;
    std::vector<std::string>& warnings = result.warnings;
    // For warnings that should also appear in the log. The other warnings in this function are
    // only added to the result.
    const auto warnAndPrint = [&](const std::string& text) {
        warnings.push_back(text);
        Log(LEVEL_ERROR, text);
    };

    // 1 to 7: identity, kit and platform version.
    if (panel->Name.empty() || panel->Name.size() > NAME_LIMIT) {
        errors.push_back("Panel name is required and must be between 1 and 64 characters");
    }
    // A missing ID is just a warning. The two ID checks that follow both accept an empty string,
    // so it does not become an error there.
    if (panel->ID.empty()) {
        warnings.push_back("WARN: Panel ID is not defined");
    }
    if (panel->ID.size() > NAME_LIMIT) {
        errors.push_back("Panel ID must be between 1 and 64 characters");
    }
    if (!isName(panel->ID)) {
        errors.push_back("Panel ID must consist of alphanumeric, dash and underscore characters");
    }
    const auto [kit, kitError] = ValidateKitType(*panel, panel->KitType);
    if (kitError) {
        // The panel's own wording replaces the message from ValidateKitType. The expected kit is
        // compared only after the panel's kit was recognized, and only when the options name one.
        errors.push_back(fmt::format("KitType must be a supported kit type. '{}' is not recognized", panel->KitType));
    } else if (options.SpatialKitType != models::KitTypeUnknown && options.SpatialKitType != kit) {
        warnings.push_back(fmt::format("KitType '{}' does not match the expected kit type '{}'", panel->KitType,
                                       models::toString(options.SpatialKitType)));
    }
    // An empty name passes this test, so it is reported once, by the length check above.
    if (!isName(panel->Name)) {
        errors.push_back("Panel name must consist of alphanumeric, dash and underscore characters");
    }
    // Only the error half of the returned pair is used. A blank version is skipped and adds no
    // error in this pass.
    if (!util::trimSpace(panel->MinSupportedPlatformVersion).empty()) {
        addError(errors,
                 ValidateMinSupportedPlatformVersion(panel->FileVersion, panel->MinSupportedPlatformVersion).second);
    }

    // One registry serves all three batch kinds, so a barcoding batch and an imaging batch may not
    // share a run order or a name. It must be filled completely before the run-order checks
    // further down.
    BatchRegistry batches;

    // 8: barcoding batches.
    const std::vector<const BarcodingTarget*> barcodingTargets = present(panel->BarcodingTargets);
    for (const BarcodingPrimerTube* tube : present(panel->BarcodingPrimerTubes)) {
        if (tube == nullptr) {
            errors.push_back("BarcodingPrimerTube is undefined");
            continue;
        }
        batches.add(tube->RunOrder, tube->BatchName, errors);
        std::vector<const BarcodingTarget*> targets;
        // These sets are created anew for each tube, so target names and control types need to be
        // unique only within a batch.
        std::set<std::string> names;
        std::set<std::string> controlTypes;
        for (const BarcodingTarget* target : barcodingTargets) {
            // Targets are tied to a tube by an exact match of the batch name.
            if (target == nullptr || target->BatchName != tube->BatchName) {
                continue;
            }
            targets.push_back(target);
            if (!names.insert(target->Target).second) {
                errors.push_back(fmt::format(
                    "Barcoding target name '{}' has already been used in BatchName '{}' and cannot be used again",
                    target->Target, target->BatchName));
            }
            addError(errors, ValidateBarcodingTargetControlType(*target, controlTypes));
        }
        if (targets.empty()) {
            warnAndPrint(fmt::format("WARN: BarcodingPrimerTube with BatchName '{}' does not have any targets defined",
                                     tube->BatchName));
        }
        // With no targets this returns an empty list at once, so the warning above stands alone.
        append(errors, CheckForTargetBarcodeCollisions(*tube, targets));
    }
    // Null targets are reported in a separate loop because the one above visits the full target
    // list once per tube and would repeat the message.
    for (const BarcodingTarget* target : barcodingTargets) {
        if (target == nullptr) {
            errors.push_back("BarcodingTarget is undefined");
        }
    }

    // 9: imaging batches.
    std::map<int32_t, const ImagingPrimerTube*> imagingByRunOrder;
    // Collected across all imaging batches, unlike the sets inside the loop. The analysis settings
    // are checked against it later.
    std::set<std::string> imagingTargetNames;
    const std::vector<const ImagingTarget*> imagingTargets = present(panel->ImagingTargets);
    for (const ImagingPrimerTube* tube : present(panel->ImagingPrimerTubes)) {
        if (tube == nullptr) {
            errors.push_back("ImagingPrimerTube is undefined");
            continue;
        }
        // When a run order was already taken, the tube is left out of the map. The earlier batch
        // then stands for that position in the order check below.
        if (batches.add(tube->RunOrder, tube->BatchName, errors)) {
            imagingByRunOrder[tube->RunOrder] = tube;
        }
        std::set<std::string> names;
        std::set<std::string> controlTypes;
        std::set<std::string> cycleBaseKeys;
        std::set<std::string> warnedKeys;
        bool hasTargets = false;
        for (const ImagingTarget* target : imagingTargets) {
            if (target == nullptr || target->BatchName != tube->BatchName) {
                continue;
            }
            hasTargets = true;
            if (!names.insert(target->Target).second) {
                errors.push_back(
                    fmt::format("Imaging target name '{}' has already been used in batch '{}' and cannot be used again",
                                target->Target, tube->BatchName));
            }
            imagingTargetNames.insert(target->Target);
            // The same rule as for barcoding controls: one use per batch, with empty values
            // exempt.
            if (!target->ControlType.empty() && !controlTypes.insert(target->ControlType).second) {
                errors.push_back(
                    fmt::format("Control '{}' has already been used in BatchName '{}' and cannot be used again",
                                target->ControlType, tube->BatchName));
            }
            for (const CycleBase* cycleBase : present(target->CycleBases)) {
                if (cycleBase == nullptr) {
                    continue;
                }
                // Cycle numbers may go up to and including the tube's MinCycles.
                if (cycleBase->Cycle > tube->MinCycles) {
                    errors.push_back(fmt::format("Imaging target '{}' has a Cycle/Channel entry with cycles set to {}, "
                                                 "which is > MinCycles value for batch name '{}'",
                                                 target->Target, cycleBase->Cycle, target->BatchName));
                }
                // Cycle and base together form the key, for example "3/A". The keys are shared by
                // all targets of the tube, so two different targets using the same combination are
                // found.
                const std::string key = fmt::format("{}/{}", cycleBase->Cycle, cycleBase->Base);
                // Two sets keep this to one warning per key: the first use enters cycleBaseKeys,
                // the second enters warnedKeys and warns, and from the third on the second insert
                // fails and nothing is added.
                if (!cycleBaseKeys.insert(key).second && warnedKeys.insert(key).second) {
                    warnAndPrint(fmt::format("WARN: The Cycle/Base combination {} is used multiple times in batch '{}'",
                                             key, target->BatchName));
                }
            }
        }
        if (!hasTargets) {
            warnAndPrint(fmt::format("WARN: ImagingPrimerTube with batch name '{}' does not have any targets defined",
                                     tube->BatchName));
        }
    }
    for (const ImagingTarget* target : imagingTargets) {
        if (target == nullptr) {
            errors.push_back("ImagingTarget is undefined");
        }
    }

    // 10: DISS batches.
    std::set<std::string> targetSiteNames;
    bool anyCellAssignment = false;
    for (const DISSPrimerTube* tube : present(panel->DISSPrimerTubes)) {
        // Null tubes are kept out of the registry and so do not count as batches, but they still
        // go to Validate below, which supplies the message for them.
        if (tube != nullptr) {
            batches.add(tube->RunOrder, tube->BatchName, errors);
        }
        append(errors, Validate(tube, targetSiteNames, options));
        if (tube == nullptr) {
            continue;
        }
        const std::vector<const DISSTarget*> targets = present(tube->Targets);
        // A DISS batch without targets is an error, whereas barcoding and imaging batches in that
        // state only cause a warning.
        if (targets.empty()) {
            errors.push_back(fmt::format("DISSPrimerTube '{}' must have at least one target defined", tube->BatchName));
        }
        // Accumulates over all DISS tubes. The result must equal the panel's flag in both
        // directions: a set flag without such a target is as wrong as the reverse.
        for (const DISSTarget* target : targets) {
            anyCellAssignment = anyCellAssignment || (target != nullptr && target->CellAssignment);
        }
    }

    // 11: the cell-assignment flag.
    if (panel->IncludesCellAssignment != anyCellAssignment) {
        errors.push_back("Panel's IncludesCellAssignment field is true when one or more DISS targets have cell "
                         "assignment; otherwise, it is false");
    }

    // 12, 13: run orders 1..N without gaps, pre-amplification imaging first.
    const int32_t batchCount = batches.batchCount;
    // Three batches with run orders 1, 2 and 5 give two messages: 5 exceeds the count of 3, and
    // the loop below finds that 3 is missing.
    if (batches.maxRunOrder && *batches.maxRunOrder > batchCount) {
        errors.push_back(
            fmt::format("Maximum RunOrder value {} is greater than the total number of batches", *batches.maxRunOrder));
    }
    // Set once a position is passed that is not pre-amplification imaging; it is never cleared, so
    // any PreAmp batch after that point is reported.
    bool laterBatchSeen = false;
    for (int32_t runOrder = 1; runOrder <= batchCount; ++runOrder) {
        if (batches.runOrders.count(runOrder) == 0) {
            errors.push_back(fmt::format("A gap in RunOrder values was found ({} is missing)", runOrder));
        }
        const auto imaging = imagingByRunOrder.find(runOrder);
        // A position without an imaging tube counts as a later batch, whether a barcoding or DISS
        // batch holds it or it is a gap. With a barcoding batch at 1 and a PreAmp batch at 2, the
        // second is reported.
        if (imaging == imagingByRunOrder.end() || imaging->second->Type == "PostAmp") {
            laterBatchSeen = true;
        } else if (imaging->second->Type == "PreAmp" && laterBatchSeen) {
            errors.push_back(fmt::format("Imaging batch '{}' with type PreAmp has a RunOrder ({}) that is greater than "
                                         "a PostAmp batch. All PreAmp batches must have run order values smaller than "
                                         "all PostAmp and barcode batches",
                                         imaging->second->BatchName, runOrder));
        }
    }

    // 14: analysis settings.
    if (const PanelAnalysisSettings* settings = panel->AnalysisSettings.get()) {
        // Relies on the names gathered in the imaging step, so this block has to stay after it.
        const auto isImagingTarget = [&](const std::string& name) { return imagingTargetNames.count(name) > 0; };
        const std::string& nuclear = settings->NuclearTarget;
        const std::string& boundary = settings->CellBoundaryTarget;
        const std::string& supplementary = settings->SupplementaryCellBoundaryTarget;
        if (nuclear.empty()) {
            errors.push_back("AnalysisSettings NuclearTarget value cannot be blank");
        } else if (!isImagingTarget(nuclear) && nuclear != "RedDot") {
            errors.push_back(fmt::format(
                "AnalysisSettings NuclearTarget value '{}' is not a valid imaging target (or RedDot)", nuclear));
        }
        if (boundary.empty()) {
            errors.push_back("AnalysisSettings CellBoundaryTarget value cannot be blank");
        } else if (!isImagingTarget(boundary) && boundary != "CellBrite") {
            errors.push_back(fmt::format(
                "AnalysisSettings CellBoundaryTarget value '{}' is not a valid imaging target (or CellBrite)",
                boundary));
        }
        // The blank test avoids a second message when both values are empty, since each was
        // already reported above.
        if (!nuclear.empty() && nuclear == boundary) {
            errors.push_back("AnalysisSettings NuclearTarget and CellBoundaryTarget values must be different");
        }
        // Warns when exactly one of the two special names is used. RedDot with CellBrite, or two
        // ordinary imaging targets, give no warning.
        if ((nuclear == "RedDot") != (boundary == "CellBrite")) {
            warnings.push_back(fmt::format("AnalysisSettings: Detected possibly mismatched batches for Nuclear ({}) "
                                           "and Cell Membrane ({}) targets",
                                           nuclear, boundary));
        }
        // This target is optional, so a blank value is skipped without a message. When given, it
        // may be CellBrite only if the main boundary target is something else, because of the
        // comparison below.
        if (!supplementary.empty()) {
            if (!isImagingTarget(supplementary) && supplementary != "CellBrite") {
                errors.push_back(fmt::format("AnalysisSettings SupplementaryCellBoundaryTarget value '{}' is not a "
                                             "valid imaging target (or CellBrite)",
                                             supplementary));
            }
            if (supplementary == boundary || supplementary == nuclear) {
                errors.push_back("AnalysisSettings SupplementaryCellBoundaryTarget value must be different from both "
                                 "NuclearTarget and CellBoundaryTarget");
            }
        }
    }
    return result;
}

// Looks at the DISS targets themselves and not at the panel's IncludesCellAssignment flag, so the
// answer holds even if that flag disagrees. Null panels, tubes and targets are tolerated, and the
// search ends at the first target with cell assignment.
bool IsTargetCellAssignmentManifestRequired(const Panel* panel) {
    if (panel == nullptr) {
        return false;
    }
    for (const DISSPrimerTube* tube : present(panel->DISSPrimerTubes)) {
        if (tube == nullptr) {
            continue;
        }
        for (const DISSTarget* target : present(tube->Targets)) {
            if (target != nullptr && target->CellAssignment) {
                return true;
            }
        }
    }
    return false;
}

} // namespace kestrel::spatial
