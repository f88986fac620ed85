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
#include "manifest-tool/pkg/sequencing/kits/kit_defaults.h"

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

// One catalogue record: the kit's identity and, from KitDefaults, the limits
// and defaults a manifest takes from it.
struct KitConfiguration : KitDefaults {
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
    std::string TemplateMask;
    std::string ReadOrder;
    std::vector<std::string> SequencingCartridgePartNumbers;
    std::vector<std::string> FlowcellPartNumbers;
    std::vector<RecipeConfiguration> Recipes;
    bool SingleLane = false;
};

struct KitConfigurationLibrary {
    std::map<std::string, KitConfiguration> KitConfigurations;

    std::pair<const KitConfiguration*, bool> GetKitConfigurationFromKey(const std::string& key) const;
};

// The built-in catalogue text (resources/kestrel/kit_configurations.yaml).
extern const std::string_view kitConfigurationsData;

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
