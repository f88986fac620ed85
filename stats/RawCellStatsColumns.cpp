/*
 * Decides which named columns the store keeps and sizes its parallel vectors together, so that one
 * row index means the same cell in tiles, wells and the kept columns.
 */
#include "stats/RawCellStatsColumns.h"

const std::set<std::string> RawCellStatsColumns::EXCLUDE_COLUMNS{
    "\"Cell\"", "\"Well\"", "\"WellLabel\"", "\"Tile\"",        "\"X\"",      "\"Y\"",
    "\"Xum\"",  "\"Yum\"",  "\"Area\"",      "\"NuclearArea\"", "\"AreaUm\"", "\"NuclearAreaUm\""};

RawCellStatsColumns::RawCellStatsColumns(const std::vector<std::string>& names, const std::set<std::string>& skipNames,
                                         uint64_t reserveCells) {
    tiles.reserve(reserveCells);
    wells.reserve(reserveCells);
    for (const auto& name : names) {
        if (EXCLUDE_COLUMNS.count(name) != 0 || skipNames.count(name) != 0) {
            continue;
        }
        columnNames.push_back(name);
        // Added in step with columnNames, so columns[i] belongs to columnNames[i].
        columns.emplace_back().reserve(reserveCells);
    }
}

void RawCellStatsColumns::resizeCells(uint64_t n) {
    tiles.resize(n);
    wells.resize(n);
    for (auto& column : columns) {
        column.resize(n);
    }
}
