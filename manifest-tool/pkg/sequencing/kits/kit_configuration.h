#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/sequencing/kits/enums.h"

// The built-in catalogue of sequencing kits.
namespace kestrel::sequencing::kits {

struct LowDiversityConfig {
    bool AllowLowDiversity = false;
    int64_t MinimumI1 = 0;
    std::string TemplateMask;
};

struct ShiftPMGBy {
    bool AllowIfLowDiversityDisabled = false;
};

struct RecipeConfiguration {
    std::string ID;
    std::string DisplayName;
};

struct KitConfiguration {
    std::string Name;
    std::string Key;
    CycleCount cycleCount = CycleCount::NotSelected;
    TargetedReads targetedReads = TargetedReads::High;
    PrepType PreparationWorkflow = PrepType::None;
    std::string ChemistryVersion;
    std::string ChemistryVersionName;
    ChemistryType chemistryType = ChemistryType::Undefined;
    bool RAndD = false;
    bool Beta = false;
    bool IsLowThroughput = false;
    std::string TileSelection;
    LowDiversityConfig lowDiversityConfig;
    std::vector<LibraryType> LibraryTypes;
    std::optional<ShiftPMGBy> shiftPMGBy;
    int64_t MaxCycles = 0;
    int64_t DefaultR1Cycles = 0;
    int64_t DefaultR2Cycles = 0;
    int64_t DefaultI1Cycles = 0;
    int64_t DefaultI2Cycles = 0;
    int64_t MinimumR1Cycles = 0;
    int64_t MinimumR2Cycles = 0;
    int64_t MinimumI1Cycles = 0;
    int64_t MinimumI2Cycles = 0;
    bool DefaultI1FastQ = false;
    bool DefaultI2FastQ = false;
    bool DefaultUMIFastQ = false;
    std::string DefaultI1Mask;
    std::string DefaultI2Mask;
    std::string DefaultUmiMask;
    std::string DefaultR1FastQMask;
    std::string DefaultR2FastQMask;
    std::string DefaultI1MaskRead;
    std::string DefaultI2MaskRead;
    std::string DefaultUmiMaskRead;
    std::string DefaultR1FastQMaskRead;
    std::string DefaultR2FastQMaskRead;
    std::string DefaultR1Adapter;
    std::string DefaultR2Adapter;
    bool DefaultR1AdapterTrim = false;
    bool DefaultR2AdapterTrim = false;
    bool DefaultR1AdapterNMask = false;
    bool DefaultR2AdapterNMask = false;
    int64_t DefaultR1AdapterMinimumTrimmedLength = 0;
    int64_t DefaultR2AdapterMinimumTrimmedLength = 0;
    double DefaultR1AdapterMinimumStringency = 0;
    double DefaultR2AdapterMinimumStringency = 0;
    int64_t DefaultR1AdapterMinimumOverlap = 0;
    int64_t DefaultR2AdapterMinimumOverlap = 0;
    std::string DefaultAdapterTrimType;
    std::string TemplateMask;
    std::string ReadOrder;
    std::vector<std::string> SequencingCartridgePartNumbers;
    std::vector<std::string> FlowcellPartNumbers;
    int64_t FirstCartridgeMaxCycles = 0;
    std::vector<std::string> FirstCartridgeReads;
    std::vector<RecipeConfiguration> Recipes;
    bool SingleLane = false;
};

struct KitConfigurationLibrary {
    std::map<std::string, KitConfiguration> KitConfigurations;

    std::pair<const KitConfiguration*, bool> GetKitConfigurationFromKey(const std::string& key) const;
};

extern const char* const kitConfigurationsData;

// Decodes a catalogue text; the error names a duplicate key or the decoding failure.
std::pair<KitConfigurationLibrary, errors::MaybeError> loadKitConfigurationLibrary(std::string_view yamlText);

// Decodes both catalogue texts without installing them. The error reads
// "Failed to load kit configuration library: ..." or "Failed to load panel
// library: ...".
errors::MaybeError decodeCatalogues(std::string_view kitText, std::string_view panelText);

// Decodes the built-in catalogues (kits and panels) unless their first use
// already did; every call gives the outcome of that one decoding, with the
// message of decodeCatalogues.
errors::MaybeError LoadCatalogues();

// The process-wide catalogue, decoded from the built-in text on first use and
// only read afterwards; throws util::BuiltInDataError with LoadCatalogues'
// message when that text does not decode.
const KitConfigurationLibrary& kitConfigurationLibrary();

// "<kit>-<workflow>-<chemistry>[-<targeted reads>]", lower case; the targeted
// reads are left out for the Quorrel chemistry.
std::string GetKitConfigurationKey(const std::string& preparationWorkflow, const std::string& kitConfiguration,
                                   const std::string& chemistryVersion, const std::string& targetedReads);

std::pair<const KitConfiguration*, bool> GetKitConfigurationFromKey(const std::string& key);

bool IsVantorChemistry(const std::string& chemistry);
bool IsVantorPXChemistry(const std::string& chemistry);
bool IsVantorMKChemistry(const std::string& chemistry);
bool IsQuorrelChemistry(const std::string& chemistry);

} // namespace kestrel::sequencing::kits
