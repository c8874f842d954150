# nodeward_test(NAME SOURCES a.cpp b.cpp LIBS x y [UMOCKDEV] [DISPLAY] [ENV K=V])
#   UMOCKDEV: run under umockdev-wrapper (mocked /sys and /dev for libudev).
#   DISPLAY:  needs an X display (the test scripts start Xvfb when none is set);
#             a marker for the reader: every suite runs where there is one.
#   ENV:      one VAR=value for the test's environment.
# Sanitizer settings come compiled in (tests/sanitizer_defaults.cpp).
#
# Each test case becomes a ctest test of its own, named NAME.Suite.Case, so a
# failure names the case.
include(GoogleTest)
function(nodeward_test name)
  cmake_parse_arguments(T "UMOCKDEV;DISPLAY" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(T_UMOCKDEV AND NOT NODEWARD_UMOCKDEV_FOUND)
    return()  # left out without umockdev (said once at configure time)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/sanitizer_defaults.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_UMOCKDEV)
    # Listing the cases and running them both go through the wrapper.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR umockdev-wrapper)
  endif()
  # One value each: lists do not survive the discovery script. The cases of a
  # binary carry its name as their label (`ctest -L NAME`).
  set(props LABELS ${name} TIMEOUT 300)
  if(T_ENV)
    list(LENGTH T_ENV n)
    if(n GREATER 1)
      message(FATAL_ERROR "nodeward_test(${name}): one ENV entry at most")
    endif()
    list(APPEND props ENVIRONMENT ${T_ENV})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()
