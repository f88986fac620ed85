# quillon_embed_text(TARGET NAME SOURCE HEADER)
# Makes the text of SOURCE (relative to the source tree) available to TARGET
# as the constant `NAME` in the generated header HEADER (included as
# "HEADER"), regenerated whenever SOURCE changes.
#
# quillon_embed_binary(TARGET NAME SOURCE HEADER)
# The same for a binary file (NUL bytes included): `NAME` is a string_view
# over exactly the file's bytes, to be written out in binary mode.
set(QUILLON_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake")

function(quillon_embed_text target name source header)
  _quillon_embed(${target} ${name} ${source} ${header})
endfunction()

function(quillon_embed_binary target name source header)
  _quillon_embed(${target} ${name} ${source} ${header})
endfunction()

# Both go through the hex dump of EmbedText.cmake, which keeps every byte.
function(_quillon_embed target name source header)
  set(input "${CMAKE_SOURCE_DIR}/${source}")
  set(output "${CMAKE_BINARY_DIR}/generated/${header}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}" "-DNAME=${name}" -P "${QUILLON_EMBED_SCRIPT}"
    DEPENDS "${input}" "${QUILLON_EMBED_SCRIPT}"
    COMMENT "Embedding ${source}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "embed_${name}" embed_target)
  add_custom_target(${embed_target} DEPENDS "${output}")
  add_dependencies(${target} ${embed_target})
endfunction()
