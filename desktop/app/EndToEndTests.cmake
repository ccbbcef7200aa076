# The end-to-end test of the real program, under a virtual X server and a D-Bus session of its own:
# tabs posted to the bridge, converted on the tab import page through WebKitWebDriver, checked with
# epubcheck and found on the library page; a converted book sent to a fake service from "Send to
# Kindle →"; settings saved on the settings page and read back, a port change restarting the program;
# Tab and Shift+Tab kept inside the delete and release-notes dialogs, pressed as key actions;
# updates from a fake update server (UpdateTestBuilds.cmake); a PDF converted against loopback
# fakes with its formulas typeset in the real renderer window, invoked from the page and picked on
# the PDF page in GTK's file chooser, which the test answers with xdotool, reading the chooser's
# location entry from the accessibility tree. Screenshots go to test-artifacts/e2e/ in the build
# folder.
# The helpers are a library of their own so the hand-run measurement in bench/ can share them.
set(E2E_DIR ${CMAKE_CURRENT_LIST_DIR}/e2e_tests)
file(GLOB e2e_support_sources CONFIGURE_DEPENDS ${E2E_DIR}/*.cpp)
list(FILTER e2e_support_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(quirevane_e2e_support STATIC ${e2e_support_sources}
            ${CMAKE_CURRENT_LIST_DIR}/window_tests/program_under_test.cpp)
target_include_directories(quirevane_e2e_support PUBLIC ${E2E_DIR} ${CMAKE_CURRENT_LIST_DIR}/window_tests)
target_link_libraries(quirevane_e2e_support PUBLIC quirevane_infrastructure converter_core quirevane_test_support PkgConfig::httplib
                      nlohmann_json::nlohmann_json PNG::PNG PkgConfig::libzip PkgConfig::atspi Threads::Threads)

file(GLOB e2e_test_sources CONFIGURE_DEPENDS ${E2E_DIR}/*_test.cpp)
add_executable(quirevane_e2e_tests ${e2e_test_sources})
set_target_properties(quirevane_e2e_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(quirevane_e2e_tests PRIVATE quirevane_e2e_support quirevane_test_support GTest::gtest_main)
add_dependencies(quirevane_e2e_tests quirevane)

# One CTest test per case, each with its own display. The program, its web process, WebKitWebDriver
# and the loopback fakes of a case keep about three processors busy. The update cases share the
# fake update server's fixed port and the authority file the test builds trust.
quirevane_window_test_cases(quirevane_e2e_tests
  SOURCES ${e2e_test_sources}
  TIMEOUT 900
  PROCESSORS 3
  ENVIRONMENT "QUIREVANE_PROGRAM=$<TARGET_FILE:quirevane>;QUIREVANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts/e2e;NO_PROXY=127.0.0.1,localhost;no_proxy=127.0.0.1,localhost"
  LOCKED Updates quirevane_update_test_port)
include(${CMAKE_CURRENT_LIST_DIR}/UpdateTestBuilds.cmake)
