# The front end built by desktop/web (target quirevane_web) becomes an asset table of
# Brotli-compressed files compiled into the program (library quirevane_front_end).
add_executable(embed_front_end ${CMAKE_CURRENT_LIST_DIR}/tools/embed_front_end.cpp)
target_link_libraries(embed_front_end PRIVATE PkgConfig::brotli)
set_target_properties(embed_front_end PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(front_end_source ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_front_end.cpp)
add_custom_command(OUTPUT ${front_end_source}
  COMMAND embed_front_end ${QUIREVANE_WEB_DIST} ${front_end_source} embedded_front_end
  DEPENDS embed_front_end quirevane_web ${QUIREVANE_WEB_STAMP}
  COMMENT "Embedding the web front end"
  VERBATIM)
add_library(quirevane_front_end STATIC ${front_end_source})
target_link_libraries(quirevane_front_end PUBLIC quirevane_shell)
