#include "manifest-tool/pkg/sequencing/panels/panels.h"

#include <yaml-cpp/yaml.h>

#include "kestrel/sequencing_panels_yaml.h"

namespace kestrel::sequencing::panels {

const std::string_view panelData = SEQUENCING_PANELS_YAML;

namespace {

const PanelLibrary& library() {
    static const util::Decoded<PanelLibrary> builtIn = decodePanelCatalogue(panelData);
    return builtIn.get();
}

} // namespace

std::pair<PanelLibrary, errors::MaybeError> loadPanelLibrary(std::string_view yamlText) {
    PanelLibrary result;
    try {
        const YAML::Node root = YAML::Load(std::string(yamlText));
        if (!root.IsSequence()) {
            return {PanelLibrary{}, errors::Error{"panel catalogue is not a list"}};
        }
        for (const YAML::Node& item : root) {
            Panel panel;
            for (const auto& member : item) {
                const std::string key = member.first.as<std::string>();
                std::string* field = key == "ID"            ? &panel.ID
                                     : key == "Name"        ? &panel.Name
                                     : key == "Description" ? &panel.Description
                                     : key == "BedFilename" ? &panel.BedFilename
                                                            : nullptr;
                if (field != nullptr && !member.second.IsNull()) {
                    *field = member.second.as<std::string>();
                }
            }
            result.PanelList.push_back(panel);
            if (result.PanelMap.count(panel.ID) != 0) {
                return {PanelLibrary{}, errors::Error{"Found duplicate panel ID '" + panel.ID + "'"}};
            }
            result.PanelMap.emplace(panel.ID, panel);
        }
    } catch (const YAML::Exception& error) {
        return {PanelLibrary{}, errors::Error{error.what()}};
    }
    return {result, std::nullopt};
}

util::Decoded<PanelLibrary> decodePanelCatalogue(std::string_view yamlText) {
    return util::decoded(loadPanelLibrary(yamlText), "Failed to load panel library");
}

const PanelLibrary& panelLibrary() {
    return library();
}

std::pair<const Panel*, bool> GetPanelFromID(const std::string& id) {
    const auto found = library().PanelMap.find(id);
    if (found == library().PanelMap.end()) {
        return {nullptr, false};
    }
    return {&found->second, true};
}

std::pair<const Panel*, errors::MaybeError> GetChemistryValidatedPanel(const std::string& chemistryVersion,
                                                                       const std::string& panelID) {
    if (chemistryVersion != "Quorrel") {
        return {nullptr, std::nullopt};
    }
    if (panelID.empty()) {
        return {nullptr,
                errors::Error{
                    "InvalidArgument: PanelID is required for chemistry version Quorrel but empty value was found"}};
    }
    return {GetPanelFromID(panelID).first, std::nullopt};
}

} // namespace kestrel::sequencing::panels
