#include "common/haldenfiles/segmentation_mask_file.h"

#include "common/utils/format_utils.h"

#include <stdexcept>

namespace lumora {

std::filesystem::path SegmentationMaskFile::getFilenameFromSegmentationDir(const std::filesystem::path& segmentationDir,
                                                                           const std::string& tile,
                                                                           const std::string& well, MaskType maskType) {
    const char* suffix = nullptr;
    switch (maskType) {
    case Cell:
        suffix = "_Cell";
        break;
    case Nuclear:
        suffix = "_Nuclear";
        break;
    default:
        throw std::runtime_error("Invalid segmentation mask type");
    }
    return segmentationDir / string_format("Well%s/%s%s.tif", well.c_str(), tile.c_str(), suffix);
}

std::filesystem::path SegmentationMaskFile::getFilename(const std::filesystem::path& directory, const std::string& tile,
                                                        const std::string& well, MaskType maskType) {
    return getFilenameFromSegmentationDir(directory / "CellSegmentation", tile, well, maskType);
}

} // namespace lumora
