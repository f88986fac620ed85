#pragma once

#include "stats/CountRatio.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The value rules and file handling shared by RunStats.json and
// TargetCounts.json.
class JsonUtils {
public:
    // Stands in for a value without a basis (a zero denominator, an empty list).
    static constexpr double PLACEHOLDER = -999.0;
    static constexpr int64_t INTEGER_PLACEHOLDER = -999;

    // NaN for a JSON null (how a NaN is written), the number otherwise; any
    // other kind is the JSON library's type error.
    static double getDoubleOrNaN(const nlohmann::json& value);
    static double getDoubleOrNaN(const nlohmann::ordered_json& value);

    // numerator x 100 / denominator, multiplied first; the placeholder for a zero denominator.
    static double percentage(const CountRatio& ratio);
    // numerator / denominator; the placeholder for a zero denominator.
    static double ratio(const CountRatio& ratio);
    // A positive count per pixel turned into a count per square millimetre;
    // 0 and the placeholder pass unchanged.
    static double density(double perPixel, double pixelPerMM2);
    // Polonies off cells per pixel over polonies on cells per pixel; the
    // placeholder when either side has no basis or nothing lies on cells.
    static double extraCellularRatio(const CountRatio& cellular, const CountRatio& extraCellular);
    // The value at n / 2 of the ascending list (the upper median), found by
    // partially ordering `values` in place once (`sorted` records that);
    // the placeholder for an empty list.
    static double median(std::vector<uint32_t>& values, bool& sorted);

    // lumora::writeStagedText: throws "Insufficient disk space to write {}" or,
    // when the file cannot be opened or written, "Failed to open file '{}' for
    // writing: {}" / "Failed to write file '{}': {}" with the system's reason.
    static void writeTextFile(const std::filesystem::path& path, const std::string& text);
};
