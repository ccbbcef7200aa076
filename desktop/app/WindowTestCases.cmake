# quirevane_window_test_cases(<target> SOURCES <files>... TIMEOUT <seconds> PROCESSORS <n>
#                             ENVIRONMENT <name=value>... [LOCKED <suite> <lock>]...
#                             [WORKING_DIRECTORY <folder>])
#
# One CTest test per GoogleTest case of a real-window test program, each under a virtual X server
# and a D-Bus session of its own (scripts/with-virtual-display picks a free display, so cases
# run side by side) with a time-out of its own. The cases are read from the sources'
# TEST(Suite, Name) lines when configuring. LOCKED gives every case of <suite> the resource lock
# <lock>, for cases that share something fixed (a port, a file). WORKING_DIRECTORY (made when
# configuring) is where the cases run, and so where the kernel writes a core named by a relative
# core pattern.
function(quirevane_window_test_cases target)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS;WORKING_DIRECTORY" "SOURCES;ENVIRONMENT;LOCKED" ${ARGN})
  set(wrapper ${CMAKE_SOURCE_DIR}/scripts/with-virtual-display)
  set(cases "")
  foreach(source IN LISTS ARG_SOURCES)
    file(STRINGS ${source} lines REGEX "^TEST(_F)?\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
        list(APPEND cases "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      else()
        message(FATAL_ERROR "${source}: a test case whose name is not on its TEST( line: ${line}")
      endif()
    endforeach()
  endforeach()
  if(NOT cases)
    message(FATAL_ERROR "${target}: no test cases found")
  endif()
  set(working_directory "")
  if(ARG_WORKING_DIRECTORY)
    file(MAKE_DIRECTORY ${ARG_WORKING_DIRECTORY})
    set(working_directory WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  # WebDriver's screenshots wait for a composited frame, which the program leaves out on software GL.
  set(environment "WEBKIT_FORCE_COMPOSITING_MODE=1;${ARG_ENVIRONMENT}")
  foreach(case IN LISTS cases)
    add_test(NAME ${case} COMMAND ${wrapper} $<TARGET_FILE:${target}> --gtest_filter=${case} ${working_directory})
    set_tests_properties(${case} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      PROCESSORS ${ARG_PROCESSORS}
      ENVIRONMENT "${environment}")
  endforeach()
  while(ARG_LOCKED)
    list(POP_FRONT ARG_LOCKED suite lock)
    foreach(case IN LISTS cases)
      if(case MATCHES "^${suite}\\.")
        set_tests_properties(${case} PROPERTIES RESOURCE_LOCK ${lock})
      endif()
    endforeach()
  endwhile()
endfunction()
