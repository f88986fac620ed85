#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by the manifest tool: UTF-8 decoding, white-space rules,
// and the value forms its messages print (lists in square brackets, numbers in
// their shortest form, quoted words).
namespace kestrel::util {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the character at `pos`; invalid or truncated bytes give U+FFFD with
// a length of 1.
char32_t decodeUtf8(std::string_view text, size_t pos, size_t& length);
void appendUtf8(std::string& out, char32_t character);
// Whether every byte belongs to a valid UTF-8 character.
bool isValidUtf8(std::string_view text);
// The text with each byte that is not valid UTF-8 written as U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

// White space as the tool's text rules see it (ASCII blanks and the Unicode
// space characters).
bool isSpace(char32_t character);
std::string trimSpace(std::string_view text);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
bool equalFold(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view text, std::string_view separator);
std::string join(const std::vector<std::string>& items, std::string_view separator);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// "[a b c]": the list form of the tool's messages.
std::string formatList(const std::vector<std::string>& items);
std::string formatList(const std::vector<int64_t>& items);

// The general number form of messages: shortest digits, exponent form below
// 1e-4 or from 1e6 up ("350", "1e+06").
std::string formatGeneralFloat(double value);

// The JSON number form: shortest digits that read back as the same value,
// exponent form below 1e-6 and from 1e21 up. `singlePrecision` rounds to the
// shortest form of the 32-bit value.
std::string formatJsonFloat(double value, bool singlePrecision = false);

// A word in double quotes with quotes, backslashes and control characters escaped.
std::string quote(std::string_view text);

// The extension of the last path component, dot included; empty without one.
std::string pathExtension(std::string_view path);

// Every run of ASCII white space becomes one blank, then the ends are trimmed.
std::string normalizeSpaces(std::string_view text);

// Semantic-version comparison of two version texts: -1, 0 or 1. Each text is
// cut before its first "-" and "+", and a "v" is put in front when missing;
// invalid versions sort before valid ones and equal each other.
int compareVersion(std::string_view a, std::string_view b);

} // namespace kestrel::util
