# Read by ctest (never by cmake): declares the window tests with time limits stretched by the
# slowness factor of this run. QUILLARY_TEST_SLOWNESS when set (scripts/test.sh exports it),
# else what scripts/slowness.sh works out now. The file ctest includes sets QY_E2E_SLOWNESS_SCRIPT
# and QY_E2E_ENVIRONMENT, then calls qy_e2e_test once for each test.
set(qy_slowness "$ENV{QUILLARY_TEST_SLOWNESS}")
if(NOT qy_slowness)
  execute_process(COMMAND "${QY_E2E_SLOWNESS_SCRIPT}" OUTPUT_VARIABLE qy_slowness
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE qy_failed)
  if(qy_failed)
    set(qy_slowness 1)
  endif()
endif()
# In tenths, as CMake's arithmetic is on whole numbers: "2.5" is 25; anything else counts as 1.
if(qy_slowness MATCHES "^([0-9]+)(\\.([0-9]))?[0-9]*$")
  set(qy_tenths "${CMAKE_MATCH_1}0")
  if(CMAKE_MATCH_3)
    math(EXPR qy_tenths "${qy_tenths} + ${CMAKE_MATCH_3}")
  endif()
else()
  set(qy_tenths 10)
endif()
if(qy_tenths LESS 10)
  set(qy_tenths 10)
endif()

# qy_e2e_test(<case> <command...> LIMIT <seconds on a quiet machine> PROCESSORS <n>)
function(qy_e2e_test case)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIMIT;PROCESSORS" "COMMAND")
  math(EXPR limit "${arg_LIMIT} * ${qy_tenths} / 10")
  add_test(desktop_e2e.${case} ${arg_COMMAND})
  set_tests_properties(desktop_e2e.${case} PROPERTIES
    TIMEOUT ${limit}
    PROCESSORS ${arg_PROCESSORS}
    ENVIRONMENT "${QY_E2E_ENVIRONMENT};QUILLARY_TEST_SLOWNESS=${qy_slowness}")
endfunction()
