/*
 * Brings one target's projection image into memory, either read into a buffer or mapped where it
 * lies in its file. Both ways clear the shared `projection` first, build the same path, and hold
 * the image to the cell mask's size, so `cellMask` has to be set beforehand for that check to
 * happen. A size mismatch gives null when mapping but an error when reading, and the two policy
 * flags turn that error into a skip or a throw.
 */
#include "jobs/IntensityQuantInputFiles.h"

#include "common/utils/buffer_pool.h"
#include "common/utils/errors.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

IntensityQuantInputFiles::IntensityQuantInputFiles(std::filesystem::path runDirectory, std::string tile,
                                                   std::string well, std::string batch,
                                                   std::shared_ptr<const lumora::Panel> panel, bool errorOnInvalid,
                                                   bool errorOnMissing)
    : runDirectory(std::move(runDirectory)), tile(std::move(tile)), well(std::move(well)), batch(std::move(batch)),
      panel(std::move(panel)), errorOnInvalid(errorOnInvalid), errorOnMissing(errorOnMissing) {}

bool IntensityQuantInputFiles::loadTargetProjectionImage(const std::string& target) {
    // Drop the previous target's image first: only one is held at a time.
    projection.reset();
    const std::filesystem::path path = ProjectionImage::getFilename(runDirectory, well, tile, batch, target);
    // Both handlers return this result directly. `projection` is still null at that point, because
    // it is assigned only after the size check has passed.
    const auto skip = [&](const std::exception& e) {
        lumora::Logger::warning(
            fmt::format("Skipping intensity quant for {} {} {}. {}", target, tile, batch, e.what()));
        return false;
    };
    try {
        auto image = std::make_shared<const ProjectionImage>(path, lumora::bufferPoolOf<uint16_t>(buffers));
        // Both images are walked at the cell mask's pixel index; any other
        // size would read past the image or pair pixels with the wrong cells.
        if (cellMask && !image->sameSizeAs(cellMask->rows, cellMask->cols)) {
            // Thrown inside the try block so that a wrong size meets the same `errorOnInvalid`
            // choice as an unreadable file: a 1000 x 2000 image against a 2000 x 2000 mask is
            // either skipped or fatal.
            throw lumora::InvalidFileError(fmt::format("Projection image of {} x {} pixels, expected {} x {}: {}",
                                                       image->cols, image->rows, cellMask->cols, cellMask->rows,
                                                       path.string()));
        }
        projection = std::move(image);
        return true;
    } catch (const lumora::InvalidFileError& e) {
        if (errorOnInvalid) {
            throw;
        }
        return skip(e);
    } catch (const lumora::MissingFileError& e) {
        if (errorOnMissing) {
            throw;
        }
        return skip(e);
    }
}

std::unique_ptr<const MappedProjection> IntensityQuantInputFiles::mapTargetProjectionImage(const std::string& target) {
    projection.reset();
    // Without a mask there is no size to compare with, so mapping is declined, whereas the reading
    // path goes ahead unchecked.
    if (!cellMask) {
        return nullptr;
    }
    std::unique_ptr<const MappedProjection> mapped =
        MappedProjection::tryMap(ProjectionImage::getFilename(runDirectory, well, tile, batch, target));
    if (mapped && !mapped->sameSizeAs(cellMask->rows, cellMask->cols)) {
        return nullptr;
    }
    return mapped;
}
