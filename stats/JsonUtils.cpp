#include "stats/JsonUtils.h"

#include "common/utils/StagedOutputFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

double JsonUtils::getDoubleOrNaN(const nlohmann::json& value) {
    if (value.is_null()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value.get<double>();
}

double JsonUtils::getDoubleOrNaN(const nlohmann::ordered_json& value) {
    if (value.is_null()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value.get<double>();
}

double JsonUtils::percentage(const CountRatio& ratio) {
    if (ratio.denominator == 0) {
        return PLACEHOLDER;
    }
    return static_cast<double>(ratio.numerator) * 100.0 / static_cast<double>(ratio.denominator);
}

double JsonUtils::ratio(const CountRatio& ratio) {
    if (ratio.denominator == 0) {
        return PLACEHOLDER;
    }
    return static_cast<double>(ratio.numerator) / static_cast<double>(ratio.denominator);
}

double JsonUtils::density(double perPixel, double pixelPerMM2) {
    return perPixel > 0 ? perPixel * pixelPerMM2 : perPixel;
}

double JsonUtils::extraCellularRatio(const CountRatio& cellular, const CountRatio& extraCellular) {
    const double onCells = ratio(cellular);
    const double offCells = ratio(extraCellular);
    if (offCells == PLACEHOLDER || onCells == PLACEHOLDER || onCells == 0) {
        return PLACEHOLDER;
    }
    return offCells / onCells;
}

double JsonUtils::median(std::vector<uint32_t>& values, bool& sorted) {
    if (values.empty()) {
        return PLACEHOLDER;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    if (!sorted) {
        std::nth_element(values.begin(), middle, values.end());
        sorted = true;
    }
    return static_cast<double>(*middle);
}

void JsonUtils::writeTextFile(const std::filesystem::path& path, const std::string& text) {
    lumora::writeStagedText(path, text, fmt::format("Failed to write file '{}'", path.string()));
}
