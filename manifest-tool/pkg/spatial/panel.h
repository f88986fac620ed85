#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/models/enums.h"
#include "manifest-tool/pkg/models/panel_messages.h"
#include "manifest-tool/pkg/runcommon/errors/errors.h"

namespace kestrel::json {
class Decoder;
class JsonWriter;
struct Value;
} // namespace kestrel::json

// The assay panel as the manifest tool reads it from Panel.json. Lists hold
// references to records; an entry may be absent (a JSON null).
namespace kestrel::spatial {

template <typename T>
using RecordList = std::optional<std::vector<std::shared_ptr<T>>>;
using TextList = std::optional<std::vector<std::string>>;

struct ImagingPrimerTube {
    std::string BatchName;
    int32_t MinCycles = 0;
    int32_t RunOrder = 0;
    std::string Type;
};

struct BarcodingPrimerTube {
    std::string BatchName;
    std::string PMGMask;
    std::string BarcodeMask;
    int32_t MinCycles = 0;
    int32_t DefaultMismatch = 0;
    int32_t RunOrder = 0;
};

struct DISSTarget {
    std::string TargetSiteName;
    std::string TargetMask;
    bool CellAssignment = false;
    TextList RTOligos;
    std::string SequencingPrimer;
};

struct DISSPrimerTube {
    std::string BatchName;
    std::string AssayType;
    std::string PMGMask;
    std::string FastqMask;
    int32_t MinCycles = 0;
    int32_t RunOrder = 0;
    RecordList<DISSTarget> Targets; // JSON key "DISSTargets"
    TextList RTOligos;
    TextList SequencingPrimers;
};

struct CycleBase {
    int32_t Cycle = 0;
    std::string Base;
};

struct ImagingTarget {
    std::string BatchName;
    std::string TargetType;
    std::string Target;
    RecordList<CycleBase> CycleBases;
    std::string ControlType;
    float ProbeConcentration = 0;
    TextList Analyses;
};

struct BarcodingTarget {
    std::string BatchName;
    std::string Target;
    std::string TargetType;
    std::string Barcode;
    std::string ControlType;
    float ProbeConcentration = 0;
    std::string FocusName; // left out of the JSON form when empty
    std::string FocusArea; // left out of the JSON form when empty
};

struct PanelAnalysisSettings {
    std::string NuclearTarget;
    std::string CellBoundaryTarget;
    std::string SupplementaryCellBoundaryTarget;
};

// The fields shared with the custom add-on panel merge.
struct BasePanel {
    std::string FileVersion;
    std::string ID;
    std::string Name;
    std::string KitType;
    bool IncludesCellAssignment = false;
    RecordList<ImagingPrimerTube> ImagingPrimerTubes;
    RecordList<BarcodingPrimerTube> BarcodingPrimerTubes;
    RecordList<DISSPrimerTube> DISSPrimerTubes;
    RecordList<ImagingTarget> ImagingTargets;
    RecordList<BarcodingTarget> BarcodingTargets;
    TextList PanelCartridgePartNumbers;
    std::shared_ptr<PanelAnalysisSettings> AnalysisSettings;
    std::string SpikeInID;   // left out of the JSON form when empty
    std::string SpikeInName; // left out of the JSON form when empty
};

struct Panel : BasePanel {
    bool CloudReleased = false;
    std::string MinSupportedPlatformVersion;
};

struct PanelDecodeResult {
    std::shared_ptr<Panel> panel; // absent for the JSON text null
    errors::MaybeError error;     // syntax or type error of the decoder
};

// Decodes a panel JSON text: keys matched without regard to case, unknown keys
// ignored, a value of the wrong type or out of range fails the whole read.
PanelDecodeResult decodePanel(const std::string& text);

// The JSON form of Panel.json with the given indent unit (empty: compact).
// Throws json::EncodeError for a value JSON cannot hold (a concentration that
// is not a finite number), before anything could have been written.
std::string encodePanel(const Panel& panel, const std::string& indentUnit);
std::string encodeBasePanel(const BasePanel& panel, const std::string& indentUnit);

// The JSON forms of a barcoding batch and target, shared with the custom
// add-on panel file.
void decodeBarcodingPrimerTube(json::Decoder& d, const json::Value& v, BarcodingPrimerTube& r);
void decodeBarcodingTarget(json::Decoder& d, const json::Value& v, BarcodingTarget& r);
void writeBarcodingPrimerTube(json::JsonWriter& w, const BarcodingPrimerTube& r);
void writeBarcodingTarget(json::JsonWriter& w, const BarcodingTarget& r);

// Indented (four blanks) and compact forms; empty text for an absent panel or
// one that cannot be encoded.
std::string ToJsonIndented(const Panel* panel);
std::string ToJsonIndented(const BasePanel* panel);
std::string ToJson(const Panel* panel);

// Conversions to and from the message form; absent in gives absent out.
std::shared_ptr<models::spatialpb::Panel> ToPanelPb(const Panel* panel);
std::shared_ptr<Panel> PanelFromPb(const models::spatialpb::Panel* message);
std::vector<std::shared_ptr<models::panelpb::BarcodingTarget>> ToBarcodingTargetsPb(
    const RecordList<BarcodingTarget>& targets);
RecordList<BarcodingTarget> BarcodingTargetsFromPb(
    const std::vector<std::shared_ptr<models::panelpb::BarcodingTarget>>& targets);
std::vector<std::shared_ptr<models::panelpb::DISSPrimerTube>> ToDISSPrimerTubesPb(
    const RecordList<DISSPrimerTube>& tubes);
RecordList<DISSPrimerTube> DISSPrimerTubesFromPb(
    const std::vector<std::shared_ptr<models::panelpb::DISSPrimerTube>>& tubes);

// Enumerator texts to numbers, without regard to letter case; unknown texts give 0
// (an empty kit type is the cytoprofiling kit).
models::SpatialKitType MapSpatialKitTypeToPb(const std::string& text);
models::FocusName MapFocusNameToPb(const std::string& text);
models::FocusArea MapFocusAreaToPb(const std::string& text);
models::AssayType mapAssayTypeToPb(const std::string& text);

// The panel file format versions the tool reads.
extern const std::vector<std::string> SUPPORTED_PANEL_VERSIONS;
errors::Error UnSupportedPanelVersionError(const std::string& fileVersion);

// "a", "a and b", "a, b, and c".
std::string joinWithAnd(const std::vector<std::string>& items);

template <typename T>
struct ParsedNumber {
    T value{};
    errors::MaybeError error;
};

// Empty text gives the default. Text that is not a decimal integer, or whose
// value does not fit 32 bits, is an error.
ParsedNumber<int32_t> intFromStr(const std::string& text, int32_t defaultValue);
// Empty text gives the default. Text that is not a number, or whose value is
// beyond the single-precision range, is an error.
ParsedNumber<float> floatFromStr(const std::string& text, float defaultValue);

} // namespace kestrel::spatial
