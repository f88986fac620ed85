/*
 * Decodes YAML text into a library of sequencing kit configurations, and builds and looks up the
 * string keys that identify them. Parsing walks each record's members through a table from YAML
 * name to setter. Bad values surface as exceptions inside that walk, and
 * loadKitConfigurationLibrary turns them into returned errors. The built-in catalogue is decoded
 * once, on first use, and shared by the lookup functions; LoadCatalogues forces that step, and the
 * panels' one, so that a bad catalogue is reported as an error value.
 */
#include "manifest-tool/pkg/sequencing/kits/kit_configuration.h"

#include <functional>

#include <yaml-cpp/yaml.h>

#include "kestrel/kit_configurations_yaml.h"
#include "manifest-tool/pkg/runcommon/util/built_in.h"
#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/sequencing/panels/panels.h"

namespace kestrel::sequencing::kits {

// Only a view of the built-in text; loadKitConfigurationLibrary makes its own std::string copy for
// the YAML parser.
const std::string_view kitConfigurationsData = KIT_CONFIGURATIONS_YAML;

namespace {

// Folds the loader's library-and-error pair into one value, so that the built-in catalogue and
// text supplied by a caller go through the same decoding and carry the same message prefix.
util::Decoded<KitConfigurationLibrary> decodeKitCatalogue(std::string_view text) {
    return util::decoded(loadKitConfigurationLibrary(text), "Failed to load kit configuration library");
}

// The function-local static is initialised once, even with concurrent first callers. It stores the
// outcome, good or bad: get() runs outside the initialiser, so an exception thrown there does not
// make the next call decode the text again.
const KitConfigurationLibrary& library() {
    static const util::Decoded<KitConfigurationLibrary> builtIn = decodeKitCatalogue(kitConfigurationsData);
    return builtIn.get();
}

// A decoding failure carried out of the field walk.
struct DecodeFailure {
    std::string message;
};

// The type of the target field selects the Parse overload. A set MaybeError means failure and
// becomes an exception that ends the whole load, not just the current record.
template <typename E>
void decodeEnum(const YAML::Node& node, E& out) {
    if (errors::MaybeError error = Parse(node.as<std::string>(), out)) {
        throw DecodeFailure{error->message};
    }
}

// A null node gives an empty list, so a key written with no value is accepted. An item that cannot
// convert to a string throws a YAML exception.
std::vector<std::string> decodeTexts(const YAML::Node& node) {
    std::vector<std::string> out;
    if (node.IsNull()) {
        return out;
    }
    for (const YAML::Node& item : node) {
        out.push_back(item.as<std::string>());
    }
    return out;
}

using FieldTable = std::map<std::string, std::function<void(const YAML::Node&, KitConfiguration&)>>;

// The argument serves as both the YAML key and the member name, so renaming a member also changes
// the key that is read. Fields whose two spellings differ, such as DefaultUmiFastQ and
// DefaultUMIFastQ, or that need special decoding have handwritten entries instead.
#define KIT_TEXT(name)                                                                        \
    {                                                                                         \
        #name, [](const YAML::Node& n, KitConfiguration& k) { k.name = n.as<std::string>(); } \
    }
#define KIT_INT(name)                                                                     \
    {                                                                                     \
        #name, [](const YAML::Node& n, KitConfiguration& k) { k.name = n.as<int64_t>(); } \
    }
#define KIT_BOOL(name)                                                                 \
    {                                                                                  \
        #name, [](const YAML::Node& n, KitConfiguration& k) { k.name = n.as<bool>(); } \
    }
#define KIT_DOUBLE(name)                                                                 \
    {                                                                                    \
        #name, [](const YAML::Node& n, KitConfiguration& k) { k.name = n.as<double>(); } \
    }

// A KitConfiguration member is filled from YAML only if it has an entry here, so a new field needs
// one too. The table is built on the first call and then shared by reference.
const FieldTable& kitFields() {
    static const FieldTable table = {
        KIT_TEXT(Name),
        KIT_TEXT(Key),
        {"CycleCount", [](const YAML::Node& n, KitConfiguration& k) { decodeEnum(n, k.cycleCount); }},
        {"TargetedReads", [](const YAML::Node& n, KitConfiguration& k) { decodeEnum(n, k.targetedReads); }},
        {"PreparationWorkflow", [](const YAML::Node& n, KitConfiguration& k) { decodeEnum(n, k.PreparationWorkflow); }},
        KIT_TEXT(ChemistryVersion),
        KIT_TEXT(ChemistryVersionName),
        {"ChemistryType", [](const YAML::Node& n, KitConfiguration& k) { decodeEnum(n, k.chemistryType); }},
        KIT_BOOL(RAndD),
        KIT_BOOL(Beta),
        KIT_BOOL(IsLowThroughput),
        KIT_TEXT(TileSelection),
        {"LowDiversityConfig",
         [](const YAML::Node& n, KitConfiguration& k) {
             // Each sub-key is optional; an absent one leaves the record's current value in place.
             if (n["AllowLowDiversity"])
                 k.lowDiversityConfig.AllowLowDiversity = n["AllowLowDiversity"].as<bool>();
             if (n["MinimumI1"])
                 k.lowDiversityConfig.MinimumI1 = n["MinimumI1"].as<int64_t>();
             if (n["TemplateMask"])
                 k.lowDiversityConfig.TemplateMask = n["TemplateMask"].as<std::string>();
         }},
        {"LibraryTypes",
         [](const YAML::Node& n, KitConfiguration& k) {
             k.LibraryTypes.clear();
             for (const std::string& text : decodeTexts(n)) {
                 // One unrecognised library type rejects the entire catalogue rather than being
                 // skipped.
                 LibraryType type = LibraryType::None;
                 if (errors::MaybeError error = Parse(text, type)) {
                     throw DecodeFailure{error->message};
                 }
                 k.LibraryTypes.push_back(type);
             }
         }},
        {"ShiftPMGBy",
         [](const YAML::Node& n, KitConfiguration& k) {
             // Null and an empty map differ: null leaves the optional unset, while an empty map
             // sets it with a default-constructed value.
             if (n.IsNull()) {
                 k.shiftPMGBy.reset();
                 return;
             }
             k.shiftPMGBy.emplace();
             if (n["AllowIfLowDiversityDisabled"]) {
                 k.shiftPMGBy->AllowIfLowDiversityDisabled = n["AllowIfLowDiversityDisabled"].as<bool>();
             }
         }},
        KIT_INT(MaxCycles),
        KIT_INT(DefaultR1Cycles),
        KIT_INT(DefaultR2Cycles),
        KIT_INT(DefaultI1Cycles),
        KIT_INT(DefaultI2Cycles),
        KIT_INT(MinimumR1Cycles),
        KIT_INT(MinimumR2Cycles),
        KIT_INT(MinimumI1Cycles),
        KIT_INT(MinimumI2Cycles),
        KIT_BOOL(DefaultI1FastQ),
        KIT_BOOL(DefaultI2FastQ),
        {"DefaultUmiFastQ", [](const YAML::Node& n, KitConfiguration& k) { k.DefaultUMIFastQ = n.as<bool>(); }},
        KIT_TEXT(DefaultI1Mask),
        KIT_TEXT(DefaultI2Mask),
        KIT_TEXT(DefaultUmiMask),
        KIT_TEXT(DefaultR1FastQMask),
        KIT_TEXT(DefaultR2FastQMask),
        KIT_TEXT(DefaultI1MaskRead),
        KIT_TEXT(DefaultI2MaskRead),
        KIT_TEXT(DefaultUmiMaskRead),
        KIT_TEXT(DefaultR1FastQMaskRead),
        KIT_TEXT(DefaultR2FastQMaskRead),
        KIT_TEXT(DefaultR1Adapter),
        KIT_TEXT(DefaultR2Adapter),
        KIT_BOOL(DefaultR1AdapterTrim),
        KIT_BOOL(DefaultR2AdapterTrim),
        KIT_BOOL(DefaultR1AdapterNMask),
        KIT_BOOL(DefaultR2AdapterNMask),
        KIT_INT(DefaultR1AdapterMinimumTrimmedLength),
        KIT_INT(DefaultR2AdapterMinimumTrimmedLength),
        KIT_DOUBLE(DefaultR1AdapterMinimumStringency),
        KIT_DOUBLE(DefaultR2AdapterMinimumStringency),
        KIT_INT(DefaultR1AdapterMinimumOverlap),
        KIT_INT(DefaultR2AdapterMinimumOverlap),
        KIT_TEXT(DefaultAdapterTrimType),
        KIT_TEXT(TemplateMask),
        KIT_TEXT(ReadOrder),
        {"SequencingCartridgePartNumbers",
         [](const YAML::Node& n, KitConfiguration& k) { k.SequencingCartridgePartNumbers = decodeTexts(n); }},
        {"FlowcellPartNumbers",
         [](const YAML::Node& n, KitConfiguration& k) { k.FlowcellPartNumbers = decodeTexts(n); }},
        KIT_INT(FirstCartridgeMaxCycles),
        {"FirstCartridgeReads",
         [](const YAML::Node& n, KitConfiguration& k) { k.FirstCartridgeReads = decodeTexts(n); }},
        {"Recipes",
         [](const YAML::Node& n, KitConfiguration& k) {
             k.Recipes.clear();
             if (n.IsNull()) {
                 return;
             }
             // Both sub-keys are optional, and a recipe lacking either one is still added, in
             // catalogue order.
             for (const YAML::Node& item : n) {
                 RecipeConfiguration recipe;
                 if (item["ID"])
                     recipe.ID = item["ID"].as<std::string>();
                 if (item["DisplayName"])
                     recipe.DisplayName = item["DisplayName"].as<std::string>();
                 k.Recipes.push_back(recipe);
             }
         }},
        KIT_BOOL(SingleLane),
    };
    return table;
}

#undef KIT_TEXT
#undef KIT_INT
#undef KIT_BOOL
#undef KIT_DOUBLE

} // namespace

// The pointer refers to the entry held by this library, so it must not outlive the library. The
// key is used as given, with no change of case or trimming.
std::pair<const KitConfiguration*, bool> KitConfigurationLibrary::GetKitConfigurationFromKey(
    const std::string& key) const {
    const auto found = KitConfigurations.find(key);
    if (found == KitConfigurations.end()) {
        return {nullptr, false};
    }
    return {&found->second, true};
}

// Returns either a complete library with no error or an empty library with an error, never a
// partly filled one. The first problem met ends the load.
std::pair<KitConfigurationLibrary, errors::MaybeError> loadKitConfigurationLibrary(std::string_view yamlText) {
    KitConfigurationLibrary result;
    try {
        const YAML::Node root = YAML::Load(std::string(yamlText));
        // Empty text loads as a null node, so it is rejected here too.
        if (!root.IsSequence()) {
            return {KitConfigurationLibrary{}, errors::Error{"kit catalogue is not a list"}};
        }
        const FieldTable& fields = kitFields();
        std::vector<KitConfiguration> records;
        for (const YAML::Node& item : root) {
            KitConfiguration record;
            for (const auto& member : item) {
                // Names match with exact case, and a member without a table entry is ignored, so
                // additional catalogue keys do not stop the load.
                const auto field = fields.find(member.first.as<std::string>());
                if (field != fields.end()) {
                    field->second(member.second, record);
                }
            }
            records.push_back(std::move(record));
        }
        // Runs after all records are decoded, so a bad value in a later record is reported ahead
        // of a duplicate key between earlier ones.
        for (KitConfiguration& record : records) {
            if (result.KitConfigurations.count(record.Key) != 0) {
                return {KitConfigurationLibrary{}, errors::Error{"Found duplicate kit key '" + record.Key + "'"}};
            }
            // Copied first so that the map key does not depend on a record that is being moved
            // from.
            const std::string key = record.Key;
            result.KitConfigurations.emplace(key, std::move(record));
        }
    } catch (const DecodeFailure& failure) {
        return {KitConfigurationLibrary{}, errors::Error{failure.message}};
    } catch (const YAML::Exception& error) {
        return {KitConfigurationLibrary{}, errors::Error{error.what()}};
    }
    return {std::move(result), std::nullopt};
}

// Checks the two given texts without touching the built-in catalogues. The kit text goes first,
// and if it fails the panel text is not decoded.
errors::MaybeError decodeCatalogues(std::string_view kitText, std::string_view panelText) {
    if (errors::MaybeError failure = decodeKitCatalogue(kitText).failure) {
        return failure;
    }
    return panels::decodePanelCatalogue(panelText).failure;
}

errors::MaybeError LoadCatalogues() {
    try {
        // Both results are discarded; the calls are made to trigger decoding and raise its failure
        // here instead of at a later lookup.
        library();
        panels::panelLibrary();
    } catch (const util::BuiltInDataError& failure) {
        return errors::Error{failure.what()};
    }
    return std::nullopt;
}

// This is the instance that the free GetKitConfigurationFromKey searches, so pointers from that
// function refer to entries in it.
const KitConfigurationLibrary& kitConfigurationLibrary() {
    return library();
}

// Joins the lower-cased parts with hyphens. For example, "Mini", "WT", "2" and "100K" give
// "mini-wt-vantor-100k", because chemistry "2" is an alias for Vantor. With chemistry "Quorrel"
// the reads are left out, giving "mini-wt-quorrel". Workflow and chemistry are not trimmed, so
// blanks around them become part of the key.
std::string GetKitConfigurationKey(const std::string& preparationWorkflow, const std::string& kitConfiguration,
                                   const std::string& chemistryVersion, const std::string& targetedReads) {
    const std::string chemistry = chemistryVersion == "2" ? "Vantor" : chemistryVersion;
    std::string key = util::toLower(util::trimSpace(kitConfiguration)) + "-" + util::toLower(preparationWorkflow) +
                      "-" + util::toLower(chemistry);
    if (!util::equalFold(chemistry, "Quorrel")) {
        key += "-" + util::toLower(util::trimSpace(targetedReads));
    }
    return key;
}

// The pointer refers to the shared built-in library, which lives until the program exits. It is
// null when the flag is false.
std::pair<const KitConfiguration*, bool> GetKitConfigurationFromKey(const std::string& key) {
    return library().GetKitConfigurationFromKey(key);
}

// Accepts the same "2" alias as GetKitConfigurationKey. The whole string is compared, not a
// prefix, so "VantorPX" and "VantorMK" are not matched here.
bool IsVantorChemistry(const std::string& chemistry) {
    return util::equalFold(chemistry, "Vantor") || chemistry == "2";
}
// Two spellings count as this chemistry, and case is ignored for both.
bool IsVantorPXChemistry(const std::string& chemistry) {
    return util::equalFold(chemistry, "VantorPX") || util::equalFold(chemistry, "VantorV1.5");
}
bool IsVantorMKChemistry(const std::string& chemistry) {
    return util::equalFold(chemistry, "VantorMK");
}
bool IsQuorrelChemistry(const std::string& chemistry) {
    return util::equalFold(chemistry, "Quorrel");
}

} // namespace kestrel::sequencing::kits
