#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Per-cell values of one tile and batch, one per cell and target, for the
// whole cell and for its nucleus: polony counts of a barcoding batch or
// intensity sums of an imaging batch. Both matrices are target-major: the
// value of target row t and cell label c (from 1) is at t x numCells + c - 1.
// INVALID marks a value that was not measured.
class CellBarcodeStats {
public:
    static constexpr int32_t INVALID = INT32_MIN;
    static constexpr uint32_t MAGIC_NUMBER = 0x43424C43; // "CLBC" in file order
    static constexpr int32_t VERSION = 2;
    static constexpr size_t MAX_TARGET_NAME_LENGTH = 255; // the name's length is stored in one byte

    // Zero-filled; without a nuclear mask every nuclear value is INVALID.
    CellBarcodeStats(int32_t numCells, int32_t numTargets, bool hasNuclearMask);
    // Reads a ".cellbarcodestats" file.
    explicit CellBarcodeStats(const std::filesystem::path& path);

    // Position of target row `target` and cell label `cell`; the caller keeps
    // both in range (target < numTargets, 1 <= cell <= numCells).
    size_t index(int32_t target, int32_t cell) const {
        return static_cast<size_t>(target) * static_cast<size_t>(numCells) + static_cast<size_t>(cell - 1);
    }
    bool contains(int64_t target, int64_t cell) const {
        return target >= 0 && target < numTargets && cell >= 1 && cell <= numCells;
    }

    // Marks both values of every cell of a target row as not measured.
    void setTargetInvalid(int32_t target);

    void toBinary(const std::filesystem::path& path, const std::vector<std::string>& targetNames) const;
    static void writeCountsToBinary(const std::filesystem::path& path, const std::vector<std::string>& targetNames,
                                    int32_t numCells, const std::vector<int32_t>& cellCounts,
                                    const std::vector<int32_t>& nuclearCounts);
    static void writeInvalidCountsToBinary(const std::filesystem::path& path,
                                           const std::vector<std::string>& targetNames, int32_t numCells);
    // `directory`/CellAssignment/Serialization/<first>_<second>.cellbarcodestats
    static std::filesystem::path getFilename(const std::filesystem::path& directory, const std::string& first,
                                             const std::string& second);

    int32_t numCells = 0;
    int32_t numTargets = 0;
    std::vector<int32_t> cellCounts;
    std::vector<int32_t> nuclearCounts;
};
