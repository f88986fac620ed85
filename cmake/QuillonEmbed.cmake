# quillon_embed_text(TARGET NAME SOURCE HEADER)
# Makes the text of SOURCE (relative to the source tree) available to TARGET
# as the constant `NAME` in the generated header HEADER (included as
# "HEADER"), regenerated whenever SOURCE changes.
set(QUILLON_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake")

function(quillon_embed_text target name source header)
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
