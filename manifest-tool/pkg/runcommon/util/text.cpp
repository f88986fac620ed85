#include "manifest-tool/pkg/runcommon/util/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace kestrel::util {

char32_t decodeUtf8(std::string_view text, size_t pos, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t needed = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        needed = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        needed = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        needed = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return REPLACEMENT_CHARACTER;
    }
    if (pos + needed >= text.size()) {
        return REPLACEMENT_CHARACTER;
    }
    for (size_t i = 1; i <= needed; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return REPLACEMENT_CHARACTER;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return REPLACEMENT_CHARACTER;
    }
    length = needed + 1;
    return value;
}

bool isValidUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        size_t length = 0;
        if (decodeUtf8(text, pos, length) == REPLACEMENT_CHARACTER && length == 1) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 0;
        appendUtf8(out, decodeUtf8(text, pos, length));
        pos += length;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isSpace(char32_t c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = 0;
        if (!isSpace(decodeUtf8(text, begin, length))) {
            break;
        }
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
            --start;
        }
        size_t length = 0;
        const char32_t c = decodeUtf8(text, start, length);
        if (start + length != end || !isSpace(c)) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool equalFold(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLower(a) == toLower(b);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += items[i];
    }
    return out;
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string formatList(const std::vector<std::string>& items) {
    return "[" + join(items, " ") + "]";
}

std::string formatList(const std::vector<int64_t>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        out += std::to_string(items[i]);
    }
    return out + "]";
}

namespace {

// Shortest round-trip digits of a finite value as mantissa digits and the
// decimal exponent of the first digit (value = 0.d1d2... x 10^(exponent+1)).
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

ShortestDigits shortestDigits(double value, bool singlePrecision) {
    std::array<char, 64> buffer{};
    std::to_chars_result result{};
    if (singlePrecision) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<float>(value),
                               std::chars_format::scientific);
    } else {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    }
    const std::string text(buffer.data(), result.ptr);
    ShortestDigits out;
    size_t pos = 0;
    if (text[pos] == '-') {
        out.negative = true;
        ++pos;
    }
    const size_t ePos = text.find('e');
    for (size_t i = pos; i < ePos; ++i) {
        if (text[i] != '.') {
            out.digits += text[i];
        }
    }
    out.exponent = std::stoi(text.substr(ePos + 1));
    return out;
}

std::string exponentForm(const ShortestDigits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(d.exponent);
    if (magnitude < 10) {
        out += '0';
    }
    out += std::to_string(magnitude);
    return out;
}

std::string plainForm(const ShortestDigits& d) {
    std::string out = d.negative ? "-" : "";
    const int pointPos = d.exponent + 1; // digits before the decimal point
    if (pointPos <= 0) {
        out += "0.";
        out += std::string(static_cast<size_t>(-pointPos), '0');
        out += d.digits;
    } else if (static_cast<size_t>(pointPos) >= d.digits.size()) {
        out += d.digits;
        out += std::string(static_cast<size_t>(pointPos) - d.digits.size(), '0');
    } else {
        out += d.digits.substr(0, static_cast<size_t>(pointPos));
        out += '.';
        out += d.digits.substr(static_cast<size_t>(pointPos));
    }
    return out;
}

std::string nonFinite(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value > 0 ? "+Inf" : "-Inf";
}

} // namespace

std::string formatGeneralFloat(double value) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    const ShortestDigits d = shortestDigits(value, false);
    // Shortest general form switches to exponents from the seventh digit.
    constexpr int SHORTEST_EXPONENT_LIMIT = 6;
    if (d.exponent < -4 || d.exponent >= SHORTEST_EXPONENT_LIMIT) {
        return exponentForm(d);
    }
    return plainForm(d);
}

std::string formatJsonFloat(double value, bool singlePrecision) {
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    const ShortestDigits d = shortestDigits(value, singlePrecision);
    // The plain range's bounds are compared at the value's own precision: the
    // single-precision value nearest 1e-6 lies below the double 1e-6 and is
    // still written plainly.
    bool exponent = false;
    if (singlePrecision) {
        const float magnitude = std::fabs(static_cast<float>(value));
        exponent = magnitude < 1e-6f || magnitude >= 1e21f;
    } else {
        const double magnitude = std::fabs(value);
        exponent = magnitude < 1e-6 || magnitude >= 1e21;
    }
    if (exponent) {
        std::string out = exponentForm(d);
        // JSON writes e-7, not e-07.
        const size_t n = out.size();
        if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
            out.erase(n - 2, 1);
        }
        return out;
    }
    return plainForm(d);
}

std::string quote(std::string_view text) {
    static const char* HEX = "0123456789abcdef";
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 0;
        const char32_t c = decodeUtf8(text, pos, length);
        if (c == REPLACEMENT_CHARACTER && length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) {
            out += "\\x";
            out += HEX[static_cast<unsigned char>(text[pos]) >> 4];
            out += HEX[static_cast<unsigned char>(text[pos]) & 0xF];
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    out += '"';
    return out;
}

std::string pathExtension(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') {
            break;
        }
        if (c == '.') {
            return std::string(path.substr(i - 1));
        }
    }
    return "";
}

std::string normalizeSpaces(std::string_view text) {
    std::string out;
    bool inRun = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
        if (space) {
            if (!inRun) {
                out += ' ';
            }
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return trimSpace(out);
}

namespace {

struct SemVer {
    std::string major, minor, patch;
};

// A run of digits without a leading zero (a single "0" is fine).
bool parseNumber(std::string_view text, size_t& pos, std::string& number) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
    }
    if (pos == start) {
        return false;
    }
    number = std::string(text.substr(start, pos - start));
    return !(number.size() > 1 && number[0] == '0');
}

std::optional<SemVer> parseSemVer(std::string_view text) {
    if (text.empty() || text[0] != 'v') {
        return std::nullopt;
    }
    SemVer version{"", "0", "0"};
    size_t pos = 1;
    if (!parseNumber(text, pos, version.major)) {
        return std::nullopt;
    }
    // Minor and patch may be left out, each from the end.
    for (std::string* part : {&version.minor, &version.patch}) {
        if (pos == text.size()) {
            return version;
        }
        if (text[pos] != '.') {
            return std::nullopt;
        }
        ++pos;
        if (!parseNumber(text, pos, *part)) {
            return std::nullopt;
        }
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return version;
}

int compareNumbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    if (a != b) {
        return a < b ? -1 : 1;
    }
    return 0;
}

std::string canonicalVersionText(std::string_view text) {
    std::string cut(text.substr(0, text.find('-')));
    cut = cut.substr(0, cut.find('+'));
    if (!hasPrefix(cut, "v")) {
        cut = "v" + cut;
    }
    return cut;
}

} // namespace

int compareVersion(std::string_view a, std::string_view b) {
    const std::optional<SemVer> va = parseSemVer(canonicalVersionText(a));
    const std::optional<SemVer> vb = parseSemVer(canonicalVersionText(b));
    if (!va || !vb) {
        if (!va && !vb) {
            return 0;
        }
        return va ? 1 : -1;
    }
    for (const auto& [x, y] : {std::pair{va->major, vb->major}, {va->minor, vb->minor}, {va->patch, vb->patch}}) {
        const int order = compareNumbers(x, y);
        if (order != 0) {
            return order;
        }
    }
    return 0;
}

} // namespace kestrel::util
