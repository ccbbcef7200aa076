# quirevane_component(<target> DIR <folder> [RECURSE] [EXCLUDE <regex>...] [DEPS <targets>...]
#                     [TEST_DEPS <targets>...] [INCLUDE_AS <name>])
#
# One static library per component from the .cpp files of DIR (its sub-folders too with RECURSE;
# a folder named tests is never part of the library), public include root INCLUDE_ROOT, and one
# GoogleTest executable from TESTS/*.cpp (default DIR/tests) registered with CTest.
# With INCLUDE_AS, the public include root is a folder of its own holding only DIR under that
# name, so a library sees the headers of the libraries it depends on and no others.
function(quirevane_component target)
  cmake_parse_arguments(ARG "RECURSE" "DIR;INCLUDE_ROOT;TESTS;INCLUDE_AS" "EXCLUDE;DEPS;TEST_DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()

  if(ARG_INCLUDE_AS)
    set(ARG_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include-roots/${target})
    file(MAKE_DIRECTORY ${ARG_INCLUDE_ROOT})
    file(CREATE_LINK ${ARG_DIR} ${ARG_INCLUDE_ROOT}/${ARG_INCLUDE_AS} SYMBOLIC)
  endif()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${ARG_INCLUDE_ROOT})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()

  if(NOT ARG_TESTS)
    set(ARG_TESTS ${ARG_DIR}/tests)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_TESTS}/*.cpp)
  if(tests AND NOT QUIREVANE_FUZZ)
    add_executable(${target}_tests ${tests})
    set_target_properties(${target}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      QUIREVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUIREVANE_TEST_DATA="${ARG_TESTS}/data")
    # Listing the cases runs the program: on a busy machine that may take longer than the default.
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "NO_PROXY=127.0.0.1,localhost;no_proxy=127.0.0.1,localhost")
  endif()
endfunction()
