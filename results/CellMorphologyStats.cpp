/*
 * Turns a labelled cell mask into one record per label, holding mean position, area and nuclear
 * area, or loads such records from a binary file. The mask constructor first cuts the mask into
 * runs and hands them to the runs constructor, which sums per cell and divides by the area at the
 * end. The file constructor checks magic number, version, count and file size in that order before
 * it fills the same vector.
 */
#include "results/CellMorphologyStats.h"

#include "common/utils/errors.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

CellMorphologyStats::CellMorphologyStats(const lumora::CellMask& cellMask, const lumora::NuclearMask* nuclearMask)
    : CellMorphologyStats(CellPixelRuns(cellMask, nuclearMask, CellPixelRuns::NO_SPLIT)) {}

CellMorphologyStats::CellMorphologyStats(const CellPixelRuns& runs) {
    const size_t numCells = runs.largestLabel;
    cells.resize(numCells);
    if (numCells == 0) {
        return;
    }
    // 64-bit sums: a large cell's coordinate sums overflow 32 bits. A run of
    // n pixels from column c adds n x c + n(n - 1)/2 to its cell's column
    // sum, the same integer as adding each pixel's column.
    std::vector<uint64_t> columnSums(numCells, 0);
    std::vector<uint64_t> rowSums(numCells, 0);
    for (uint32_t r = 0; r < runs.rows; ++r) {
        for (const CellPixelRuns::Run* run = runs.rowBegin(r); run != runs.rowEnd(r); ++run) {
            // Runs never carry label 0 and no label exceeds largestLabel, so the index stays
            // within both the sums and the records.
            const size_t k = run->label - 1U;
            const uint64_t length = run->length;
            cells[k].area += run->length;
            // A run of 3 pixels from column 5 adds 3 x 5 + 3 x 2 / 2 = 18, which is 5 + 6 + 7.
            // Because the sums add up, splitting a run at some column leaves the result unchanged.
            columnSums[k] += length * run->column + length * (length - 1) / 2;
            rowSums[k] += length * r;
            cells[k].nuclearArea += run->inNucleus ? run->length : 0U;
        }
    }
    for (size_t k = 0; k < numCells; ++k) {
        CellStats& cell = cells[k];
        cell.id = static_cast<uint32_t>(k + 1);
        // 0 / 0 gives NaN for a label without pixels.
        cell.x = static_cast<float>(static_cast<double>(columnSums[k]) / static_cast<double>(cell.area));
        cell.y = static_cast<float>(static_cast<double>(rowSums[k]) / static_cast<double>(cell.area));
    }
}

CellMorphologyStats::CellMorphologyStats(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (!std::filesystem::exists(path)) {
        throw lumora::MissingFileError(fmt::format("Missing cell stats binary file {}", name));
    }
    std::ifstream in(path, std::ios::binary);
    uint32_t magic = 0;
    if (!in.read(reinterpret_cast<char*>(&magic), sizeof(magic))) {
        throw std::runtime_error(fmt::format("Failed to read magic number from cell stats file {}", name));
    }
    if (magic != MAGIC_NUMBER) {
        throw std::runtime_error(fmt::format("Invalid magic number in cell stats file {}", name));
    }
    uint32_t version = 0;
    if (!in.read(reinterpret_cast<char*>(&version), sizeof(version))) {
        throw std::runtime_error(fmt::format("Failed to read version number from cell stats file {}", name));
    }
    if (version != VERSION) {
        throw std::runtime_error(fmt::format(
            "Version ({}) did not match expectedVersion ({}) when reading cell stats file {}", version, VERSION, name));
    }
    uint32_t numCells = 0;
    if (!in.read(reinterpret_cast<char*>(&numCells), sizeof(numCells))) {
        throw std::runtime_error(fmt::format("Failed to read num cells from cell stats file {}", name));
    }
    // The count comes from the file: the records must be there before room is made for them.
    const std::uintmax_t fileSize = std::filesystem::file_size(path);
    // Widened before multiplying, since a large 32-bit count times 20 would wrap and pass the size
    // check.
    const uint64_t dataSize = uint64_t{numCells} * sizeof(CellStats);
    // The 12 bytes are the three 4-byte header fields just read, so two cells need at least 52
    // bytes. Longer files are accepted and their tail is ignored.
    if (fileSize < 12 + dataSize) {
        throw std::runtime_error(fmt::format("Failed to read data buffer from cell stats file {}", name));
    }
    cells.resize(numCells);
    // The bytes land directly in the packed records, so changing a field of CellStats changes the
    // file format too.
    if (!in.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(dataSize))) {
        throw std::runtime_error(fmt::format("Failed to read data buffer from cell stats file {}", name));
    }
}

std::filesystem::path CellMorphologyStats::getFilename(const std::filesystem::path& directory,
                                                       const std::string& tile) {
    return directory / fmt::format("CellAssignment/Serialization/{}.cellstats", tile);
}
