#include "manifest-tool/pkg/spatial/diss_validation.h"

#include <set>

#include <fmt/format.h>

#include "manifest-tool/pkg/models/enums.h"

namespace kestrel::spatial {

errors::MaybeError DissRunManifestValidation(manifest::Manifest* runManifest, int32_t kitType, const Panel* panel,
                                             bool fillMissing) {
    if (kitType != models::KitTypeDirectInSampleSequencing) {
        return std::nullopt;
    }
    if (runManifest == nullptr) {
        return errors::Error{"Manifest is nil"};
    }
    if (panel == nullptr) {
        return errors::Error{"Panel is nil"};
    }
    std::set<std::string> siteSet;
    std::vector<std::string> siteList;
    if (panel->DISSPrimerTubes) {
        for (const auto& tube : *panel->DISSPrimerTubes) {
            if (!tube || !tube->Targets) {
                continue;
            }
            for (const auto& target : *tube->Targets) {
                if (target && target->CellAssignment) {
                    siteSet.insert(target->TargetSiteName);
                    siteList.push_back(target->TargetSiteName);
                }
            }
        }
    }
    if (!panel->IncludesCellAssignment || !runManifest->Wells) {
        return std::nullopt;
    }
    for (manifest::Well& well : *runManifest->Wells) {
        if (!well.TargetSiteNames && fillMissing) {
            well.TargetSiteNames = siteList;
            continue;
        }
        for (const std::string& name : well.TargetSiteNames.value_or(std::vector<std::string>{})) {
            if (siteSet.count(name) == 0) {
                return errors::Error{
                    fmt::format("TargetSiteName '{}' in well {} is not valid for the panel", name, well.WellLocation)};
            }
        }
    }
    return std::nullopt;
}

} // namespace kestrel::spatial
