# Tests of the real program and its window, under a virtual X server and a D-Bus session of their
# own: start-up exit codes and one WebKitWebDriver session against `quirevane --automation`.
file(GLOB window_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/window_tests/*.cpp)
# The program's shell with its real renderer window, in process; the benchmarks use it too.
add_library(quirevane_real_renderer STATIC ${CMAKE_CURRENT_LIST_DIR}/window_tests/support/real_renderer.cpp)
target_include_directories(quirevane_real_renderer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/window_tests/support)
target_link_libraries(quirevane_real_renderer PUBLIC quirevane_app quirevane_commands quirevane_front_end
                      quirevane_default_build_settings)
add_executable(quirevane_window_tests ${window_test_sources})
set_target_properties(quirevane_window_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(quirevane_window_tests PRIVATE quirevane_app quirevane_real_renderer PNG::PNG quirevane_test_support PkgConfig::httplib PkgConfig::brotli
                      nlohmann_json::nlohmann_json GTest::gtest_main Threads::Threads)
add_dependencies(quirevane_window_tests quirevane)

find_program(XVFB Xvfb REQUIRED)
find_program(XAUTH xauth REQUIRED)
find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/WindowTestCases.cmake)
set(window_soak_source ${CMAKE_CURRENT_LIST_DIR}/window_tests/window_soak_test.cpp)
set(window_case_sources ${window_test_sources})
list(REMOVE_ITEM window_case_sources ${window_soak_source})
# Each case starts the program (a WebKit web process besides it) and often WebKitWebDriver.
quirevane_window_test_cases(quirevane_window_tests
  SOURCES ${window_case_sources}
  TIMEOUT 300
  PROCESSORS 2
  ENVIRONMENT "QUIREVANE_PROGRAM=$<TARGET_FILE:quirevane>;NO_PROXY=127.0.0.1,localhost;no_proxy=127.0.0.1,localhost")
# The soak's short run: its page keeps about fifty invocations and megabytes of replies in flight,
# which keeps the shell, its reply thread and the web process busy. A crash's core stays in
# test-artifacts/window-soak/.
quirevane_window_test_cases(quirevane_window_tests
  SOURCES ${window_soak_source}
  TIMEOUT 300
  PROCESSORS 3
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/test-artifacts/window-soak
  ENVIRONMENT "NO_PROXY=127.0.0.1,localhost;no_proxy=127.0.0.1,localhost")
