/*
 * Copies a whole panel record into its message form and back, and turns the text of number cells
 * into values. Both directions work field by field: two list templates walk the lists, small
 * converters handle one record each, and texts such as kit type, assay type and focus become
 * enumerators on the way out and texts again on the way back. The round trip is not exact: an
 * absent list returns as a present, empty one, and a text that matches no enumerator loses its
 * wording. No state is kept between calls; unmatched text becomes an unknown enumerator without an
 * error, while a bad number is reported in the returned result.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/panel.h"

// The panel's message-form conversions, its enumerator texts and the number
// parsers of the panel CSV.
namespace kestrel::spatial {

namespace pb = models::panelpb;
namespace spb = models::spatialpb;

namespace {

// Searched from the top by MapFocusNameToPb without regard to case. A focus name missing from this
// table is read as FocusNameUnknown, so a new enumerator needs a row here before its text can be
// converted.
constexpr std::pair<const char*, models::FocusName> FOCUS_NAMES[] = {
    {"FocusNameUnknown", models::FocusNameUnknown}, {"CustomProtein", models::CustomProtein},
    {"TCellActivation", models::TCellActivation},   {"CytokineSignaling", models::CytokineSignaling},
    {"InnateImmunity", models::InnateImmunity},     {"Neurodegeneration", models::Neurodegeneration},
    {"Neurodevelopment", models::Neurodevelopment}, {"Neuroinflammation", models::Neuroinflammation},
    {"CellMetabolism", models::CellMetabolism},     {"CellStressAndApoptosis", models::CellStressAndApoptosis},
    {"GeneRegulation", models::GeneRegulation},
};

// Targets of a DISS site keep only their non-empty RT oligos.
std::vector<std::string> withoutEmpty(const std::vector<std::string>& items) {
    // Order and duplicates are kept, so {"A", "", "B", "A"} gives {"A", "B", "A"}. A text of
    // blanks is not empty and stays.
    std::vector<std::string> out;
    for (const std::string& item : items) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

// Converts a record list with one call of `convert` per item. An absent list and an empty one both
// give an empty vector, so the message cannot tell them apart. A null item stays null instead of
// being dropped, which keeps every position the same as in the source.
template <typename From, typename To, typename Convert>
std::vector<std::shared_ptr<To>> toMessages(const RecordList<From>& list, Convert convert) {
    std::vector<std::shared_ptr<To>> out;
    if (!list) {
        return out;
    }
    for (const auto& item : *list) {
        out.push_back(item ? std::make_shared<To>(convert(*item)) : nullptr);
    }
    return out;
}

// The way back from toMessages, with the same treatment of null items.
template <typename From, typename To, typename Convert>
RecordList<To> fromMessages(const std::vector<std::shared_ptr<From>>& list, Convert convert) {
    RecordList<To> out;
    // Makes the list present even when there is nothing to add, so code reading a converted panel
    // sees an empty list and not an absent one.
    out.emplace();
    for (const auto& item : list) {
        out->push_back(item ? std::make_shared<To>(convert(*item)) : nullptr);
    }
    return out;
}

// The two focus texts go through the tolerant lookups below: " customprotein " becomes
// CustomProtein, while a text that matches nothing becomes the unknown enumerator and its wording
// is lost.
pb::BarcodingTarget toBarcodingTargetPb(const BarcodingTarget& t) {
    pb::BarcodingTarget m;
    m.BatchName = t.BatchName;
    m.Target = t.Target;
    m.TargetType = t.TargetType;
    m.Barcode = t.Barcode;
    m.ControlType = t.ControlType;
    m.ProbeConcentration = t.ProbeConcentration;
    m.FocusName = MapFocusNameToPb(t.FocusName);
    m.FocusArea = MapFocusAreaToPb(t.FocusArea);
    return m;
}

BarcodingTarget barcodingTargetFromPb(const pb::BarcodingTarget& m) {
    BarcodingTarget t;
    t.BatchName = m.BatchName;
    t.Target = m.Target;
    t.TargetType = m.TargetType;
    t.Barcode = m.Barcode;
    t.ControlType = m.ControlType;
    t.ProbeConcentration = m.ProbeConcentration;
    // Unknown focus values become empty text instead of the enumerator's own name. A target that
    // had no focus therefore has none after a round trip, and one with an unrecognised focus comes
    // back blank.
    t.FocusName = m.FocusName != models::FocusNameUnknown ? models::toString(m.FocusName) : "";
    t.FocusArea = m.FocusArea != models::FocusAreaUnknown ? models::toString(m.FocusArea) : "";
    return t;
}

// Oligo lists are treated differently at the two levels: blanks are dropped from each target's
// list, but the tube's own list is copied as it stands. Absent lists become empty ones, because
// the message holds plain vectors.
pb::DISSPrimerTube toDissPrimerTubePb(const DISSPrimerTube& t) {
    pb::DISSPrimerTube m;
    m.BatchName = t.BatchName;
    m.AssayType = mapAssayTypeToPb(t.AssayType);
    m.PMGMask = t.PMGMask;
    m.FastqMask = t.FastqMask;
    m.MinCycles = t.MinCycles;
    m.RunOrder = t.RunOrder;
    m.Targets = toMessages<DISSTarget, pb::DISSTarget>(t.Targets, [](const DISSTarget& target) {
        pb::DISSTarget out;
        out.TargetSiteName = target.TargetSiteName;
        out.TargetMask = target.TargetMask;
        out.CellAssignment = target.CellAssignment;
        out.RTOligos = withoutEmpty(target.RTOligos.value_or(std::vector<std::string>{}));
        out.SequencingPrimer = target.SequencingPrimer;
        return out;
    });
    m.RTOligos = t.RTOligos.value_or(std::vector<std::string>{});
    m.SequencingPrimers = t.SequencingPrimers.value_or(std::vector<std::string>{});
    return m;
}

DISSPrimerTube dissPrimerTubeFromPb(const pb::DISSPrimerTube& m) {
    DISSPrimerTube t;
    t.BatchName = m.BatchName;
    // Unlike the focus fields, an unknown assay type gets no special case here and takes whatever
    // text the enumerator has.
    t.AssayType = models::toString(m.AssayType);
    t.PMGMask = m.PMGMask;
    t.FastqMask = m.FastqMask;
    t.MinCycles = m.MinCycles;
    t.RunOrder = m.RunOrder;
    t.Targets = fromMessages<pb::DISSTarget, DISSTarget>(m.Targets, [](const pb::DISSTarget& target) {
        DISSTarget out;
        out.TargetSiteName = target.TargetSiteName;
        out.TargetMask = target.TargetMask;
        out.CellAssignment = target.CellAssignment;
        // The filter runs in this direction too, so blank oligos carried by a message do not reach
        // the record.
        out.RTOligos = withoutEmpty(target.RTOligos);
        out.SequencingPrimer = target.SequencingPrimer;
        return out;
    });
    t.RTOligos = m.RTOligos;
    t.SequencingPrimers = m.SequencingPrimers;
    return t;
}

} // namespace

// Matches without regard to case but does not trim, so a name with a space around it is unknown.
// Empty text counts as KitTypeCytoprofiling, which makes that the default for a panel that names
// no kit; only a non-empty text without a match gives KitTypeUnknown.
models::SpatialKitType MapSpatialKitTypeToPb(const std::string& text) {
    if (util::equalFold(text, "KitTypeOptimizationV1")) {
        return models::KitTypeOptimizationV1;
    }
    if (util::equalFold(text, "KitTypeAntibodyScreening")) {
        return models::KitTypeAntibodyScreening;
    }
    if (util::equalFold(text, "KitTypeDirectInSampleSequencing")) {
        return models::KitTypeDirectInSampleSequencing;
    }
    if (text.empty() || util::equalFold(text, "KitTypeCytoprofiling")) {
        return models::KitTypeCytoprofiling;
    }
    return models::KitTypeUnknown;
}

// Surrounding space and letter case are ignored. Empty text matches no row and ends as
// FocusNameUnknown, the same value as an unrecognised name, so a caller cannot tell the two apart
// from the result.
models::FocusName MapFocusNameToPb(const std::string& text) {
    const std::string trimmed = util::trimSpace(text);
    for (const auto& [name, value] : FOCUS_NAMES) {
        if (util::equalFold(trimmed, name)) {
            return value;
        }
    }
    return models::FocusNameUnknown;
}

// Follows the same matching rules as MapFocusNameToPb, with FocusAreaUnknown for empty or
// unrecognised text.
models::FocusArea MapFocusAreaToPb(const std::string& text) {
    const std::string trimmed = util::trimSpace(text);
    if (util::equalFold(trimmed, "Immunology")) {
        return models::Immunology;
    }
    if (util::equalFold(trimmed, "Neuroscience")) {
        return models::Neuroscience;
    }
    if (util::equalFold(trimmed, "CellBiology")) {
        return models::CellBiology;
    }
    if (util::equalFold(trimmed, "Custom")) {
        return models::Custom;
    }
    return models::FocusAreaUnknown;
}

// Ignores case but not surrounding space. There is no default as there is for the kit type: empty
// text gives AssayTypeUnknown.
models::AssayType mapAssayTypeToPb(const std::string& text) {
    if (util::equalFold(text, "ThreePrimeUntargeted")) {
        return models::ThreePrimeUntargeted;
    }
    if (util::equalFold(text, "TargetedTranscriptomeProfiling")) {
        return models::TargetedTranscriptomeProfiling;
    }
    if (util::equalFold(text, "SpecializedTargeted")) {
        return models::SpecializedTargeted;
    }
    return models::AssayTypeUnknown;
}

std::vector<std::shared_ptr<pb::BarcodingTarget>> ToBarcodingTargetsPb(const RecordList<BarcodingTarget>& targets) {
    return toMessages<BarcodingTarget, pb::BarcodingTarget>(targets, toBarcodingTargetPb);
}

RecordList<BarcodingTarget> BarcodingTargetsFromPb(const std::vector<std::shared_ptr<pb::BarcodingTarget>>& targets) {
    return fromMessages<pb::BarcodingTarget, BarcodingTarget>(targets, barcodingTargetFromPb);
}

std::vector<std::shared_ptr<pb::DISSPrimerTube>> ToDISSPrimerTubesPb(const RecordList<DISSPrimerTube>& tubes) {
    return toMessages<DISSPrimerTube, pb::DISSPrimerTube>(tubes, toDissPrimerTubePb);
}

RecordList<DISSPrimerTube> DISSPrimerTubesFromPb(const std::vector<std::shared_ptr<pb::DISSPrimerTube>>& tubes) {
    return fromMessages<pb::DISSPrimerTube, DISSPrimerTube>(tubes, dissPrimerTubeFromPb);
}

// Builds a new message and leaves the panel untouched; a null panel gives a null message. The
// nested records are new objects as well, so changing a target in the message does not change the
// panel's target.
std::shared_ptr<spb::Panel> ToPanelPb(const Panel* panel) {
    if (panel == nullptr) {
        return nullptr;
    }
    auto m = std::make_shared<spb::Panel>();
    m->FileVersion = panel->FileVersion;
    m->ID = panel->ID;
    m->Name = panel->Name;
    m->IncludesCellAssignment = panel->IncludesCellAssignment;
    m->CloudReleased = panel->CloudReleased;
    m->MinSupportedPlatformVersion = panel->MinSupportedPlatformVersion;
    m->ImagingPrimerTubes =
        toMessages<ImagingPrimerTube, pb::ImagingPrimerTube>(panel->ImagingPrimerTubes, [](const ImagingPrimerTube& t) {
            pb::ImagingPrimerTube out;
            out.RunOrder = t.RunOrder;
            out.BatchName = t.BatchName;
            out.MinCycles = t.MinCycles;
            // The comparison is exact, unlike the other enumerator texts: "preamp" is not PreAmp
            // and becomes ImagingPrimerTubeTypeUnknown.
            out.Type = t.Type == "PreAmp"    ? models::PreAmp
                       : t.Type == "PostAmp" ? models::PostAmp
                                             : models::ImagingPrimerTubeTypeUnknown;
            return out;
        });
    m->BarcodingPrimerTubes = toMessages<BarcodingPrimerTube, pb::BarcodingPrimerTube>(
        panel->BarcodingPrimerTubes, [](const BarcodingPrimerTube& t) {
            pb::BarcodingPrimerTube out;
            out.RunOrder = t.RunOrder;
            out.BatchName = t.BatchName;
            out.PMGMask = t.PMGMask;
            out.BarcodeMask = t.BarcodeMask;
            out.MinCycles = t.MinCycles;
            out.DefaultMismatch = t.DefaultMismatch;
            return out;
        });
    m->BarcodingTargets = ToBarcodingTargetsPb(panel->BarcodingTargets);
    m->ImagingTargets = toMessages<ImagingTarget, pb::ImagingTarget>(panel->ImagingTargets, [](const ImagingTarget& t) {
        pb::ImagingTarget out;
        out.BatchName = t.BatchName;
        out.Target = t.Target;
        out.TargetType = t.TargetType;
        out.ControlType = t.ControlType;
        out.CycleBases = toMessages<CycleBase, pb::CycleBase>(t.CycleBases, [](const CycleBase& c) {
            return pb::CycleBase{c.Cycle, c.Base};
        });
        out.ProbeConcentration = t.ProbeConcentration;
        out.Analyses = t.Analyses.value_or(std::vector<std::string>{});
        return out;
    });
    m->PanelCartridgePartNumbers = panel->PanelCartridgePartNumbers;
    m->DISSPrimerTubes = ToDISSPrimerTubesPb(panel->DISSPrimerTubes);
    // Missing settings stay missing in the message. The three names are given by position, so
    // their order has to follow the field order of the message type; as they are alike, a swap
    // could go unnoticed by the compiler.
    if (panel->AnalysisSettings) {
        m->AnalysisSettings = std::make_shared<spb::PanelAnalysisSettings>(spb::PanelAnalysisSettings{
            panel->AnalysisSettings->NuclearTarget, panel->AnalysisSettings->CellBoundaryTarget,
            panel->AnalysisSettings->SupplementaryCellBoundaryTarget});
    }
    // A panel without a kit type is written as KitTypeCytoprofiling, so PanelFromPb later returns
    // that enumerator's text and not an empty one.
    m->KitType = MapSpatialKitTypeToPb(panel->KitType);
    m->SpikeInID = panel->SpikeInID;
    m->SpikeInName = panel->SpikeInName;
    return m;
}

// The reverse of ToPanelPb: null gives null, and otherwise a new panel is returned with its record
// lists present, even where the message has no items.
std::shared_ptr<Panel> PanelFromPb(const spb::Panel* m) {
    if (m == nullptr) {
        return nullptr;
    }
    auto panel = std::make_shared<Panel>();
    panel->FileVersion = m->FileVersion;
    panel->ID = m->ID;
    panel->Name = m->Name;
    panel->KitType = models::toString(m->KitType);
    panel->IncludesCellAssignment = m->IncludesCellAssignment;
    panel->CloudReleased = m->CloudReleased;
    panel->MinSupportedPlatformVersion = m->MinSupportedPlatformVersion;
    panel->ImagingPrimerTubes = fromMessages<pb::ImagingPrimerTube, ImagingPrimerTube>(
        m->ImagingPrimerTubes, [](const pb::ImagingPrimerTube& t) {
            ImagingPrimerTube out;
            out.BatchName = t.BatchName;
            out.MinCycles = t.MinCycles;
            out.RunOrder = t.RunOrder;
            // "Unknown" matches neither text tested in ToPanelPb, so converting the panel again
            // gives the unknown type once more.
            out.Type = t.Type == models::PreAmp ? "PreAmp" : t.Type == models::PostAmp ? "PostAmp" : "Unknown";
            return out;
        });
    panel->BarcodingPrimerTubes = fromMessages<pb::BarcodingPrimerTube, BarcodingPrimerTube>(
        m->BarcodingPrimerTubes, [](const pb::BarcodingPrimerTube& t) {
            // Filled by position, and not in the order ToPanelPb assigns these fields. The values
            // must follow the declaration order of BarcodingPrimerTube, so moving a field there
            // means changing this line as well.
            return BarcodingPrimerTube{t.BatchName, t.PMGMask,         t.BarcodeMask,
                                       t.MinCycles, t.DefaultMismatch, t.RunOrder};
        });
    panel->DISSPrimerTubes = DISSPrimerTubesFromPb(m->DISSPrimerTubes);
    panel->ImagingTargets =
        fromMessages<pb::ImagingTarget, ImagingTarget>(m->ImagingTargets, [](const pb::ImagingTarget& t) {
            ImagingTarget out;
            out.BatchName = t.BatchName;
            out.TargetType = t.TargetType;
            out.Target = t.Target;
            out.CycleBases = fromMessages<pb::CycleBase, CycleBase>(t.CycleBases, [](const pb::CycleBase& c) {
                return CycleBase{c.Cycle, c.Base};
            });
            out.ControlType = t.ControlType;
            out.ProbeConcentration = t.ProbeConcentration;
            out.Analyses = t.Analyses;
            return out;
        });
    panel->BarcodingTargets = BarcodingTargetsFromPb(m->BarcodingTargets);
    panel->PanelCartridgePartNumbers = m->PanelCartridgePartNumbers;
    if (m->AnalysisSettings) {
        panel->AnalysisSettings = std::make_shared<PanelAnalysisSettings>(
            PanelAnalysisSettings{m->AnalysisSettings->NuclearTarget, m->AnalysisSettings->CellBoundaryTarget,
                                  m->AnalysisSettings->SupplementaryCellBoundaryTarget});
    }
    panel->SpikeInID = m->SpikeInID;
    panel->SpikeInName = m->SpikeInName;
    return panel;
}

// Listed in the error text in this order. As a vector at namespace scope it is built at program
// start, so initialisers of globals in other source files must not rely on it.
const std::vector<std::string> SUPPORTED_PANEL_VERSIONS = {"2.0.0", "2.1.0", "2.2.0"};

// Only builds the error; deciding whether a version is supported is left to the caller. The list
// part of the message reads "2.0.0, 2.1.0, and 2.2.0".
errors::Error UnSupportedPanelVersionError(const std::string& fileVersion) {
    return errors::Error{fmt::format("panel version ({}) is not supported. Supported panel FileVersion are {}",
                                     fileVersion, joinWithAnd(SUPPORTED_PANEL_VERSIONS))};
}

// No items give empty text, one gives itself, two give "A and B", and three or more put a comma
// before the last "and", as in "A, B, and C".
std::string joinWithAnd(const std::vector<std::string>& items) {
    if (items.size() <= 1) {
        return items.empty() ? "" : items[0];
    }
    if (items.size() == 2) {
        return items[0] + " and " + items[1];
    }
    std::vector<std::string> head(items.begin(), items.end() - 1);
    return util::join(head, ", ") + ", and " + items.back();
}

// Reads a decimal whole number with an optional sign. Empty text is not an error and gives
// `defaultValue`; on an error the value is 0, not the default, so the error has to be checked
// before the value is used.
ParsedNumber<int32_t> intFromStr(const std::string& text, int32_t defaultValue) {
    if (text.empty()) {
        return {defaultValue, std::nullopt};
    }
    // strtoll would skip leading space and stop quietly at the first odd character, reading "12x"
    // as 12, so the whole text is checked first. The search starts after a sign, and the size test
    // rejects a sign that stands alone.
    const bool digitsOnly =
        text.find_first_not_of("0123456789", text[0] == '+' || text[0] == '-' ? 1 : 0) == std::string::npos &&
        text.size() > (text[0] == '+' || text[0] == '-' ? 1u : 0u);
    if (!digitsOnly) {
        return {0, errors::Error{fmt::format("parsing {}: invalid syntax", util::quote(text))}};
    }
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would otherwise be taken for this one.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    // ERANGE covers texts too large for long long, and the two comparisons cover the rest:
    // "2147483647" is accepted and "2147483648" is out of range.
    if (errno == ERANGE || parsed < std::numeric_limits<int32_t>::min() ||
        parsed > std::numeric_limits<int32_t>::max()) {
        return {0, errors::Error{fmt::format("parsing {}: value out of range", util::quote(text))}};
    }
    return {static_cast<int32_t>(parsed), std::nullopt};
}

// Empty text and errors are handled as in intFromStr. The accepted forms are those of strtod,
// including exponents such as "1e-3", and the decimal point follows the C locale in force.
ParsedNumber<float> floatFromStr(const std::string& text, float defaultValue) {
    if (text.empty()) {
        return {defaultValue, std::nullopt};
    }
    char* end = nullptr;
    // strtod would skip leading space, so such text is not parsed at all and `end` stays null,
    // which the next test reports as invalid syntax. That test also catches text without a number,
    // where `end` stays at the start, and trailing characters, as in "1.5x".
    const double parsed = util::isSpace(static_cast<unsigned char>(text[0])) ? 0 : std::strtod(text.c_str(), &end);
    if (end == nullptr || end != text.c_str() + text.size()) {
        return {0, errors::Error{fmt::format("parsing {}: invalid syntax", util::quote(text))}};
    }
    // "1e39" fits a double but not a float, and the cast below would be undefined for it, so it is
    // reported here. A written "inf" or "nan" is not finite, skips this test and is returned as
    // such.
    if (std::isfinite(parsed) && std::fabs(parsed) > std::numeric_limits<float>::max()) {
        return {0, errors::Error{fmt::format("parsing {}: value out of range", util::quote(text))}};
    }
    return {static_cast<float>(parsed), std::nullopt};
}

} // namespace kestrel::spatial
