#include "common/utils/string_utils.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lumora {

namespace {
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
} // namespace

std::string to_lower(std::string str) {
    for (char& c : str) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return str;
}

std::string to_upper(std::string str) {
    for (char& c : str) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return str;
}

bool is_integer(std::string_view str) {
    if (!str.empty() && str.front() == '-') {
        str.remove_prefix(1);
    }
    if (str.empty()) {
        return false;
    }
    return std::all_of(str.begin(), str.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string removeAllWhiteSpace(const std::string& str) {
    std::string result;
    result.reserve(str.size());
    for (char c : str) {
        if (!isSpace(c)) {
            result.push_back(c);
        }
    }
    return result;
}

void ltrim(std::string& s) {
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), [](char c) { return !isSpace(c); }));
}

void rtrim(std::string& s) {
    s.erase(std::find_if(s.rbegin(), s.rend(), [](char c) { return !isSpace(c); }).base(), s.end());
}

void stripWhiteSpace(std::string& s) {
    rtrim(s);
    ltrim(s);
}

std::string reverseComplement(const std::string& seq) {
    std::string result(seq.size(), 'N');
    for (size_t i = 0; i < seq.size(); ++i) {
        char complement;
        switch (seq[seq.size() - 1 - i]) {
        case 'A':
            complement = 'T';
            break;
        case 'C':
            complement = 'G';
            break;
        case 'G':
            complement = 'C';
            break;
        case 'T':
            complement = 'A';
            break;
        case 'N':
            complement = 'N';
            break;
        default:
            throw std::invalid_argument("Cannot complement base '" + std::string(1, seq[seq.size() - 1 - i]) +
                                        "' in sequence " + seq);
        }
        result[i] = complement;
    }
    return result;
}

} // namespace lumora
