# wavelark_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [UNITY_BYTES N])
#   Target wavelark_<name> (alias wavelark::<name>) with headers under include/.
#   UNITY_BYTES: source bytes per unity batch, instead of WAVELARK_UNITY_BYTES.
function(wavelark_library name)
  cmake_parse_arguments(arg "" "UNITY_BYTES" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT arg_UNITY_BYTES)
    set(arg_UNITY_BYTES ${WAVELARK_UNITY_BYTES})
  endif()
  add_library(wavelark_${name} STATIC ${arg_SOURCES})
  add_library(wavelark::${name} ALIAS wavelark_${name})
  target_include_directories(wavelark_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  # Its own headers, for the layer check (a library may publish more folders).
  set_target_properties(wavelark_${name} PROPERTIES WAVELARK_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(wavelark_${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY wavelark_libraries ${name})
  wavelark_unity(wavelark_${name} ${arg_UNITY_BYTES})
endfunction()

# wavelark_check_layers(LAYER ...)
#   Fails the configure step when a library links one that is not below it in
#   LAYER order (lowest first), or when a library is missing from the order;
#   its INTERFACE links count as links.
#   A LAYER may name several libraries separated by spaces ("a b c"): they
#   stand side by side, and none of them may link another of the same layer.
#   The same holds for headers: a library with another's own include
#   folder on its include path, or passing it to its users
#   (target_include_directories, public, private or interface), must stand
#   above it, since a folder on the path reaches past the link rule.
function(wavelark_check_layers)
  set(rank 0)
  foreach(layer IN LISTS ARGN)
    string(REPLACE " " ";" names "${layer}")
    foreach(name IN LISTS names)
      set(rank_of_${name} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  get_property(libraries GLOBAL PROPERTY wavelark_libraries)
  # The libraries whose own headers each include folder holds (several may share one).
  foreach(name IN LISTS libraries)
    get_target_property(folder wavelark_${name} WAVELARK_HEADERS)
    get_filename_component(folder "${folder}" ABSOLUTE)
    list(APPEND owners_of_${folder} ${name})
  endforeach()
  foreach(name IN LISTS libraries)
    if(NOT DEFINED rank_of_${name})
      message(FATAL_ERROR "library `${name}` has no place in the layer order: add it to "
        "`wavelark_layers` in the top CMakeLists.txt, on a line after every library it links")
    endif()
    set(own ${rank_of_${name}})
    # What it links itself and what it hands on to those that link it (an
    # INTERFACE link reaches them as surely as its own), each at most once.
    get_target_property(links wavelark_${name} LINK_LIBRARIES)
    get_target_property(handed_on wavelark_${name} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    if(handed_on)
      list(APPEND links ${handed_on})
    endif()
    list(REMOVE_DUPLICATES links)
    foreach(link IN LISTS links)
      # A static library's private links reach its users as $<LINK_ONLY:...>.
      if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
        set(link ${CMAKE_MATCH_1})
      endif()
      if(NOT link MATCHES "^wavelark(::|_)(.+)$")
        continue()
      endif()
      set(dep ${CMAKE_MATCH_2})
      if(NOT DEFINED rank_of_${dep})
        message(FATAL_ERROR "library `${name}` links `${dep}`, which has no place in the layer order: "
          "add it to `wavelark_layers` in the top CMakeLists.txt")
      endif()
      set(below ${rank_of_${dep}})
      if(below EQUAL own)
        message(FATAL_ERROR "library `${name}` links `${dep}`, which stands beside it in one layer of "
          "`wavelark_layers` (top CMakeLists.txt): libraries of one layer never link each other, "
          "so move what both need into a library below them")
      endif()
      if(NOT below LESS own)
        message(FATAL_ERROR "library `${name}` links `${dep}`, which is not below it in `wavelark_layers` "
          "(top CMakeLists.txt): pass what it needs down instead of linking upward")
      endif()
    endforeach()
    get_target_property(folders wavelark_${name} INCLUDE_DIRECTORIES)
    get_target_property(passed_folders wavelark_${name} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(folder IN LISTS folders passed_folders)
      if(folder AND NOT folder MATCHES "\\$<")
        get_filename_component(folder "${folder}" ABSOLUTE)
      endif()
      if(NOT folder OR NOT DEFINED owners_of_${folder} OR name IN_LIST owners_of_${folder})
        continue()
      endif()
      set(reachable FALSE)
      foreach(dep IN LISTS owners_of_${folder})
        if(DEFINED rank_of_${dep} AND rank_of_${dep} LESS own)
          set(reachable TRUE)
        endif()
      endforeach()
      if(NOT reachable)
        list(JOIN owners_of_${folder} "`, `" deps)
        message(FATAL_ERROR "library `${name}` has `${folder}` on its include path, the public headers of "
          "`${deps}`, which is not below it in `wavelark_layers` (top CMakeLists.txt): pass what it "
          "needs down instead of including upward")
      endif()
    endforeach()
  endforeach()
endfunction()

# wavelark_test_plugin(FORMAT NAME SOURCE [DEFINITION ...])
#   A test plug-in module of a hosted format ("clap", "vst3") built against our
#   own declarations of its interface: target FORMAT_test_NAME, the file
#   NAME.FORMAT in the build's test-plugins/FORMAT.
function(wavelark_test_plugin format name source)
  set(target ${format}_test_${name})
  add_library(${target} MODULE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name} SUFFIX ".${format}"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/test-plugins/${format})
  target_compile_definitions(${target} PRIVATE ${ARGN})
endfunction()

# wavelark_tests(NAME SOURCES ... [DEPS ...])
#   One test program per library, each test registered with CTest.
# wavelark_test_program(TARGET): a test program's own code is built for a
# quick build rather than for speed (-Og, still debuggable); the libraries
# it tests keep the build type's optimisation. Most of a cold build is the
# code generation of the test files.
function(wavelark_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
endfunction()

function(wavelark_tests name)
  if(NOT WAVELARK_TESTS)
    return()
  endif()
  cmake_parse_arguments(arg "" "UNITY_BYTES" "SOURCES;DEPS" ${ARGN})
  if(NOT arg_UNITY_BYTES)
    set(arg_UNITY_BYTES ${WAVELARK_UNITY_TEST_BYTES})
  endif()
  if(NOT arg_SOURCES)
    return()
  endif()
  add_executable(${name}_tests ${arg_SOURCES})
  wavelark_test_program(${name}_tests)
  wavelark_unity(${name}_tests ${arg_UNITY_BYTES})
  target_link_libraries(${name}_tests PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  wavelark_paths_header(${name}_tests WAVELARK_TEST_DATA "${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  wavelark_gtest_suites(${name}_tests)
endfunction()

# Every test runs under hermetic_test.sh: a home, XDG folders and runtime folder
# of its own, and no default plug-in folders. add_test is wrapped so that a test
# registered anywhere in the tree (a window test, a script) runs so too.
set(wavelark_test_launcher sh ${CMAKE_CURRENT_LIST_DIR}/hermetic_test.sh)
function(add_test)
  if(NOT ARGV0 STREQUAL "NAME")
    _add_test(${ARGV})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 arg "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS")
  list(POP_FRONT arg_COMMAND program)
  # A target named as the command is the program it builds, as add_test reads it.
  if(TARGET ${program})
    get_target_property(type ${program} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(program $<TARGET_FILE:${program}>)
    endif()
  endif()
  set(extra "")
  if(arg_WORKING_DIRECTORY)
    list(APPEND extra WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  if(arg_CONFIGURATIONS)
    list(APPEND extra CONFIGURATIONS ${arg_CONFIGURATIONS})
  endif()
  if(arg_COMMAND_EXPAND_LISTS)
    list(APPEND extra COMMAND_EXPAND_LISTS)
  endif()
  _add_test(NAME ${arg_NAME} COMMAND ${wavelark_test_launcher} ${program} ${arg_COMMAND} ${extra})
endfunction()

# wavelark_gtest_suites(TARGET [PROPERTIES NAME VALUE ...])
#   Registers TARGET's tests with CTest one suite at a time ("<program>/<suite>",
#   see gtest_suites.cmake), listed when CTest runs and again whenever the
#   program is newer than the list. PROPERTIES apply to every suite.
set(wavelark_gtest_suites_script ${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
function(wavelark_gtest_suites target)
  cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${base}_tests.cmake]==])
if(EXISTS \"\${program}\")
  if(NOT EXISTS \"\${list_file}\" OR \"\${program}\" IS_NEWER_THAN \"\${list_file}\")
    set(PROGRAM \"\${program}\")
    set(OUT_FILE \"\${list_file}\")
    set(DISCOVERY_TIMEOUT 60)
    set(LAUNCHER [==[${wavelark_test_launcher}]==])
    set(PROPERTIES [==[WORKING_DIRECTORY;${CMAKE_CURRENT_BINARY_DIR};${arg_PROPERTIES}]==])
    include([==[${wavelark_gtest_suites_script}]==])
  endif()
  include(\"\${list_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# wavelark_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program bench_<name>.
function(wavelark_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${arg_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${arg_DEPS} benchmark::benchmark)
endfunction()

# wavelark_paths_header(TARGET NAME VALUE [NAME VALUE ...])
#   Absolute folders a test or benchmark needs, as macros in a generated
#   "wavelark_paths.hpp" that only the files using them include. Each folder is written
#   relative to the program's own folder and made whole when the program runs, so the
#   header reads the same in a clone elsewhere and the files including it are served by
#   the compiler cache too. A macro gives a `const char*` (a folder outside the source
#   and build trees stays as it is).
function(wavelark_paths_header target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  get_target_property(program_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT program_dir)
    get_target_property(program_dir ${target} BINARY_DIR)
  endif()
  # A target may call this more than once: later calls add to the same header.
  get_property(body GLOBAL PROPERTY wavelark_paths_${target})
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args key value)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${value}" NORMALIZE in_source)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${value}" NORMALIZE in_build)
    if(in_source OR in_build)
      file(RELATIVE_PATH relative "${program_dir}" "${value}")
      if(relative STREQUAL "")
        set(relative ".")
      endif()
      string(APPEND body "#define ${key} (::wavelark_paths::beside_program<\"${relative}\">())\n")
    else()
      # A folder outside the trees (a system program) is the same in every clone.
      string(APPEND body "#define ${key} \"${value}\"\n")
    endif()
  endwhile()
  set_property(GLOBAL PROPERTY wavelark_paths_${target} "${body}")
  file(READ ${PROJECT_SOURCE_DIR}/cmake/wavelark_paths.hpp.in head)
  file(CONFIGURE OUTPUT ${dir}/wavelark_paths.hpp CONTENT "${head}${body}" @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# wavelark_unity(TARGET BYTES)
#   Compiles TARGET's sources in batches of neighbouring files of about BYTES of
#   source each, so a batch parses the headers they share once (most of the time of
#   a small file). Generated sources and files marked SKIP_UNITY_BUILD_INCLUSION
#   stay alone. A target's files must then be safe together: no two define the same
#   name in an anonymous namespace. Targets named in WAVELARK_UNITY_SKIP keep one
#   translation unit per file.
function(wavelark_unity target bytes)
  if(NOT WAVELARK_UNITY OR target IN_LIST WAVELARK_UNITY_SKIP)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(group 0)
  set(size 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${source} GENERATED)
    if(skip OR generated OR NOT EXISTS ${path})
      continue()
    endif()
    file(SIZE ${path} bytes_of_file)
    if(size GREATER 0)
      math(EXPR next "${size} + ${bytes_of_file}")
      if(next GREATER bytes)
        math(EXPR group "${group} + 1")
        set(size 0)
      endif()
    endif()
    math(EXPR size "${size} + ${bytes_of_file}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
