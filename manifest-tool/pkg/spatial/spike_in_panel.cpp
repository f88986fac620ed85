/*
 * Turns custom add-on panels from JSON text into records and back, checks them, and merges them
 * into a library panel. BuildCustomPanel is where the steps meet: it runs ValidateSpikeInPanel,
 * clones the library panel, appends the add-on's batches and targets to the clone and passes the
 * result to the whole-panel Validate. Targets are tied to batches by an equal BatchName alone, so
 * the per-batch checks first gather their targets by that name. Problems are collected as message
 * lists, and an empty list is what lets the merge go on.
 */
#include "manifest-tool/pkg/spatial/spike_in_panel.h"

#include <set>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/json/json_decode.h"
#include "manifest-tool/pkg/runcommon/json/json_value.h"
#include "manifest-tool/pkg/runcommon/json/json_writer.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"
#include "manifest-tool/pkg/spatial/panel_validation.h"

namespace kestrel::spatial {

namespace {

using json::Decoder;
using json::JsonWriter;
using json::Value;

constexpr const char* ADD_ON_INDENT = "    ";
constexpr size_t NAME_LIMIT = 64;
constexpr const char* NAME_PATTERN = "^[a-zA-Z0-9_-]*$";

// What every add-on batch must declare.
constexpr const char* SPIKE_IN_PMG_MASK = "Y4N*";
// N2Y9 spells out 2 + 9 = 11 positions, which equals SPIKE_IN_MIN_CYCLES; a change to one needs a
// look at the other and at the messages in ValidateSpikeInBarcodingPrimerTube, which repeat these
// values as text.
constexpr const char* SPIKE_IN_BARCODE_MASK = "N2Y9N*";
constexpr int32_t SPIKE_IN_MIN_CYCLES = 11;
constexpr int32_t SPIKE_IN_DEFAULT_MISMATCH = 2;

constexpr const char* CUSTOM_FOCUS_AREA = "Custom";
const char* const FOCUS_PANEL_AREAS[] = {"Immunology", "Neuroscience", "CellBiology"};
// Targets a custom-only add-on must hold in every batch.
const char* const CONTROL_PROTEINS[] = {"Control_Protein_1", "Control_Protein_2"};

// Empty text passes here because the pattern's star also matches nothing, so ValidateSpikeInPanel
// tests for an empty ID or Name first and gives that case its own message. The size is counted in
// bytes: 64 pass, 65 fail.
bool validName(const std::string& value) {
    return value.size() <= NAME_LIMIT && validation::IsRegex(NAME_PATTERN, value);
}

bool supportedVersion(const std::string& version) {
    for (const std::string& supported : SUPPORTED_PANEL_VERSIONS) {
        if (version == supported) {
            return true;
        }
    }
    return false;
}

// The returned pointers are borrowed from the add-on's records and stay valid only while the
// add-on holds them. value_or yields a temporary copy of the list, but it copies shared pointers,
// so the targets themselves outlive the loop. Null entries are dropped, which lets callers
// dereference each result.
std::vector<const BarcodingTarget*> batchTargets(const SpikeInPanel& addOn, const std::string& batchName) {
    std::vector<const BarcodingTarget*> targets;
    for (const auto& target : addOn.BarcodingTargets.value_or(std::vector<std::shared_ptr<BarcodingTarget>>{})) {
        if (target && target->BatchName == batchName) {
            targets.push_back(target.get());
        }
    }
    return targets;
}

bool hasCustomFocusTarget(const SpikeInPanel& addOn) {
    for (const auto& target : addOn.BarcodingTargets.value_or(std::vector<std::shared_ptr<BarcodingTarget>>{})) {
        if (target && target->FocusArea == CUSTOM_FOCUS_AREA) {
            return true;
        }
    }
    return false;
}

void appendAll(std::vector<std::string>& out, const std::vector<std::string>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

// Text that is not JSON fails with the parser's message; well-formed JSON with unfit content fails
// with the decoder's first error. The record is filled in place and handed out only after
// d.failed() has been tested.
SpikeInDecodeResult NewSpikeInPanelFromJson(const std::string& bytes) {
    SpikeInDecodeResult result;
    json::SyntaxError syntaxError;
    const std::optional<Value> document = json::parse(bytes, syntaxError);
    if (!document) {
        result.error = errors::Error{syntaxError.message};
        return result;
    }
    auto addOn = std::make_shared<SpikeInPanel>();
    Decoder d;
    SpikeInPanel& r = *addOn;
    if (document->type != Value::Type::Null) {
        d.object(*document, "SpikeInPanel", "SpikeInPanel",
                 {{"FileVersion", [&](const Value& x) { d.string(x, r.FileVersion); }},
                  {"ID", [&](const Value& x) { d.string(x, r.ID); }},
                  {"Name", [&](const Value& x) { d.string(x, r.Name); }},
                  {"MinSupportedPlatformVersion", [&](const Value& x) { d.string(x, r.MinSupportedPlatformVersion); }},
                  {"BarcodingPrimerTubes",
                   [&](const Value& x) {
                       d.recordList<BarcodingPrimerTube>(
                           x, r.BarcodingPrimerTubes, "list of BarcodingPrimerTube",
                           [&](const Value& item, BarcodingPrimerTube& t) { decodeBarcodingPrimerTube(d, item, t); });
                   }},
                  {"BarcodingTargets", [&](const Value& x) {
                       d.recordList<BarcodingTarget>(
                           x, r.BarcodingTargets, "list of BarcodingTarget",
                           [&](const Value& item, BarcodingTarget& t) { decodeBarcodingTarget(d, item, t); });
                   }}});
    }
    if (d.failed()) {
        result.error = errors::Error{d.firstError()->message};
        return result;
    }
    result.addOn = addOn;
    return result;
}

// The order of the calls fixes the order of the fields in the text, and each key must be written
// directly before its value. An EncodeError passes through to the caller; ToJson and
// ToJsonIndented turn it into empty text.
std::string encodeSpikeInPanel(const SpikeInPanel& addOn, const std::string& indentUnit) {
    JsonWriter w(indentUnit);
    w.beginObject();
    w.key("FileVersion");
    w.string(addOn.FileVersion);
    w.key("ID");
    w.string(addOn.ID);
    w.key("Name");
    w.string(addOn.Name);
    w.key("MinSupportedPlatformVersion");
    w.string(addOn.MinSupportedPlatformVersion);
    w.key("BarcodingPrimerTubes");
    json::writeRecordList(w, addOn.BarcodingPrimerTubes,
                          [&](const BarcodingPrimerTube& t) { writeBarcodingPrimerTube(w, t); });
    w.key("BarcodingTargets");
    json::writeRecordList(w, addOn.BarcodingTargets, [&](const BarcodingTarget& t) { writeBarcodingTarget(w, t); });
    w.endObject();
    return w.text();
}

std::string ToJson(const SpikeInPanel* addOn) {
    if (addOn == nullptr) {
        return "";
    }
    try {
        return encodeSpikeInPanel(*addOn, "");
    } catch (const json::EncodeError&) {
        return "";
    }
}

std::string ToJsonIndented(const SpikeInPanel* addOn) {
    if (addOn == nullptr) {
        return "";
    }
    try {
        return encodeSpikeInPanel(*addOn, ADD_ON_INDENT);
    } catch (const json::EncodeError&) {
        return "";
    }
}

std::shared_ptr<models::panelpb::SpikeInPanel> ToSpikeInPanelPb(const SpikeInPanel* addOn) {
    if (addOn == nullptr) {
        return nullptr;
    }
    auto message = std::make_shared<models::panelpb::SpikeInPanel>();
    message->FileVersion = addOn->FileVersion;
    message->ID = addOn->ID;
    message->Name = addOn->Name;
    message->MinSupportedPlatformVersion = addOn->MinSupportedPlatformVersion;
    for (const auto& tube : addOn->BarcodingPrimerTubes.value_or(std::vector<std::shared_ptr<BarcodingPrimerTube>>{})) {
        if (!tube) {
            // A null entry is kept as null so that the batches after it keep their positions.
            message->BarcodingPrimerTubes.push_back(nullptr);
            continue;
        }
        auto batch = std::make_shared<models::panelpb::BarcodingPrimerTube>();
        batch->BatchName = tube->BatchName;
        batch->PMGMask = tube->PMGMask;
        batch->BarcodeMask = tube->BarcodeMask;
        batch->MinCycles = tube->MinCycles;
        batch->DefaultMismatch = tube->DefaultMismatch;
        batch->RunOrder = tube->RunOrder;
        message->BarcodingPrimerTubes.push_back(batch);
    }
    message->BarcodingTargets = ToBarcodingTargetsPb(addOn->BarcodingTargets);
    return message;
}

bool PanelHasFocusPanelTarget(const SpikeInPanel* addOn) {
    if (addOn == nullptr) {
        return false;
    }
    for (const auto& target : addOn->BarcodingTargets.value_or(std::vector<std::shared_ptr<BarcodingTarget>>{})) {
        if (!target) {
            continue;
        }
        for (const char* area : FOCUS_PANEL_AREAS) {
            if (target->FocusArea == area) {
                return true;
            }
        }
    }
    return false;
}

// Each fixed setting is tested on its own, so MinCycles 10 with DefaultMismatch 1 gives two
// messages. The general batch check then adds at most one more, as it reports only its first
// failure.
std::pair<bool, std::vector<std::string>> ValidateSpikeInBarcodingPrimerTube(const BarcodingPrimerTube* tube) {
    if (tube == nullptr) {
        return {false, {"Custom add-on protein panel BarcodingPrimerTube is undefined"}};
    }
    std::vector<std::string> problems;
    if (tube->PMGMask != SPIKE_IN_PMG_MASK) {
        problems.push_back("Custom add-on protein panel BarcodingPrimerTube must have PMGMask Y4N*");
    }
    if (tube->BarcodeMask != SPIKE_IN_BARCODE_MASK) {
        problems.push_back("Custom add-on protein panel BarcodingPrimerTube must have BarcodeMask N2Y9N*");
    }
    if (tube->MinCycles != SPIKE_IN_MIN_CYCLES) {
        problems.push_back("Custom add-on protein panel BarcodingPrimerTube must have MinCycles 11");
    }
    if (tube->DefaultMismatch != SPIKE_IN_DEFAULT_MISMATCH) {
        problems.push_back("Custom add-on protein panel BarcodingPrimerTube must have DefaultMismatch 2");
    }
    if (errors::MaybeError error = ValidateBarcodingPrimerTube(tube, {true, models::KitTypeUnknown})) {
        problems.push_back(error->message);
    }
    return {problems.empty(), problems};
}

std::vector<std::string> ValidateSpikeInBarcodingTarget(size_t index, const BarcodingTarget* target) {
    if (target == nullptr) {
        return {fmt::format("BarcodingTarget {} is undefined", index)};
    }
    std::vector<std::string> problems;
    if (target->TargetType != "Protein" && target->TargetType != "Transcript") {
        problems.push_back("Custom add-on protein panel BarcodingTarget must have TargetType Protein or Transcript");
    }
    if (errors::MaybeError error = ValidateBarcodingTarget(target)) {
        problems.push_back(error->message);
    }
    return problems;
}

std::vector<std::string> ValidateSpikeInPanel(const SpikeInPanel* addOn) {
    if (addOn == nullptr) {
        return {"Custom add-on protein panel is undefined"};
    }
    // An unsupported version ends the check with this one message, so no other problem of the
    // add-on is listed until the version is accepted.
    if (!supportedVersion(addOn->FileVersion)) {
        return {UnSupportedPanelVersionError(addOn->FileVersion).message};
    }
    std::vector<std::string> problems;
    if (addOn->ID.empty()) {
        problems.push_back("Required custom add-on protein panel ID is undefined");
    } else if (!validName(addOn->ID)) {
        problems.push_back(
            "Custom add-on protein panel ID must be between 1 and 64 alphanumeric, dash and underscore characters");
    }
    if (addOn->Name.empty()) {
        problems.push_back("Required custom add-on protein panel Name is undefined");
    } else if (!validName(addOn->Name)) {
        problems.push_back(
            "Custom add-on protein panel Name must be between 1 and 64 alphanumeric, dash and underscore characters");
    }
    const auto tubes = addOn->BarcodingPrimerTubes.value_or(std::vector<std::shared_ptr<BarcodingPrimerTube>>{});
    // Null batches are reported in this pass; the second pass over the batches can then skip them
    // without losing a problem.
    for (const auto& tube : tubes) {
        appendAll(problems, ValidateSpikeInBarcodingPrimerTube(tube.get()).second);
    }
    // An absent target would otherwise reach the merged panel as a null entry.
    const auto targets = addOn->BarcodingTargets.value_or(std::vector<std::shared_ptr<BarcodingTarget>>{});
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i]) {
            problems.push_back(fmt::format("BarcodingTarget {} is undefined", i));
        }
    }

    // Decided once for the add-on, then applied to each batch. Targets of 'Custom' alone give
    // true; 'Custom' together with 'Immunology' gives false, and so does an add-on with no
    // 'Custom' target.
    const bool controlProteinsRequired = hasCustomFocusTarget(*addOn) && !PanelHasFocusPanelTarget(addOn);
    for (const auto& tube : tubes) {
        if (!tube) {
            continue;
        }
        const std::vector<const BarcodingTarget*> inBatch = batchTargets(*addOn, tube->BatchName);
        // Both limits are inclusive: 7 and 90 pass, 6 and 91 do not. A batch outside them gets
        // this message in place of the per-target and control protein checks, but still goes
        // through the collision check below. The message text repeats the limits, so it must
        // change with the constants.
        if (inBatch.size() < MIN_SPIKE_IN_BATCH_TARGETS || inBatch.size() > MAX_SPIKE_IN_BATCH_TARGETS) {
            problems.push_back(fmt::format("Custom add-on protein batch require between 7 and 90 BarcodingTargets. "
                                           "Found {} targets on batch '{}'",
                                           inBatch.size(), tube->BatchName));
        } else {
            // Fresh sets for each batch, so a name or control type may come back in another batch
            // of the add-on.
            std::set<std::string> names;
            std::set<std::string> controlTypes;
            for (size_t i = 0; i < inBatch.size(); ++i) {
                const BarcodingTarget& target = *inBatch[i];
                // insert reports false for a name already in the set; a name held three times
                // therefore gives two messages.
                if (!names.insert(target.Target).second) {
                    problems.push_back(fmt::format(
                        "Barcoding target name '{}' has already been used in BatchName '{}' and cannot be used again",
                        target.Target, tube->BatchName));
                }
                appendAll(problems, ValidateSpikeInBarcodingTarget(i, &target));
                if (errors::MaybeError error = ValidateBarcodingTargetControlType(target, controlTypes)) {
                    problems.push_back(error->message);
                }
            }
            if (controlProteinsRequired) {
                for (const char* control : CONTROL_PROTEINS) {
                    bool found = false;
                    for (const BarcodingTarget* target : inBatch) {
                        found = found || util::equalFold(target->Target, control);
                    }
                    if (!found) {
                        problems.push_back(fmt::format("Barcoding target name '{}' is missing", control));
                    }
                }
            }
        }
        appendAll(problems, CheckForTargetBarcodeCollisions(*tube, inBatch));
    }
    return problems;
}

// A field survives the copy only if both ToPanelPb and PanelFromPb carry it, so a new Panel field
// has to be added to both. The temporary message lives until PanelFromPb returns.
std::shared_ptr<Panel> Clone(const Panel* panel) {
    return PanelFromPb(ToPanelPb(panel).get());
}

// Three early exits leave the panel empty: no library, an add-on with problems, or a library that
// already has an add-on. Past them a panel is returned whatever the final check finds, so callers
// must look at errors, not at the panel pointer.
CustomPanelResult BuildCustomPanel(const Panel* library, const SpikeInPanel* addOn) {
    CustomPanelResult result;
    if (library == nullptr) {
        result.errors = {"panel is nil"};
        return result;
    }
    // Also rules out a null add-on, which is dereferenced below.
    result.errors = ValidateSpikeInPanel(addOn);
    if (!result.errors.empty()) {
        return result;
    }
    // One add-on per panel: the merge stores the add-on's ID here, and validation has ensured that
    // it is not empty, so a merged panel is refused on a second call.
    if (!library->SpikeInID.empty()) {
        result.errors = {"Panel already has a spike-in"};
        return result;
    }
    std::shared_ptr<Panel> merged = Clone(library);
    merged->SpikeInID = addOn->ID;
    merged->SpikeInName = addOn->Name;
    if (addOn->BarcodingPrimerTubes) {
        // Only the shared pointers are copied, so the merged panel and the add-on refer to the
        // same batch and target records; a later change through one shows in the other.
        merged->BarcodingPrimerTubes->insert(merged->BarcodingPrimerTubes->end(), addOn->BarcodingPrimerTubes->begin(),
                                             addOn->BarcodingPrimerTubes->end());
    }
    if (addOn->BarcodingTargets) {
        merged->BarcodingTargets->insert(merged->BarcodingTargets->end(), addOn->BarcodingTargets->begin(),
                                         addOn->BarcodingTargets->end());
    }
    // The earlier checks saw the add-on alone; this one covers its batches next to the library's.
    const PanelValidation validation = Validate(merged.get(), {true, models::KitTypeUnknown});
    result.panel = merged;
    result.errors = validation.errors;
    result.warnings = validation.warnings;
    return result;
}

} // namespace kestrel::spatial
