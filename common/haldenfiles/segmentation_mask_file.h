#pragma once

#include <filesystem>
#include <string>

namespace lumora {

// Where a tile's cell and nuclear segmentation masks live.
class SegmentationMaskFile {
public:
    enum MaskType : int { Cell = 0, Nuclear = 1 };

    // `segmentationDir`/Well<well>/<tile>_Cell.tif or _Nuclear.tif.
    static std::filesystem::path getFilenameFromSegmentationDir(const std::filesystem::path& segmentationDir,
                                                                const std::string& tile, const std::string& well,
                                                                MaskType maskType);
    // The same below `directory`/CellSegmentation.
    static std::filesystem::path getFilename(const std::filesystem::path& directory, const std::string& tile,
                                             const std::string& well, MaskType maskType);
};

} // namespace lumora
