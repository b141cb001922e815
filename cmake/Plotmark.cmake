# Test sources are built for compile speed: they are thin drivers of the
# libraries, which keep the build's own optimization and debug information.
# Set PLOTMARK_TEST_CXX_FLAGS empty to build tests like the libraries.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(plotmark_default_test_flags -O0 -g0)
else()
  set(plotmark_default_test_flags -Og -g0)
endif()
set(PLOTMARK_TEST_CXX_FLAGS "${plotmark_default_test_flags}" CACHE STRING
    "Compile options for test sources, after the build type's own")

# plotmark_test_target(TARGET): the compile settings of a test program or test
# support library. With clang the GoogleTest and standard headers every test
# uses are precompiled once per target (GCC gains nothing from it); the
# fuzzer's coverage instrumentation stays in the libraries the fuzz targets
# link.
function(plotmark_test_target target)
  target_compile_options(${target} PRIVATE ${PLOTMARK_TEST_CXX_FLAGS})
  if(PLOTMARK_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    # The coverage tables of the instrumented libraries hold two addresses per
    # block: a position-dependent test program has them fixed when it is
    # linked instead of relocating some 300,000 of them at every start.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Without the timestamp ccache can reuse what it built against the header.
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdlib> <cstring> <filesystem>
      <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector>)
  endif()
endfunction()

# plotmark_library(NAME DEPS...)
# One static library per subsystem folder: every .cpp below the folder that is
# not a test belongs to the library; every *_test.cpp goes into NAME_tests.
function(plotmark_library name)
  cmake_parse_arguments(PL "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$")
      # fuzz targets are built by the fuzzing build only
      list(APPEND fuzz_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${PL_DEPS})
  if(PLOTMARK_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} plotmark_testing ${PL_TEST_DEPS} GTest::gtest GTest::gmock)
    plotmark_test_target(${name}_tests)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "PLOTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      DISCOVERY_TIMEOUT 60)
  endif()
  # One libFuzzer executable per *_fuzz.cpp, named after the file.
  if(PLOTMARK_FUZZ)
    foreach(src IN LISTS fuzz_sources)
      get_filename_component(fuzz_name ${src} NAME_WE)
      add_executable(${fuzz_name} ${src})
      target_link_libraries(${fuzz_name} PRIVATE ${name})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      add_dependencies(plotmark_fuzz ${fuzz_name})
    endforeach()
  endif()
endfunction()

# plotmark_test_costs(TEST COST [TEST COST]...): the tests of this folder that
# take seconds, with their rough cost. A parallel ctest starts the costliest
# first, so on a tree that has never run its tests (no measured costs yet) the
# long ones do not come last and leave the other cores idle at the end.
function(plotmark_test_costs)
  if(NOT PLOTMARK_TESTS)
    return()
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/plotmark_test_costs.cmake)
  set(text "")
  while(ARGN)
    list(POP_FRONT ARGN test cost)
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES COST ${cost})\n")
  endwhile()
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
  # After the discovered tests, which the same property lists before it.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
