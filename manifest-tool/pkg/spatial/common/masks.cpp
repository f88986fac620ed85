#include "manifest-tool/pkg/spatial/common/masks.h"

#include <stdexcept>

#include <fmt/format.h>

#include "manifest-tool/pkg/runcommon/util/text.h"
#include "manifest-tool/pkg/runcommon/validation/is_regex.h"

namespace kestrel::spatial::common {

namespace {

// Matches when the mask holds any of Y, N, 1, 9, ".", "," or "*".
constexpr const char* MASK_CHARACTERS_PATTERN = "[Y,N,1..9,*]";

struct MaskMessages {
    std::string invalidMask;
    std::string tooManyWildcards;
    std::string wildcardFirst;
    std::string wildcardAfterLetter;
};

MaskResult checkAndExpandCounts(const std::string& mask, const MaskMessages& messages) {
    const std::string upper = util::toUpper(mask);
    if (!validation::IsRegex(MASK_CHARACTERS_PATTERN, upper)) {
        return {"", errors::Error{messages.invalidMask}};
    }
    const size_t wildcard = upper.find('*');
    if (wildcard != std::string::npos && upper.find('*', wildcard + 1) != std::string::npos) {
        return {"", errors::Error{messages.tooManyWildcards}};
    }
    if (wildcard == 0) {
        return {"", errors::Error{messages.wildcardFirst}};
    }
    if (wildcard != std::string::npos && upper[wildcard - 1] != 'Y' && upper[wildcard - 1] != 'N') {
        return {"", errors::Error{messages.wildcardAfterLetter}};
    }
    return ReplaceNumbers(upper);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

MaskResult BasicMaskValidation(const std::string& mask, const std::string& fieldName) {
    const std::string upper = util::toUpper(mask);
    return checkAndExpandCounts(mask,
                                {fmt::format("{} has invalid mask: {}", fieldName, upper),
                                 fmt::format("{}: mask must contain at most one * (wildcard) character", fieldName),
                                 fmt::format("{}: wildcard cannot be the first character in the mask", fieldName),
                                 fmt::format("{}: wildcard * must appear after Y or N", fieldName)});
}

MaskResult ReplaceNumbers(const std::string& mask) {
    std::string current = mask;
    size_t pos = 0;
    while (pos < current.size()) {
        if (!isDigit(current[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < current.size() && isDigit(current[end])) {
            ++end;
        }
        if (pos == 0) {
            return {"", errors::Error{fmt::format("invalid mask ({}), mask can't start with a number", current)}};
        }
        const char letter = current[pos - 1];
        if (letter != 'Y' && letter != 'N') {
            return {"",
                    errors::Error{fmt::format("invalid mask ({}), numbers must follow Y or N characters", current)}};
        }
        // Bound the count before building anything from it.
        const std::string digits = current.substr(pos, end - pos);
        const size_t significant = digits.find_first_not_of('0');
        const size_t remainingLength = current.size() - digits.size();
        size_t count = 0;
        if (significant != std::string::npos) {
            if (digits.size() - significant > 6) {
                count = MAX_MASK_CYCLES + 1;
            } else {
                count = std::stoul(digits.substr(significant));
            }
        }
        const size_t repeat = count == 0 ? 0 : count - 1;
        if (remainingLength + repeat > MAX_MASK_CYCLES) {
            return {"", errors::Error{fmt::format("invalid mask ({}), mask expands to more than {} cycles", current,
                                                  MAX_MASK_CYCLES)}};
        }
        current = current.substr(0, pos) + std::string(repeat, letter) + current.substr(end);
        pos += repeat;
    }
    return {current, std::nullopt};
}

std::string ReplaceWildCard(const std::string& mask, int64_t cycles) {
    const size_t star = mask.find('*');
    if (star == std::string::npos) {
        return mask;
    }
    if (cycles > static_cast<int64_t>(MAX_MASK_CYCLES)) {
        throw std::invalid_argument("cycle count above the mask limit");
    }
    const auto length = static_cast<int64_t>(mask.size());
    const auto a = static_cast<int64_t>(star);
    if (a < cycles && length == cycles + 2) {
        return mask.substr(0, star - 1) + mask.substr(star + 1);
    }
    if (a < cycles) {
        const int64_t copies = cycles - length + 1;
        const std::string fill = copies > 0 ? std::string(static_cast<size_t>(copies), mask[star - 1]) : "";
        return mask.substr(0, star) + fill + mask.substr(star + 1);
    }
    if (a == cycles) {
        return mask.substr(0, star);
    }
    return mask.substr(0, star - 1);
}

MaskResult ExpandMask(const std::string& mask, int64_t cycles, const std::string& fieldName) {
    MaskResult result = BasicMaskValidation(mask, fieldName);
    if (result.error) {
        return result;
    }
    if (cycles > static_cast<int64_t>(MAX_MASK_CYCLES)) {
        return {"",
                errors::Error{fmt::format("{}: cycle count {} is more than {}", fieldName, cycles, MAX_MASK_CYCLES)}};
    }
    result.mask = ReplaceWildCard(result.mask, cycles);
    return result;
}

std::vector<std::string> UnpackCsvFieldArray(const std::string& field, const std::string& delimiter) {
    std::string inner = field;
    if (util::hasPrefix(inner, "[")) {
        inner.erase(0, 1);
    }
    if (util::hasSuffix(inner, "]")) {
        inner.pop_back();
    }
    std::vector<std::string> pieces = util::split(inner, delimiter);
    for (std::string& piece : pieces) {
        piece = util::trimSpace(piece);
    }
    if (pieces.size() == 1 && pieces[0].empty()) {
        return {};
    }
    return pieces;
}

} // namespace kestrel::spatial::common

namespace kestrel::spatial {

common::MaskResult expandMask(const std::string& mask, int64_t cycles) {
    const std::string upper = util::toUpper(mask);
    common::MaskResult result = common::checkAndExpandCounts(
        mask, {"Invalid mask: " + upper, "Mask must contain at most one * (wildcard) character",
               "Wildcard cannot be the first character in the mask", "Wildcard * must appear after Y or N"});
    if (result.error) {
        return result;
    }
    if (cycles > static_cast<int64_t>(common::MAX_MASK_CYCLES)) {
        return {"", errors::Error{fmt::format("Cycle count {} is more than {}", cycles, common::MAX_MASK_CYCLES)}};
    }
    result.mask = common::ReplaceWildCard(result.mask, cycles);
    return result;
}

} // namespace kestrel::spatial
