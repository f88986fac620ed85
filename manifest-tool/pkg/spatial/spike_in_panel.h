#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/models/panel_messages.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/spatial/panel.h"

// A custom add-on protein panel: one or more barcoding batches of custom
// protein targets that are merged into an existing library panel.
namespace kestrel::spatial {

// Targets an add-on batch must hold.
constexpr size_t MIN_SPIKE_IN_BATCH_TARGETS = 7;
constexpr size_t MAX_SPIKE_IN_BATCH_TARGETS = 90;

struct SpikeInPanel {
    std::string FileVersion;
    std::string ID;
    std::string Name;
    std::string MinSupportedPlatformVersion; // carried, not checked, not merged
    RecordList<BarcodingPrimerTube> BarcodingPrimerTubes;
    RecordList<BarcodingTarget> BarcodingTargets;
};

struct SpikeInDecodeResult {
    std::shared_ptr<SpikeInPanel> addOn; // none on failure
    errors::MaybeError error;
};

// Decodes an add-on by the reading rules of Panel.json; the JSON value null
// gives an add-on with every field empty.
SpikeInDecodeResult NewSpikeInPanelFromJson(const std::string& bytes);

// The JSON form with the given indent unit (empty: compact). Throws
// json::EncodeError for a value JSON cannot hold.
std::string encodeSpikeInPanel(const SpikeInPanel& addOn, const std::string& indentUnit);
// Compact and indented (four blanks) forms; empty text for an absent add-on or
// one that cannot be encoded.
std::string ToJson(const SpikeInPanel* addOn);
std::string ToJsonIndented(const SpikeInPanel* addOn);

std::shared_ptr<models::panelpb::SpikeInPanel> ToSpikeInPanelPb(const SpikeInPanel* addOn);

// Whether a target belongs to one of the focus panels (Immunology,
// Neuroscience, CellBiology); false for an absent add-on.
bool PanelHasFocusPanelTarget(const SpikeInPanel* addOn);

// Every problem of an add-on, in a fixed order; empty when it is acceptable.
std::vector<std::string> ValidateSpikeInPanel(const SpikeInPanel* addOn);
// Passed exactly when the list is empty.
std::pair<bool, std::vector<std::string>> ValidateSpikeInBarcodingPrimerTube(const BarcodingPrimerTube* tube);
std::vector<std::string> ValidateSpikeInBarcodingTarget(size_t index, const BarcodingTarget* target);

// A copy of the panel that shares nothing with it, made through the message form.
std::shared_ptr<Panel> Clone(const Panel* panel);

struct CustomPanelResult {
    std::shared_ptr<Panel> panel; // the merged panel, also when it has errors
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// The library panel with the add-on's batches and targets after its own and
// the add-on's identity as SpikeInID and SpikeInName, checked as a whole.
CustomPanelResult BuildCustomPanel(const Panel* library, const SpikeInPanel* addOn);

} // namespace kestrel::spatial
