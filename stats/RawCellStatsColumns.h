#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Column store of the per-cell table's numeric columns (target counts and
// CellProfiler measurements), one float per cell and column, filled by the
// CSV writer and then filtered and normalised in place for the
// average-normalised statistics.
class RawCellStatsColumns {
public:
    // The 12 fixed column names as the CSV header carries them, quotes included.
    static const std::set<std::string> EXCLUDE_COLUMNS;

    // Keeps, in order, every name neither in EXCLUDE_COLUMNS nor in `skipNames`.
    RawCellStatsColumns(const std::vector<std::string>& columnNames, const std::set<std::string>& skipNames,
                        uint64_t reserveCells);

    // Makes the store hold `n` cells (new ones with empty names and zeros),
    // so that writers can fill separate rows at the same time.
    void resizeCells(uint64_t n);

    size_t numCells() const { return tiles.size(); }

    std::vector<std::string> columnNames;
    std::vector<std::string> tiles; // tile of each stored cell
    std::vector<std::string> wells; // well of each stored cell
    std::vector<bool> passFilter;   // set only by the filtering
    std::vector<std::vector<float>> columns;
};
