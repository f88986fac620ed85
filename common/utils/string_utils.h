#pragma once

#include <string>
#include <string_view>

namespace lumora {

std::string to_lower(std::string str);
std::string to_upper(std::string str);

// Decimal digits with one optional leading minus sign; "" and "-" are not integers.
bool is_integer(std::string_view str);

std::string removeAllWhiteSpace(const std::string& str);
void ltrim(std::string& s);
void rtrim(std::string& s);
void stripWhiteSpace(std::string& s);

// Reverse complement over A, C, G, T and N; any other character is rejected
// with std::invalid_argument.
std::string reverseComplement(const std::string& seq);

} // namespace lumora
