# The front end: `npm run build` of desktop/web, whose output folder becomes an asset table of
# Brotli-compressed files compiled into the program (library quirevane_front_end).
set(WEB_DIR ${CMAKE_SOURCE_DIR}/desktop/web)
find_program(NPM_EXECUTABLE npm REQUIRED)

add_executable(embed_front_end ${CMAKE_CURRENT_LIST_DIR}/tools/embed_front_end.cpp)
target_link_libraries(embed_front_end PRIVATE PkgConfig::brotli)
set_target_properties(embed_front_end PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS ${WEB_DIR}/src/* ${WEB_DIR}/public/* ${WEB_DIR}/*.html
     ${WEB_DIR}/vite.config.* ${WEB_DIR}/tailwind.config.* ${WEB_DIR}/postcss.config.*)
set(front_end_stamp ${CMAKE_CURRENT_BINARY_DIR}/front_end_built.stamp)
add_custom_command(OUTPUT ${front_end_stamp}
  COMMAND ${NPM_EXECUTABLE} run build --silent
  COMMAND ${CMAKE_COMMAND} -E touch ${front_end_stamp}
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${web_sources} ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
  COMMENT "Building the web front end"
  VERBATIM)

set(front_end_source ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_front_end.cpp)
add_custom_command(OUTPUT ${front_end_source}
  COMMAND embed_front_end ${WEB_DIR}/dist ${front_end_source} embedded_front_end
  DEPENDS embed_front_end ${front_end_stamp}
  COMMENT "Embedding the web front end"
  VERBATIM)
add_library(quirevane_front_end STATIC ${front_end_source})
target_link_libraries(quirevane_front_end PUBLIC quirevane_shell)
