/*
 * Reads a target cell assignment CSV, checks it against the DISS batches of a panel and fills in
 * the masks it leaves blank. ProcessTargetCellAssignmentManifest drives the order: parse,
 * ValidateTargetCellAssignmentManifest, then ApplyTargetAssignmentDefaults, and it hands out the
 * manifest only when none of the three raised an issue. Manifest sites and panel targets are
 * joined by an exactly equal site name, with the first match in batch order taken. That match also
 * supplies the batch whose MinCycles the masks are expanded over.
 */
#include "manifest-tool/pkg/spatial/target_cell_assignment.h"

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/spatial/common/field_validators.h"
#include "manifest-tool/pkg/spatial/common/masks.h"
#include "manifest-tool/pkg/spatial/targetcellassignmentmanifest/parser.h"

namespace kestrel::spatial {

namespace tcam = targetcellassignmentmanifest;

namespace {

// Both pointers are borrowed from the panel and hold only while its batch and target records stay
// in place; tube is the batch that contains target.
struct PanelSite {
    const DISSPrimerTube* tube;
    const DISSTarget* target;
};

// The first DISS target of the panel with exactly this site name.
std::optional<PanelSite> findPanelSite(const Panel& panel, const std::string& name) {
    if (!panel.DISSPrimerTubes) {
        return std::nullopt;
    }
    for (const auto& tube : *panel.DISSPrimerTubes) {
        if (!tube || !tube->Targets) {
            continue;
        }
        for (const auto& target : *tube->Targets) {
            if (target && target->TargetSiteName == name) {
                return PanelSite{tube.get(), target.get()};
            }
        }
    }
    return std::nullopt;
}

bool hasDissBatches(const Panel* panel) {
    return panel != nullptr && panel->DISSPrimerTubes && !panel->DISSPrimerTubes->empty();
}

// Batch 'B1', site 'S1' and setting 'M' give 'B1:S1:M', the label handed to the mask checks.
std::string maskField(const DISSPrimerTube& tube, const std::string& site, const char* setting) {
    return tube.BatchName + ":" + site + ":" + setting;
}

// The setting when it is text that is not blank.
std::optional<std::string> givenSetting(const tcam::TargetSite& site, const char* name) {
    if (!site.Settings) {
        return std::nullopt;
    }
    const auto found = site.Settings->find(name);
    if (found == site.Settings->end() || util::trimSpace(found->second).empty()) {
        return std::nullopt;
    }
    // Handed back untrimmed: blanks around the text are ignored only when deciding whether the
    // setting is given.
    return found->second;
}

// The length check and the expansion over the batch's cycles; the first failure.
errors::MaybeError checkMask(const std::string& mask, const DISSPrimerTube& tube, const std::string& field,
                             std::string* expanded = nullptr) {
    if (errors::MaybeError error = common::ValidateMaskLength64(field, mask)) {
        return error;
    }
    common::MaskResult result = common::ExpandMask(mask, tube.MinCycles, field);
    if (result.error) {
        return result.error;
    }
    if (expanded != nullptr) {
        *expanded = result.mask;
    }
    return std::nullopt;
}

} // namespace

std::pair<const DISSPrimerTube*, errors::MaybeError> GetDissPrimerTubeForTarget(const Panel& panel,
                                                                                const std::string& targetSiteName) {
    if (const std::optional<PanelSite> site = findPanelSite(panel, targetSiteName)) {
        return {site->tube, std::nullopt};
    }
    return {nullptr, errors::Error{fmt::format("TargetSiteName '{}' not found in DISSPrimerTubes", targetSiteName)}};
}

// Messages come in a fixed order: the manifest's own checks, sites the panel lacks, failed batch
// lookups, TargetMask, then FastqMask. An absent or empty manifest gives no messages.
std::vector<std::string> ValidateTargetCellAssignmentManifest(const Panel& panel, const tcam::Manifest* manifest) {
    std::vector<std::string> out;
    if (manifest == nullptr || !manifest->TargetSites || manifest->TargetSites->empty()) {
        return out;
    }
    out = tcam::Validate(manifest);

    std::vector<std::pair<const tcam::TargetSite*, const DISSPrimerTube*>> sitesWithBatch;
    for (const auto& site : *manifest->TargetSites) {
        if (site && !findPanelSite(panel, site->Name)) {
            out.push_back(fmt::format("TargetSite '{}' not found in DISSPrimerTubes", site->Name));
        }
    }
    // Uses the same lookup as the loop above, so a site the panel lacks gets a message from each.
    // Only sites with a batch go on, which lets the mask checks dereference tube.
    for (const auto& site : *manifest->TargetSites) {
        if (!site) {
            continue;
        }
        const auto [tube, error] = GetDissPrimerTubeForTarget(panel, site->Name);
        if (error) {
            out.push_back(
                fmt::format("Failed to get DISSPrimerTube for TargetSite '{}': {}", site->Name, error->message));
            continue;
        }
        sitesWithBatch.emplace_back(site.get(), tube);
    }

    // Takes one setting at a time over all the sites. longerMessage needs room for site name, mask
    // and cycles in that order; as it is passed through fmt::runtime, a mismatch shows up only
    // when the message is built.
    const auto checkLengths = [&](const char* setting, const char* longerMessage) {
        for (const auto& [site, tube] : sitesWithBatch) {
            const std::optional<std::string> mask = givenSetting(*site, setting);
            if (!mask) {
                continue;
            }
            std::string expanded;
            if (errors::MaybeError error = checkMask(*mask, *tube, maskField(*tube, site->Name, setting), &expanded)) {
                out.push_back(error->message);
            } else if (static_cast<int64_t>(expanded.size()) > tube->MinCycles) {
                // With MinCycles 50 an expanded mask of 50 passes and one of 51 is reported.
                out.push_back(fmt::format(fmt::runtime(longerMessage), site->Name, *mask, tube->MinCycles));
            }
        }
    };
    checkLengths(tcam::TARGET_MASK_SETTING, "TargetSite '{}' TargetMask '{}' is longer than the minimum cycles ({})");
    checkLengths(tcam::FASTQ_MASK_SETTING, "TargetSite '{}' FastqMask '{}' is longer than the minimum cycles ({})");
    return out;
}

// Changes the manifest in place and stops at the first failure, so sites before it already have
// their defaults and those after it are untouched.
errors::MaybeError ApplyTargetAssignmentDefaults(const Panel& panel, tcam::Manifest& manifest) {
    if (!manifest.TargetSites) {
        return std::nullopt;
    }
    for (const auto& site : *manifest.TargetSites) {
        if (!site) {
            continue;
        }
        if (!site->Settings) {
            site->Settings.emplace();
        }
        const std::optional<PanelSite> panelSite = findPanelSite(panel, site->Name);
        if (!panelSite) {
            return errors::Error{fmt::format("TargetSite '{}' not found in DISSPrimerTubes", site->Name)};
        }
        const auto [tube, lookupError] = GetDissPrimerTubeForTarget(panel, site->Name);
        if (lookupError) {
            return errors::Error{
                fmt::format("TargetSite '{}' not found in DISSPrimerTubes: {}", site->Name, lookupError->message)};
        }
        tcam::SettingsMap& settings = *site->Settings;

        if (const std::optional<std::string> mask = givenSetting(*site, tcam::TARGET_MASK_SETTING)) {
            const std::string field = maskField(*tube, site->Name, tcam::TARGET_MASK_SETTING);
            if (errors::MaybeError error = checkMask(*mask, *tube, field)) {
                return errors::Error{
                    fmt::format("TargetSite '{}' has invalid TargetMask: {}", site->Name, error->message)};
            }
        } else {
            // Inserts the setting or replaces a blank one; the panel's mask is taken as it stands,
            // without checkMask.
            settings[tcam::TARGET_MASK_SETTING] = panelSite->target->TargetMask;
        }

        if (const std::optional<std::string> mask = givenSetting(*site, tcam::FASTQ_MASK_SETTING)) {
            const std::string field = maskField(*tube, site->Name, tcam::FASTQ_MASK_SETTING);
            if (errors::MaybeError error = checkMask(*mask, *tube, field)) {
                return errors::Error{
                    fmt::format("TargetSite '{}' has invalid FastqMask: {}", site->Name, error->message)};
            }
        } else {
            // Depends on TargetMask being settled just above. A site with TargetMask 'Y10N*' and
            // no FastqMask ends with 'Y10N*' in both; a site with neither gets the panel's
            // TargetMask in both.
            settings[tcam::FASTQ_MASK_SETTING] = settings[tcam::TARGET_MASK_SETTING];
        }
    }
    return std::nullopt;
}

TargetCellAssignmentResult ProcessTargetCellAssignmentManifest(const Panel* panel, const std::string& manifestCsv) {
    TargetCellAssignmentResult result;
    // Also rules out a null panel, which is dereferenced further down.
    if (!hasDissBatches(panel)) {
        result.issues.push_back("Target Assignment Manifest processor has undefined DISS batches");
        return result;
    }
    if (manifestCsv.empty()) {
        result.issues.push_back("Target Assignment Manifest processor has empty manifest");
        return result;
    }
    tcam::Parser parser(std::make_shared<tcam::Manifest>());
    const tcam::ParseResult parsed = parser.ParseFromBytes(manifestCsv);
    // Issues found while parsing do not end the work by themselves; only a parse error does.
    result.issues = parser.Issues;
    if (parsed.error) {
        result.issues.push_back(parsed.error->message);
        return result;
    }
    const std::vector<std::string> messages = ValidateTargetCellAssignmentManifest(*panel, parsed.manifest.get());
    result.issues.insert(result.issues.end(), messages.begin(), messages.end());
    // Runs even when validation has raised issues, so a single unknown site adds three: two from
    // the lookups in validation and one here.
    if (errors::MaybeError error = ApplyTargetAssignmentDefaults(*panel, *parsed.manifest)) {
        result.issues.push_back(error->message);
    }
    // Any issue withholds the manifest, though defaults may already have been written to it.
    if (result.issues.empty()) {
        result.manifest = parsed.manifest;
    }
    return result;
}

} // namespace kestrel::spatial
