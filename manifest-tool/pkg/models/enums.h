#pragma once

#include <cstdint>
#include <string>

// Enumerations of the tool's shared message packages. The text form of a value
// is its enumerator name; a number without a name reads as its decimal digits.
namespace kestrel::models {

enum SpatialKitType : int32_t {
    KitTypeUnknown = 0,
    KitTypeCytoprofiling = 1,
    KitTypeOptimizationV1 = 100,
    KitTypeAntibodyScreening = 101,
    KitTypeDirectInSampleSequencing = 200,
};

enum ControlType : int32_t {
    ControlTypeUnknown = 0,
    NontargetingControl = 1,
    TargetingControl = 2,
};

enum AssayType : int32_t {
    AssayTypeUnknown = 0,
    ThreePrimeUntargeted = 1,
    TargetedTranscriptomeProfiling = 2,
    SpecializedTargeted = 3,
};

enum FocusArea : int32_t {
    FocusAreaUnknown = 0,
    Custom = 1,
    Immunology = 2,
    Neuroscience = 3,
    CellBiology = 4,
};

enum FocusName : int32_t {
    FocusNameUnknown = 0,
    CustomProtein = 1,
    TCellActivation = 41,
    CytokineSignaling = 42,
    InnateImmunity = 43,
    Neurodegeneration = 61,
    Neurodevelopment = 62,
    Neuroinflammation = 63,
    CellMetabolism = 81,
    CellStressAndApoptosis = 82,
    GeneRegulation = 83,
};

enum ImagingPrimerTubeType : int32_t {
    ImagingPrimerTubeTypeUnknown = 0,
    PreAmp = 1,
    PostAmp = 2,
};

std::string toString(SpatialKitType value);
std::string toString(ControlType value);
std::string toString(AssayType value);
std::string toString(FocusArea value);
std::string toString(FocusName value);
std::string toString(ImagingPrimerTubeType value);

} // namespace kestrel::models
