# Two test builds of the program for the real-window update tests, the same objects as the program
# with build settings of their own: versions N and N+1 that ask the fake update server on a fixed
# loopback port, trust the test authority the test writes to a fixed file in the build folder, and
# verify packages with a test key made here once per build folder.
find_program(MINISIGN minisign REQUIRED)
set(UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test)
# Below the system's range of ephemeral ports, which the local ends of outgoing connections take, and
# below the ports the tests pick at random (test-support's free_loopback_port).
set(UPDATE_TEST_PORT 9291)
set(UPDATE_TEST_SECRET_KEY ${UPDATE_TEST_DIR}/test-key.key)
set(UPDATE_TEST_AUTHORITY ${UPDATE_TEST_DIR}/authority.pem)
if(NOT EXISTS ${UPDATE_TEST_SECRET_KEY})
  file(MAKE_DIRECTORY ${UPDATE_TEST_DIR})
  execute_process(COMMAND ${MINISIGN} -G -W -f -p test-key.pub -s test-key.key
                  WORKING_DIRECTORY ${UPDATE_TEST_DIR} RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the update test key in ${UPDATE_TEST_DIR}")
  endif()
endif()
execute_process(COMMAND base64 -w0 ${UPDATE_TEST_DIR}/test-key.pub OUTPUT_VARIABLE update_test_public_key
                COMMAND_ERROR_IS_FATAL ANY)

set(UPDATE_TEST_VERSION_A ${PROJECT_VERSION})
math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
set(UPDATE_TEST_VERSION_B ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})

foreach(build a b)
  string(TOUPPER ${build} letter)
  quirevane_build_settings(quirevane_update_test_${build}_settings
    VERSION ${UPDATE_TEST_VERSION_${letter}}
    UPDATE_HOST 127.0.0.1:${UPDATE_TEST_PORT}
    UPDATE_PUBLIC_KEY ${update_test_public_key}
    CERTIFICATE_AUTHORITY_FILE ${UPDATE_TEST_AUTHORITY})
  add_executable(quirevane_update_test_${build} ${APP_SRC}/startup/main.cpp)
  target_link_libraries(quirevane_update_test_${build} PRIVATE
                        quirevane_app quirevane_commands quirevane_front_end quirevane_update_test_${build}_settings)
  add_dependencies(quirevane_e2e_tests quirevane_update_test_${build})
endforeach()

target_compile_definitions(quirevane_e2e_tests PRIVATE
  QUIREVANE_UPDATE_TEST_PROGRAM_A="$<TARGET_FILE:quirevane_update_test_a>"
  QUIREVANE_UPDATE_TEST_PROGRAM_B="$<TARGET_FILE:quirevane_update_test_b>"
  QUIREVANE_UPDATE_TEST_VERSION_A="${UPDATE_TEST_VERSION_A}"
  QUIREVANE_UPDATE_TEST_VERSION_B="${UPDATE_TEST_VERSION_B}"
  QUIREVANE_UPDATE_TEST_PORT=${UPDATE_TEST_PORT}
  QUIREVANE_UPDATE_TEST_SECRET_KEY="${UPDATE_TEST_SECRET_KEY}"
  QUIREVANE_UPDATE_TEST_AUTHORITY="${UPDATE_TEST_AUTHORITY}"
  QUIREVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
