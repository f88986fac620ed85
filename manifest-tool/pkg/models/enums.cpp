#include "manifest-tool/pkg/models/enums.h"

#include <utility>

namespace kestrel::models {

namespace {

template <size_t N>
std::string nameOf(int32_t value, const std::pair<int32_t, const char*> (&names)[N]) {
    for (const auto& [number, name] : names) {
        if (number == value) {
            return name;
        }
    }
    return std::to_string(value);
}

} // namespace

std::string toString(SpatialKitType value) {
    static const std::pair<int32_t, const char*> NAMES[] = {{0, "KitTypeUnknown"},
                                                            {1, "KitTypeCytoprofiling"},
                                                            {100, "KitTypeOptimizationV1"},
                                                            {101, "KitTypeAntibodyScreening"},
                                                            {200, "KitTypeDirectInSampleSequencing"}};
    return nameOf(value, NAMES);
}

std::string toString(ControlType value) {
    static const std::pair<int32_t, const char*> NAMES[] = {
        {0, "ControlTypeUnknown"}, {1, "NontargetingControl"}, {2, "TargetingControl"}};
    return nameOf(value, NAMES);
}

std::string toString(AssayType value) {
    static const std::pair<int32_t, const char*> NAMES[] = {{0, "AssayTypeUnknown"},
                                                            {1, "ThreePrimeUntargeted"},
                                                            {2, "TargetedTranscriptomeProfiling"},
                                                            {3, "SpecializedTargeted"}};
    return nameOf(value, NAMES);
}

std::string toString(FocusArea value) {
    static const std::pair<int32_t, const char*> NAMES[] = {
        {0, "FocusAreaUnknown"}, {1, "Custom"}, {2, "Immunology"}, {3, "Neuroscience"}, {4, "CellBiology"}};
    return nameOf(value, NAMES);
}

std::string toString(FocusName value) {
    static const std::pair<int32_t, const char*> NAMES[] = {
        {0, "FocusNameUnknown"}, {1, "CustomProtein"},           {41, "TCellActivation"},  {42, "CytokineSignaling"},
        {43, "InnateImmunity"},  {61, "Neurodegeneration"},      {62, "Neurodevelopment"}, {63, "Neuroinflammation"},
        {81, "CellMetabolism"},  {82, "CellStressAndApoptosis"}, {83, "GeneRegulation"}};
    return nameOf(value, NAMES);
}

std::string toString(ImagingPrimerTubeType value) {
    static const std::pair<int32_t, const char*> NAMES[] = {
        {0, "ImagingPrimerTubeTypeUnknown"}, {1, "PreAmp"}, {2, "PostAmp"}};
    return nameOf(value, NAMES);
}

} // namespace kestrel::models
