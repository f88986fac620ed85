#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"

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
    RecordList<DISSTarget> Targets;  // JSON key "DISSTargets"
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
    std::string FocusName;
    std::string FocusArea;
};

struct PanelAnalysisSettings {
    std::string NuclearTarget;
    std::string CellBoundaryTarget;
    std::string SupplementaryCellBoundaryTarget;
};

struct Panel {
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
    std::string SpikeInID;
    std::string SpikeInName;
    bool CloudReleased = false;
    std::string MinSupportedPlatformVersion;
};

struct PanelDecodeResult {
    std::shared_ptr<Panel> panel;  // absent for the JSON text null
    errors::MaybeError error;      // syntax or type error of the decoder
};

// Decodes a panel JSON text: keys matched without regard to case, unknown keys
// ignored, a value of the wrong type or out of range fails the whole read.
PanelDecodeResult decodePanel(const std::string& text);

} // namespace kestrel::spatial
