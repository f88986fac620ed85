#include "stats/AverageNormStats.h"

#include "common/haldenfiles/run_manifest.h"
#include "common/utils/RunConcurrency.h"
#include "common/utils/StagedOutputFile.h"
#include "common/utils/logger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* NO_DATA = "No data to export for average norm stats";

std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"') {
            result += '"';
        }
        result += c;
    }
    return result + "\"";
}

void appendStat(std::string& text, float value) {
    if (std::isnan(value)) {
        text += "nan";
        return;
    }
    // The float's exact value to 16 places, not its shortest decimal form.
    char digits[80];
    const int length = std::snprintf(digits, sizeof digits, "%.16f", static_cast<double>(value));
    text.append(digits, static_cast<size_t>(std::max(length, 0)));
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Runs `work(item)` for each item, shared out over the context's
// side-by-side helpers. Each item's work is done whole on one thread, so it
// gives the same result on any number of threads.
template <typename Work>
void forEachSideBySide(const std::vector<size_t>& items, const lumora::RunConcurrency& concurrency, const Work& work) {
    concurrency.sideBySide(items.size(), [&](size_t i) { work(items[i]); });
}

// The cells 0 .. numCells - 1 cut into up to `threads` ranges, as
// (first, end) pairs.
std::vector<std::pair<size_t, size_t>> cellRanges(size_t numCells, size_t threads) {
    const size_t count = std::max<size_t>(std::min(threads, numCells), 1);
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t k = 0; k < count; ++k) {
        ranges.emplace_back(numCells * k / count, numCells * (k + 1) / count);
    }
    return ranges;
}

// Quantile p of `values` (not empty), as `AverageNormStats::quantile` takes
// it from the sorted list; the order statistics are selected in place, so
// the values are left rearranged.
double selectQuantile(std::vector<double>& values, double p) {
    const size_t n = values.size();
    const double position = static_cast<double>(n - 1) * p;
    const auto i = static_cast<size_t>(position);
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(i);
    std::nth_element(values.begin(), at, values.end());
    if (i < n - 1) {
        const double next = *std::min_element(at + 1, values.end());
        return *at + (next - *at) * (position - static_cast<double>(i));
    }
    return *at;
}

} // namespace

AverageNormStats::AverageNormStats(std::shared_ptr<RawCellStatsColumns> columns,
                                   std::shared_ptr<const lumora::SpatialRunManifest> runManifest,
                                   const std::vector<std::string>& barcodingBatches,
                                   const lumora::RunConcurrency& concurrency)
    : columns(std::move(columns)), runManifest(std::move(runManifest)), concurrency(concurrency) {
    doFilteringAndNormalization(barcodingBatches);
}

std::filesystem::path AverageNormStats::getWellStatsFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_WELLSTATS_CSV_FILENAME;
}

std::filesystem::path AverageNormStats::getTileStatsFilename(const std::filesystem::path& directory) {
    return directory / DEFAULT_TILE_STATS_CSV_FILENAME;
}

double AverageNormStats::quantile(const std::vector<double>& sorted, double p) {
    const size_t n = sorted.size();
    const double position = static_cast<double>(n - 1) * p;
    const auto i = static_cast<size_t>(position);
    if (i < n - 1) {
        return sorted[i] + (sorted[i + 1] - sorted[i]) * (position - static_cast<double>(i));
    }
    return sorted[n - 1];
}

bool AverageNormStats::isBatchColumn(const std::string& columnName, const std::string& batch) {
    // A suffix test, so that batch B1 does not also claim the columns of B10.
    const size_t suffixLength = batch.size() + 1;
    return columnName.size() >= suffixLength && columnName.compare(columnName.size() - suffixLength, 1, ".") == 0 &&
           columnName.compare(columnName.size() - batch.size(), batch.size(), batch) == 0;
}

void AverageNormStats::doFilteringAndNormalization(const std::vector<std::string>& batches) {
    if (!columns) {
        throw std::runtime_error(NO_DATA);
    }
    RawCellStatsColumns& store = *columns;
    const size_t numCells = store.numCells();
    store.passFilter.assign(numCells, true);
    if (batches.empty()) {
        return;
    }

    std::vector<double> batchMedians;
    std::vector<size_t> normalisedColumns;
    for (const auto& batch : batches) {
        std::vector<size_t> selected;
        for (size_t c = 0; c < store.columnNames.size(); ++c) {
            const std::string& name = store.columnNames[c];
            if (isBatchColumn(name, batch) && !contains(name, "Unassigned") && !contains(name, "Nuclear")) {
                selected.push_back(c);
            }
        }
        // Each cell's total is summed over the columns in the same order
        // whichever range of cells it falls in.
        std::vector<double> totals(numCells, 0.0);
        const auto ranges = cellRanges(numCells, concurrency.workers());
        concurrency.sideBySide(ranges.size(), [&](size_t k) {
            for (const size_t c : selected) {
                const auto& values = store.columns[c];
                const size_t end = std::min(ranges[k].second, values.size());
                for (size_t cell = ranges[k].first; cell < end; ++cell) {
                    totals[cell] += values[cell];
                }
            }
        });
        std::vector<double> finite;
        finite.reserve(numCells);
        std::copy_if(totals.begin(), totals.end(), std::back_inserter(finite),
                     [](double total) { return std::isfinite(total); });
        if (finite.empty()) {
            lumora::Logger::warning(
                fmt::format("Skipping normalization of barcoding batch with no finite counts {}", batch));
            continue;
        }
        const double low = std::max(selectQuantile(finite, LOW_QUANTILE), MIN_CELL_TOTAL);
        const double high = selectQuantile(finite, HIGH_QUANTILE) - HIGH_MARGIN;
        batchMedians.push_back(selectQuantile(finite, 0.5));

        for (size_t cell = 0; cell < numCells; ++cell) {
            const double total = totals[cell];
            store.passFilter[cell] = store.passFilter[cell] && std::isfinite(total) && low < total && total < high;
        }
        std::vector<size_t> batchColumns;
        for (size_t c = 0; c < store.columnNames.size(); ++c) {
            if (isBatchColumn(store.columnNames[c], batch)) {
                batchColumns.push_back(c);
            }
        }
        normalisedColumns.insert(normalisedColumns.end(), batchColumns.begin(), batchColumns.end());
        forEachSideBySide(batchColumns, concurrency, [&](size_t c) {
            auto& values = store.columns[c];
            for (size_t cell = 0; cell < numCells && cell < values.size(); ++cell) {
                if (store.passFilter[cell]) {
                    values[cell] = static_cast<float>(values[cell] / totals[cell]);
                }
            }
        });
    }

    std::vector<double> medians;
    std::copy_if(batchMedians.begin(), batchMedians.end(), std::back_inserter(medians),
                 [](double median) { return std::isfinite(median); });
    if (medians.empty()) {
        lumora::Logger::warning("Normalization skipped for all barcoding batches");
        return;
    }
    std::sort(medians.begin(), medians.end());
    const double scale = quantile(medians, 0.5);
    // A column of two batches (one batch's name ending in the other's after
    // a dot) is scaled once for each, on one thread.
    std::map<size_t, size_t> timesScaled;
    for (const size_t c : normalisedColumns) {
        ++timesScaled[c];
    }
    std::vector<size_t> scaled;
    for (const auto& [c, times] : timesScaled) {
        scaled.push_back(c);
    }
    forEachSideBySide(scaled, concurrency, [&](size_t c) {
        for (size_t time = 0; time < timesScaled.at(c); ++time) {
            for (auto& value : store.columns[c]) {
                value = static_cast<float>(value * scale);
            }
        }
    });
}

void AverageNormStats::exportWellStatsCsv(const std::filesystem::path& path) const {
    exportNormStatsCsv(path, Well);
}

void AverageNormStats::exportTileStatsCsv(const std::filesystem::path& path) const {
    exportNormStatsCsv(path, Tile);
}

std::string AverageNormStats::buildCsvText(AverageNormFileType fileType) const {
    const RawCellStatsColumns& store = *columns;
    const std::vector<std::string>& keys = fileType == Tile ? store.tiles : store.wells;
    std::map<std::string, std::vector<size_t>> groups; // byte order of the keys
    // A tile's cells follow one another, so the key is mostly the last one's.
    auto group = groups.end();
    for (size_t cell = 0; cell < keys.size(); ++cell) {
        if (group == groups.end() || group->first != keys[cell]) {
            group = groups.try_emplace(keys[cell]).first;
        }
        if (cell < store.passFilter.size() && store.passFilter[cell]) {
            group->second.push_back(cell);
        }
    }

    std::string text = quoted("Well") + "," + quoted(fileType == Tile ? "Tile" : "WellLabel");
    for (const auto& name : store.columnNames) {
        text += "," + quoted(name);
    }
    for (const auto& name : store.columnNames) {
        text += "," + quoted(name + ".std");
    }
    text += '\n';

    // Every group's mean and deviation of each column, a column at a time
    // side by side; then the lines, group by group in key order.
    std::vector<const std::vector<size_t>*> groupCells;
    for (const auto& entry : groups) {
        groupCells.push_back(&entry.second);
    }
    const size_t numColumns = store.columnNames.size();
    std::vector<float> means(groupCells.size() * numColumns);
    std::vector<float> deviations(groupCells.size() * numColumns);
    std::vector<size_t> columnIndexes(std::min(numColumns, store.columns.size()));
    for (size_t c = 0; c < columnIndexes.size(); ++c) {
        columnIndexes[c] = c;
    }
    forEachSideBySide(columnIndexes, concurrency, [&](size_t c) {
        const auto& values = store.columns[c];
        for (size_t g = 0; g < groupCells.size(); ++g) {
            const std::vector<size_t>& cells = *groupCells[g];
            float& mean = means[g * numColumns + c];
            float& deviation = deviations[g * numColumns + c];
            double sum = 0.0;
            size_t n = 0;
            for (const size_t cell : cells) {
                if (cell < values.size() && std::isfinite(values[cell])) {
                    sum += values[cell];
                    ++n;
                }
            }
            if (n == 0) {
                mean = deviation = std::numeric_limits<float>::quiet_NaN();
                continue;
            }
            const double average = sum / static_cast<double>(n);
            double squares = 0.0;
            for (const size_t cell : cells) {
                if (cell < values.size() && std::isfinite(values[cell])) {
                    squares += (values[cell] - average) * (values[cell] - average);
                }
            }
            mean = static_cast<float>(average);
            deviation = static_cast<float>(std::sqrt(squares / static_cast<double>(n > 1 ? n - 1 : 1)));
        }
    });
    size_t g = 0;
    for (const auto& [key, cells] : groups) {
        const float* const groupMeans = means.data() + g * numColumns;
        const float* const groupDeviations = deviations.data() + g * numColumns;
        ++g;
        if (cells.empty()) {
            lumora::Logger::warning(fmt::format("No cells pass filter for {}", key));
            continue;
        }
        const std::string& well = store.wells.at(cells.back());
        text += well;
        text += ',';
        text += fileType == Tile ? key : runManifest->location2Label.at(well);
        for (size_t c = 0; c < numColumns; ++c) {
            text += ',';
            appendStat(text, groupMeans[c]);
        }
        for (size_t c = 0; c < numColumns; ++c) {
            text += ',';
            appendStat(text, groupDeviations[c]);
        }
        text += '\n';
    }
    return text;
}

void AverageNormStats::exportNormStatsCsv(const std::filesystem::path& path, AverageNormFileType fileType) const {
    lumora::Logger::info("Exporting average normalized stats to " + path.string());
    if (!columns || columns->columnNames.empty()) {
        lumora::Logger::warning(NO_DATA);
        return;
    }
    if (fileType != Tile && fileType != Well) {
        throw std::runtime_error("Unrecognized average norm stats file type");
    }
    std::string text;
    try {
        text = buildCsvText(fileType);
    } catch (const std::ios_base::failure& error) {
        throw std::runtime_error(fmt::format("Failed to write average norm well stats: {}", error.what()));
    }
    lumora::writeStagedText(path, text, fmt::format("Failed to write average norm well stats: {}", path.string()));
}
