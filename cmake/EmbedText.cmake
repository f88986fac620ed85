# cmake -DINPUT=file -DOUTPUT=header -DNAME=IDENTIFIER -P EmbedText.cmake
# Writes a header that holds the file's bytes as the constant
# `std::string_view NAME`. The bytes go through a character array so that any
# text, whatever quotes or delimiters it holds, and any binary file, NUL bytes
# included, survives unchanged.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes a line (CMake's regular expressions have no repeat counts).
string(REPEAT "[0-9a-f]" 32 line_of_hex)
string(REGEX REPLACE "(${line_of_hex})" "\\1\n    " hex "${hex}")
# Character literals, not integers: bytes above 0x7f would not fit a signed char.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated at build time from ${input_name}; edit that file instead.
#pragma once

#include <string_view>

inline constexpr char ${NAME}_BYTES[] = {
    ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_BYTES, ${size}};
")
file(WRITE "${OUTPUT}" "${text}")
