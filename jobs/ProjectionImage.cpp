#include "jobs/ProjectionImage.h"

#include <fmt/format.h>

#include <stdexcept>

namespace {

void requirePlainName(const std::string& name) {
    if (name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        throw std::invalid_argument(fmt::format("Unsafe name in projection image path: '{}'", name));
    }
}

} // namespace

std::filesystem::path ProjectionImage::getFilename(const std::filesystem::path& runDirectory, const std::string& well,
                                                   const std::string& tile, const std::string& batch,
                                                   const std::string& target) {
    for (const std::string* name : {&well, &tile, &batch, &target}) {
        requirePlainName(*name);
    }
    return runDirectory / fmt::format("Projection/Well{}/{}_{}_{}.tif", well, batch, tile, target);
}
