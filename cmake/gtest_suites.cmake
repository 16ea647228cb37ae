# Run by CTest (through the include file that wavelark_gtest_suites writes):
# lists a test program's tests and registers one CTest test per test suite,
# named "<program>/<suite>", which runs the suite's tests in one process.
# Most of a small test's time is the program's start (its shared libraries
# and their relocations), so one start per suite instead of one per test.
#
# In: PROGRAM, OUT_FILE, DISCOVERY_TIMEOUT, PROPERTIES (a list of
# property/value pairs for every registered test), LAUNCHER (the commands
# each test runs under, a list).
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
  TIMEOUT ${DISCOVERY_TIMEOUT})
get_filename_component(program_name "${PROGRAM}" NAME)
if(NOT result EQUAL 0)
  string(REPLACE "\n" "\n    " listing "${listing}${errors}")
  message(FATAL_ERROR "${program_name} could not list its tests (${result}):\n    ${listing}")
endif()
# One suite per unindented line ending in "." ("Suite.", "Prefix/Suite.",
# "Typed/0.  # TypeParam = int"); indented lines are its tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(body "")
# A suite whose every test skipped itself is skipped: nothing but its skip
# list follows the zero passes. A failure anywhere prints after that list,
# so a failing suite never reads as skipped.
set(skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n?)*$")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${program_name}/${suite}")
    set(launch "")
    foreach(word IN LISTS LAUNCHER)
      string(APPEND launch "[==[${word}]==] ")
    endforeach()
    string(APPEND body "add_test([=[${name}]=] ${launch}[==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND body "set_tests_properties([=[${name}]=] PROPERTIES SKIP_REGULAR_EXPRESSION [==[${skipped}]==]")
    foreach(p IN LISTS PROPERTIES)
      string(APPEND body " [==[${p}]==]")
    endforeach()
    string(APPEND body ")\n")
  endif()
endforeach()
file(WRITE "${OUT_FILE}" "${body}")
