/*
 * Keeps the cell and nuclear count matrices of a tile in memory and converts them to and from a
 * binary file. The file holds a fixed header, one length byte per target name, the joined names,
 * then the cell matrix and the nuclear matrix. Both public ways of writing end in
 * writeCountsToBinary, and the constructor taking a path reads the same sequence back, so a change
 * to the layout must be made in both and in VERSION. Numbers are stored in the byte order of the
 * machine.
 */
#include "results/CellBarcodeStats.h"

#include "common/utils/errors.h"
#include "common/utils/file_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Four fields of 4 bytes each. The reader adds this to the size of the names to find where the
// matrices begin, so it must grow with any new header field.
constexpr size_t HEADER_SIZE = 16; // magic, version, target count, cell count

void append(std::vector<char>& buffer, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
}

// The message is a format string with one placeholder for the path; it arrives as a parameter,
// hence fmt::runtime. A short read throws, as does a stream that never opened, which shows up at
// the first read.
template <typename T>
void readOrThrow(std::ifstream& in, T* destination, size_t count, const char* message, const std::string& path) {
    if (!in.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(count * sizeof(T)))) {
        throw std::runtime_error(fmt::format(fmt::runtime(message), path));
    }
}

} // namespace

CellBarcodeStats::CellBarcodeStats(int32_t numCells, int32_t numTargets, bool hasNuclearMask)
    : numCells(std::max(numCells, 0)), numTargets(std::max(numTargets, 0)) {
    // `this->` picks the clamped members; the parameters of the same name may still be negative
    // and would turn into huge sizes.
    const size_t size = static_cast<size_t>(this->numCells) * static_cast<size_t>(this->numTargets);
    cellCounts.assign(size, 0);
    nuclearCounts.assign(size, hasNuclearMask ? 0 : INVALID);
}

void CellBarcodeStats::setTargetInvalid(int32_t target) {
    if (target < 0 || target >= numTargets) {
        return;
    }
    // A target row is contiguous, so one fill covers it: with 4 cells, row 2 takes positions 8 to
    // 11.
    const auto first = static_cast<std::ptrdiff_t>(index(target, 1));
    std::fill(cellCounts.begin() + first, cellCounts.begin() + first + numCells, INVALID);
    std::fill(nuclearCounts.begin() + first, nuclearCounts.begin() + first + numCells, INVALID);
}

void CellBarcodeStats::toBinary(const std::filesystem::path& path, const std::vector<std::string>& targetNames) const {
    // The writer takes its target count from the names, so a differing list is refused here, where
    // the expected number is still known.
    if (targetNames.size() != static_cast<size_t>(numTargets)) {
        throw std::runtime_error(fmt::format(
            "Mismatch between expected num targets, {} and number of target names {} in cell barcode stats file {}",
            numTargets, targetNames.size(), path.string()));
    }
    writeCountsToBinary(path, targetNames, numCells, cellCounts, nuclearCounts);
}

void CellBarcodeStats::writeCountsToBinary(const std::filesystem::path& path,
                                           const std::vector<std::string>& targetNames, int32_t numCells,
                                           const std::vector<int32_t>& cellCounts,
                                           const std::vector<int32_t>& nuclearCounts) {
    const auto numTargets = static_cast<int32_t>(targetNames.size());
    const size_t numValues = static_cast<size_t>(numTargets) * static_cast<size_t>(std::max(numCells, 0));
    // The appends below copy numValues entries from both matrices, so a shorter one would be read
    // past its end.
    if (cellCounts.size() != numValues || nuclearCounts.size() != numValues) {
        throw std::runtime_error(
            fmt::format("Cell barcode stats for {} targets and {} cells do not fit their counts: {}", numTargets,
                        numCells, path.string()));
    }
    // The whole file is assembled in memory first, so a name that is too long throws before
    // anything is written to disk.
    std::vector<char> buffer;
    append(buffer, &MAGIC_NUMBER, 4);
    append(buffer, &VERSION, 4);
    append(buffer, &numTargets, 4);
    append(buffer, &numCells, 4);
    for (const std::string& name : targetNames) {
        // A longer name could not be found again by a reader.
        if (name.size() > MAX_TARGET_NAME_LENGTH) {
            throw std::runtime_error(fmt::format("Target name longer than {} bytes cannot be written to {}: {}",
                                                 MAX_TARGET_NAME_LENGTH, path.string(), name));
        }
        // The lengths go out as one block ahead of the names, which have no separators. A length
        // above 127 may turn negative as a char, but the byte is unchanged and the reader takes it
        // as unsigned.
        buffer.push_back(static_cast<char>(name.size()));
    }
    for (const std::string& name : targetNames) {
        append(buffer, name.data(), name.size());
    }
    append(buffer, cellCounts.data(), numValues * sizeof(int32_t));
    append(buffer, nuclearCounts.data(), numValues * sizeof(int32_t));

    if (const auto failure = lumora::writeWholeFile(path, std::string_view(buffer.data(), buffer.size()))) {
        throw std::runtime_error(
            fmt::format("Failed to write cell barcode stats file {}: {}", path.string(), failure->reason()));
    }
}

void CellBarcodeStats::writeInvalidCountsToBinary(const std::filesystem::path& path,
                                                  const std::vector<std::string>& targetNames, int32_t numCells) {
    const size_t numValues = targetNames.size() * static_cast<size_t>(std::max(numCells, 0));
    // One matrix serves for both arguments, as cell and nuclear values are equally unmeasured.
    const std::vector<int32_t> invalid(numValues, INVALID);
    writeCountsToBinary(path, targetNames, numCells, invalid, invalid);
}

CellBarcodeStats::CellBarcodeStats(const std::filesystem::path& path) {
    const std::string name = path.string();
    // A missing file gets its own exception type, so that callers can tell it from a damaged one.
    if (!std::filesystem::exists(path)) {
        throw lumora::MissingFileError("Cell barcode stats file doesn't exist: " + name);
    }
    std::ifstream in(path, std::ios::binary);
    uint32_t magic = 0;
    readOrThrow(in, &magic, 1, "Failed to read magic number from cell barcode stats file {}", name);
    if (magic != MAGIC_NUMBER) {
        throw std::runtime_error(fmt::format("Invalid magic number in cell barcode stats file {}", name));
    }
    int32_t version = 0;
    readOrThrow(in, &version, 1, "Failed to read version number from cell barcode stats file {}", name);
    if (version != VERSION) {
        throw std::runtime_error(
            fmt::format("Version ({}) did not match expectedVersion ({}) when reading cell barcode stats file ",
                        version, VERSION) +
            name);
    }
    readOrThrow(in, &numTargets, 1, "Failed to number of targets from cell barcode stats file {}", name);
    readOrThrow(in, &numCells, 1, "Failed to number of cells from cell barcode stats file {}", name);
    // Checked before the casts to size_t below, where a negative count would become an enormous
    // size.
    if (numTargets < 0 || numCells < 0) {
        throw std::runtime_error(fmt::format("Negative target or cell count in cell barcode stats file {}", name));
    }
    std::vector<uint8_t> nameLengths(static_cast<size_t>(numTargets));
    readOrThrow(in, nameLengths.data(), nameLengths.size(),
                "Failed to read target name lengths from cell barcode stats file {}", name);
    size_t namesSize = 0;
    for (const uint8_t length : nameLengths) {
        namesSize += length;
    }
    // The names are skipped, not kept; the lengths are needed just to find the matrices. Lengths 3
    // and 5 move the stream 8 bytes on.
    in.seekg(static_cast<std::streamoff>(namesSize), std::ios::cur);
    const size_t numValues = static_cast<size_t>(numTargets) * static_cast<size_t>(numCells);
    // Both counts come from the file: the values must be there before room is made for them.
    const uint64_t valuesOffset = HEADER_SIZE + nameLengths.size() + namesSize;
    // With 2 targets, 3 cells and name lengths 3 and 5, the values start at 16 + 2 + 8 = 26 and
    // each matrix takes 24 bytes, so the file needs at least 74.
    const uint64_t matrixBytes = numValues * sizeof(int32_t);
    const std::uintmax_t fileSize = std::filesystem::file_size(path);
    if (fileSize < valuesOffset + matrixBytes) {
        throw std::runtime_error(
            fmt::format("Failed to read cell barcode counts from cell barcode stats file {}", name));
    }
    // Tested apart from the first matrix so that the message tells which one is cut off. Bytes
    // beyond the second matrix are not an error.
    if (fileSize < valuesOffset + 2 * matrixBytes) {
        throw std::runtime_error(
            fmt::format("Failed to read nuclear barcode counts from cell barcode stats file {}", name));
    }
    cellCounts.resize(numValues);
    nuclearCounts.resize(numValues);
    readOrThrow(in, cellCounts.data(), numValues, "Failed to read cell barcode counts from cell barcode stats file {}",
                name);
    readOrThrow(in, nuclearCounts.data(), numValues,
                "Failed to read nuclear barcode counts from cell barcode stats file {}", name);
}

// Builds the path and nothing more; the directories are neither checked nor created here.
std::filesystem::path CellBarcodeStats::getFilename(const std::filesystem::path& directory, const std::string& first,
                                                    const std::string& second) {
    return directory / fmt::format("CellAssignment/Serialization/{}_{}.cellbarcodestats", first, second);
}
