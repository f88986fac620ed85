# cmake -DINPUT=file -DOUTPUT=header -DNAME=IDENTIFIER -P EmbedText.cmake
# Writes a header that holds the file's bytes as the constant
# `std::string_view NAME`. The bytes go through a character array so that any
# text, whatever quotes or delimiters it holds, survives unchanged.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
set(text "// Generated at build time from ${input_name}; edit that file instead.
#pragma once

#include <string_view>

inline constexpr char ${NAME}_BYTES[] = {
    ${bytes}0x00};
inline constexpr std::string_view ${NAME}{${NAME}_BYTES, ${size}};
")
file(WRITE "${OUTPUT}" "${text}")
