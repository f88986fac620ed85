#include "manifest-tool/cmd/spatial/spatial_command.h"

#include "manifest-tool/cmd/spatial/import_command.h"

namespace kestrel::cmd::spatial {

std::unique_ptr<Command> NewSpatialCmd() {
    auto group = std::make_unique<Command>("spatial", "Interact with the spatial service");
    group->aliases = {"spa"};
    group->addCommand(NewImportCmd());
    return group;
}

} // namespace kestrel::cmd::spatial
