#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "manifest-tool/pkg/runcommon/errors/errors.h"
#include "manifest-tool/pkg/runcommon/util/built_in.h"

// The built-in catalogue of sequencing panels.
namespace kestrel::sequencing::panels {

struct Panel {
    std::string ID;
    std::string Name;
    std::string Description;
    std::string BedFilename;
};

struct PanelLibrary {
    std::map<std::string, Panel> PanelMap;
    std::vector<Panel> PanelList;
};

// The built-in catalogue text (resources/kestrel/sequencing_panels.yaml).
extern const std::string_view panelData;

std::pair<PanelLibrary, errors::MaybeError> loadPanelLibrary(std::string_view yamlText);

// A panel catalogue text decoded; the failure reads "Failed to load panel library: ...".
util::Decoded<PanelLibrary> decodePanelCatalogue(std::string_view yamlText);

// The process-wide catalogue, decoded from the built-in text on first use and
// only read afterwards; throws util::BuiltInDataError when that text does not
// decode.
const PanelLibrary& panelLibrary();

std::pair<const Panel*, bool> GetPanelFromID(const std::string& id);

// The panel a Quorrel run names; other chemistries need none.
std::pair<const Panel*, errors::MaybeError> GetChemistryValidatedPanel(const std::string& chemistryVersion,
                                                                       const std::string& panelID);

} // namespace kestrel::sequencing::panels
