#pragma once

#include "jobs/MappedProjection.h"
#include "jobs/ProjectionImage.h"
#include "results/CellPixelRuns.h"
#include "results/SegmentationMask.h"

#include <filesystem>
#include <memory>
#include <string>

namespace lumora {
class BufferPools;
class Panel;
} // namespace lumora

// An intensity job's images: the tile's masks and, one target at a time, the
// target's projection image. Under the missing/invalid-file policies a bad
// projection image either skips its target (with a warning) or is fatal.
class IntensityQuantInputFiles {
public:
    IntensityQuantInputFiles(std::filesystem::path runDirectory, std::string tile, std::string well, std::string batch,
                             std::shared_ptr<const lumora::Panel> panel, bool errorOnInvalid, bool errorOnMissing);

    // Replaces `projection` with the target's image; false (and `projection`
    // null) when the target is to be skipped. An image whose size differs
    // from the cell mask's is an invalid file.
    bool loadTargetProjectionImage(const std::string& target);
    // Drops `projection`, and maps the target's image where it lies in its
    // file when the file allows it (see MappedProjection) and the image has
    // the cell mask's size; null otherwise, when it is to be read with
    // loadTargetProjectionImage, which applies the policies and says why.
    std::unique_ptr<const MappedProjection> mapTargetProjectionImage(const std::string& target);

    std::filesystem::path runDirectory;
    std::string tile;
    std::string well;
    std::string batch;
    std::shared_ptr<const lumora::CellMask> cellMask;
    std::shared_ptr<const lumora::NuclearMask> nuclearMask; // null when the tile has none
    // The masks' runs when the tile's cache made them; made from the masks otherwise.
    std::shared_ptr<const CellPixelRuns> cellRuns;
    std::shared_ptr<const ProjectionImage> projection;
    std::shared_ptr<const lumora::Panel> panel;
    bool errorOnInvalid = true;
    bool errorOnMissing = false;
    // Where images read and runs made here are held; null: allocated plainly.
    lumora::BufferPools* buffers = nullptr;
};
