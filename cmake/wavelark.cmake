# wavelark_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   Target wavelark_<name> (alias wavelark::<name>) with headers under include/.
function(wavelark_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(wavelark_${name} STATIC ${arg_SOURCES})
  add_library(wavelark::${name} ALIAS wavelark_${name})
  target_include_directories(wavelark_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(wavelark_${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
endfunction()

# wavelark_tests(NAME SOURCES ... [DEPS ...])
#   One test program per library, each test registered with CTest.
function(wavelark_tests name)
  if(NOT WAVELARK_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT arg_SOURCES)
    return()
  endif()
  add_executable(${name}_tests ${arg_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    WAVELARK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# wavelark_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program bench_<name>.
function(wavelark_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${arg_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${arg_DEPS} benchmark::benchmark)
endfunction()
