/*
 * Wraps a mapped 16-bit image; rows and cols are declared before the image member, so they are
 * read before the pointer is moved away.
 */
#include "jobs/MappedProjection.h"

std::unique_ptr<const MappedProjection> MappedProjection::tryMap(const std::filesystem::path& path) {
    std::unique_ptr<const MappedTiffImage> image = MappedTiffImage::tryMap(path, 16);
    if (!image) {
        return nullptr;
    }
    return std::unique_ptr<const MappedProjection>(new MappedProjection(std::move(image)));
}

MappedProjection::MappedProjection(std::unique_ptr<const MappedTiffImage> image)
    : rows(image->rows), cols(image->cols), image(std::move(image)) {}
