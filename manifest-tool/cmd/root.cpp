#include "manifest-tool/cmd/root.h"

#include <fmt/format.h>

#include "manifest-tool/cmd/sequencing/sequence_command.h"
#include "manifest-tool/cmd/spatial/spatial_command.h"

namespace kestrel::cmd {

const char* const Version = "2.16.0.1894967288";

namespace {

bool printVersion = false;

std::unique_ptr<Command> newRootCommand() {
    auto root =
        std::make_unique<Command>("kestrel", "kestrel is a CLI tool for interacting with Halden Coravel services");
    root->flags().boolVar(&printVersion, "version", "v", false, "print the software version");
    root->run = [](Command&, const std::vector<std::string>&) -> MaybeError {
        if (printVersion) {
            printOut(fmt::format("kestrel version {}\n", Version));
        }
        return std::nullopt;
    };
    // Command groups.
    root->addCommand(spatial::NewSpatialCmd());
    root->addCommand(sequencing::NewSequenceCmd());
    return root;
}

} // namespace

Command& rootCommand() {
    static std::unique_ptr<Command> root = newRootCommand();
    return *root;
}

} // namespace kestrel::cmd
