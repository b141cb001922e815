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

# Unity builds: the sources of a library or test program are compiled a few
# at a time in one translation unit, so the headers every file includes (the
# platform, the settings, GoogleTest, the standard library) are parsed once a
# batch instead of once a file: a fresh build takes well under half the CPU.
# Set PLOTMARK_UNITY OFF to compile every source on its own (e.g. to check that
# each file includes what it uses).
option(PLOTMARK_UNITY "Compile the sources of each library and test program in batches" ON)
set(PLOTMARK_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of a library")
set(PLOTMARK_UNITY_TEST_BATCH 16 CACHE STRING "Sources per unity batch of a test program")
# The program's own tests (app_tests) walk the program through many helpers
# of the same names, file-local to each source: their batches stay at 8.
set(PLOTMARK_UNITY_APP_TEST_BATCH 8 CACHE STRING "Sources per unity batch of the program's tests")

# Sources kept out of their program's main batches: each has file-local
# helpers or constants whose names another source of its program uses too.
set(PLOTMARK_UNITY_SKIP
  app/shell/settings/logging_pages.cpp
  app/shell/settings/measurement_pages.cpp
  app/shell/settings/vra_sheet.cpp
  devices/drivers/crop_sensor_sentences.cpp
  devices/drivers/farmscan_driver.cpp
  devices/drivers/halvard_driver.cpp
  devices/drivers/hardi_driver.cpp
  devices/drivers/hardi_driver_test.cpp
  devices/drivers/hiniker_driver.cpp
  devices/drivers/lhagro_driver.cpp
  devices/drivers/veris_ec_driver.cpp
  devices/drivers/xlink_driver.cpp
  exchange/dialogs/export_dialogs.cpp
  exchange/dialogs/target_rate_map_dlg.cpp
  exchange/dialogs/target_rate_map_dlg_test.cpp
  exchange/grid/sample_grid_sheet.cpp
  foundation/formats/xml_document_test.cpp
  foundation/formats/xml_writer.cpp
  foundation/records/records_xml_test.cpp
  foundation/settings/folders.cpp
  foundation/timers/timer_service_test.cpp
  foundation/ui/file_browser_model_test.cpp
  foundation/ui/select_folder_dialog.cpp
  foundation/ui/toolkit_screenshots_test.cpp
  guidance/manager/guidance_manager.cpp
  guidance/manager/guidance_menu_wnd.cpp
  guidance/patterns/nav_boundary.cpp
  guidance/patterns/nav_contour.cpp
  guidance/patterns/nav_headland.cpp
  guidance/patterns/nav_last_pass_guidance.cpp
  guidance/patterns/nav_pivot.cpp
  jobs/page/supply_dialogs_test.cpp
  jobs/screens/job_screens_test.cpp
  mapdoc/layers/layer.cpp
  mapdoc/layers/layer_test.cpp
  mapdoc/layers/map_document_test.cpp
  mapdoc/legend/legend_test.cpp
  mapdoc/logging/log_bar_pictures.cpp
  mapdoc/logging/log_controller.cpp
  mapdoc/logs/gpl_file_test.cpp
  mapdoc/logs/layer_log_file.cpp
  mapdoc/logs/layer_log_file_test.cpp
  mapdoc/logs/log_durability_test.cpp
  mapdoc/logs/log_layer.cpp
  mapdoc/logs/log_layer_test.cpp
  mapdoc/objects/field_object_test.cpp
  mapdoc/objects/map_features.cpp
  mapdoc/objects/map_features_test.cpp
  mapdoc/objects/map_object_test.cpp
  mapdoc/shapefile/shape_file_test.cpp
  mapview/map_canvas_3d.cpp
  mapview/map_canvas_render.cpp
  mapview/map_canvas_render_test.cpp
  mapview/page/map_page.cpp
  mapview/page/map_page_art.cpp
  mapview/page/map_page_test.cpp
  mapview/tools/map_tools.cpp
  mapview/tools/map_tools_test.cpp
  platform/geodesy/nav_segment.cpp
  platform/geodesy/nav_segment_test.cpp
  platform/serial.cpp
  positioning/gps/receiver_replay_test.cpp
  positioning/pages/autobaud_dlg.cpp
  positioning/pages/gps_data_views.cpp
  positioning/pages/laser_setup_dlg.cpp
  positioning/pages/tilt_compensation_dlg.cpp
  vra/dialogs/device_setups_dlg.cpp
  vra/dialogs/formula_dialogs.cpp
  vra/dialogs/vra_layers_dlg.cpp
  vra/real_time_job.cpp
  vra/vra_log_controller.cpp)

# Side batches of those sources: the sources of one entry share no file-local
# name, so they compile as one translation unit of their own. A kept-out
# source in no entry compiles alone.
set(PLOTMARK_UNITY_SIDE_BATCHES
  "platform/geodesy/nav_segment.cpp platform/serial.cpp"
  "foundation/settings/folders.cpp foundation/ui/select_folder_dialog.cpp"
  "foundation/formats/xml_document_test.cpp foundation/records/records_xml_test.cpp foundation/timers/timer_service_test.cpp foundation/ui/toolkit_screenshots_test.cpp"
  "mapdoc/layers/layer.cpp mapdoc/logging/log_bar_pictures.cpp mapdoc/logging/log_controller.cpp mapdoc/logs/layer_log_file.cpp mapdoc/objects/map_features.cpp"
  "mapview/map_canvas_3d.cpp mapview/page/map_page_art.cpp mapview/tools/map_tools.cpp"
  "mapview/map_canvas_render_test.cpp mapview/tools/map_tools_test.cpp"
  "devices/drivers/crop_sensor_sentences.cpp devices/drivers/farmscan_driver.cpp devices/drivers/halvard_driver.cpp devices/drivers/hiniker_driver.cpp devices/drivers/veris_ec_driver.cpp"
  "devices/drivers/hardi_driver.cpp devices/drivers/lhagro_driver.cpp devices/drivers/xlink_driver.cpp"
  "vra/dialogs/device_setups_dlg.cpp vra/real_time_job.cpp vra/vra_log_controller.cpp"
  "vra/dialogs/formula_dialogs.cpp vra/dialogs/vra_layers_dlg.cpp"
  "guidance/manager/guidance_manager.cpp guidance/patterns/nav_contour.cpp"
  "guidance/manager/guidance_menu_wnd.cpp guidance/patterns/nav_boundary.cpp guidance/patterns/nav_headland.cpp guidance/patterns/nav_last_pass_guidance.cpp guidance/patterns/nav_pivot.cpp"
  "exchange/dialogs/export_dialogs.cpp exchange/dialogs/target_rate_map_dlg.cpp"
  "app/shell/settings/logging_pages.cpp app/shell/settings/measurement_pages.cpp")

# plotmark_unity(TARGET BATCH): compiles TARGET's sources in batches of BATCH,
# and its kept-out sources in their side batches. Batches are numbered in
# source order; the sources added to the target later (generated ones)
# compile alone.
function(plotmark_unity target batch)
  if(NOT PLOTMARK_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  set(in_batch 0)
  set(number 0)
  set(side_numbers "")
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
    if(rel IN_LIST PLOTMARK_UNITY_SKIP)
      set(side 0)
      foreach(entry IN LISTS PLOTMARK_UNITY_SIDE_BATCHES)
        string(REPLACE " " ";" members "${entry}")
        if(rel IN_LIST members)
          set(side 1)
          string(MD5 key "${entry}")
          break()
        endif()
      endforeach()
      if(side)
        # One number a side batch, given when its first source comes.
        list(FIND side_numbers ${key} at)
        if(at EQUAL -1)
          list(APPEND side_numbers ${key})
          list(LENGTH side_numbers at)
          math(EXPR at "${at} - 1")
        endif()
        set_source_files_properties(${src} PROPERTIES UNITY_GROUP "side${at}")
      else()
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    else()
      if(in_batch EQUAL batch)
        math(EXPR number "${number} + 1")
        set(in_batch 0)
      endif()
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${number}")
      math(EXPR in_batch "${in_batch} + 1")
    endif()
  endforeach()
endfunction()

# plotmark_test_target(TARGET): the compile settings of a test program or test
# support library. With clang the GoogleTest and standard headers every test
# uses are precompiled once for all of them (GCC gains nothing from it). Tests
# carry no fuzzer instrumentation of their own.
function(plotmark_test_target target)
  target_compile_options(${target} PRIVATE ${PLOTMARK_TEST_CXX_FLAGS})
  if(target STREQUAL "app_tests")
    plotmark_unity(${target} ${PLOTMARK_UNITY_APP_TEST_BATCH})
  else()
    plotmark_unity(${target} ${PLOTMARK_UNITY_TEST_BATCH})
  endif()
  if(PLOTMARK_FUZZ)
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
    # Every test program is compiled with the same options, so the header is
    # precompiled once, by plotmark_test_headers, and used by all of them (the
    # test support library, compiled as a library, has its own).
    if(target STREQUAL "plotmark_test_headers" OR target STREQUAL "plotmark_testing")
      target_precompile_headers(${target} PRIVATE
        <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdlib> <cstring> <filesystem>
        <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector>)
    else()
      target_precompile_headers(${target} REUSE_FROM plotmark_test_headers)
    endif()
  endif()
endfunction()

# plotmark_test_headers(): with clang, the target that precompiles the header
# every test program uses (before the first of them).
function(plotmark_test_headers)
  if(NOT PLOTMARK_TESTS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/plotmark_test_headers.cpp)
  file(WRITE ${source} "// The unit that precompiles the tests' common header.\n")
  add_library(plotmark_test_headers OBJECT ${source})
  # Compiled as the test programs are: a precompiled header serves only units
  # compiled as it was.
  set_target_properties(plotmark_test_headers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(plotmark_test_headers PRIVATE -fPIE)
  target_link_libraries(plotmark_test_headers PRIVATE GTest::gtest)
  plotmark_test_target(plotmark_test_headers)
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
  if(PLOTMARK_FUZZ AND name IN_LIST PLOTMARK_FUZZ_LIBRARIES)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  plotmark_unity(${name} ${PLOTMARK_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${PL_DEPS})
  if(PLOTMARK_TESTS AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} plotmark_testing ${PL_TEST_DEPS} GTest::gtest GTest::gmock)
    plotmark_test_target(${name}_tests)
    plotmark_test_entries(${name}_tests)
  endif()
  # One libFuzzer executable per *_fuzz.cpp, named after the file.
  if(PLOTMARK_FUZZ)
    foreach(src IN LISTS fuzz_sources)
      get_filename_component(fuzz_name ${src} NAME_WE)
      add_executable(${fuzz_name} ${src})
      target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer-no-link)
      target_link_libraries(${fuzz_name} PRIVATE ${name})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      add_dependencies(plotmark_fuzz ${fuzz_name})
    endforeach()
  endif()
endfunction()

# plotmark_test_entries(TARGET): the ctest entries of the test program TARGET,
# written by scripts/ctest_entries.py into TARGET_entries.cmake (the target
# TARGET_entries, part of every whole build): the quick tests of a suite run as
# one entry ("Suite.*"), in one start of the program; a test named by one of
# this folder's lists (plotmark_test_costs, plotmark_tests_alone,
# plotmark_tests_own_process) keeps an entry of its own. Each runs in this
# folder with PLOTMARK_SOURCE_DIR set. The entries are written again when the
# program is linked and when the folder's lists change; the lists are known
# once the whole folder is read.
function(plotmark_test_entries target)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL plotmark_test_entries_rule ${target})")
  file(WRITE ${include} "if(EXISTS [==[${entries}]==])\n  include([==[${entries}]==])\n"
       "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

function(plotmark_test_entries_rule target)
  get_property(lists DIRECTORY PROPERTY PLOTMARK_TEST_LISTS)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake)
  add_custom_command(OUTPUT ${entries}
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/ctest_entries.py $<TARGET_FILE:${target}> ${entries}
            ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR} PLOTMARK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/scripts/ctest_entries.py ${lists} VERBATIM)
  add_custom_target(${target}_entries ALL DEPENDS ${entries})
endfunction()

# plotmark_test_costs(TEST COST [TEST COST]...): the tests of this folder that
# take seconds, with their rough cost. A parallel ctest starts the costliest
# first, so on a tree that has never run its tests (no measured costs yet) the
# long ones do not come last and leave the other cores idle at the end.
function(plotmark_test_costs)
  if(NOT PLOTMARK_TESTS)
    return()
  endif()
  set(text "")
  while(ARGN)
    list(POP_FRONT ARGN test cost)
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES COST ${cost})\n")
  endwhile()
  plotmark_test_property_file(plotmark_test_costs "${text}")
endfunction()

# Writes the set_tests_properties lines `text` into NAME.cmake in this folder's
# build tree, read by ctest after the test entries (which the same property
# lists before it); the entries read them too, to give the tests they name
# entries of their own.
function(plotmark_test_property_file name text)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}.cmake)
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  set_property(DIRECTORY APPEND PROPERTY PLOTMARK_TEST_LISTS ${file})
endfunction()

# plotmark_tests_own_process(TEST...): the tests of this folder that need a
# process of their own, where no other test ran before them: a test that forks
# a writer (the child takes over the state of every thread the earlier tests
# left, and a bulk writer can wait on a background sync that no thread of the
# child will ever make), or one that relies on the program's state of a first
# run in its process (the modules evaluated once a process).
function(plotmark_tests_own_process)
  plotmark_tests_given(plotmark_tests_own_process "LABELS own_process" ${ARGN})
endfunction()

# plotmark_tests_alone(TEST...): the tests of this folder that run with no
# other test beside them. A test pseudo-terminal's number goes to the next one
# opened by any process, so a test that opens a new terminal each second and
# counts every byte it sent runs alone, where no other test's port can open
# one of its terminals.
function(plotmark_tests_alone)
  plotmark_tests_given(plotmark_tests_alone "RUN_SERIAL TRUE" ${ARGN})
endfunction()

# plotmark_tests_given(LIST "PROPERTY VALUE" TEST...): the list file LIST that
# gives each TEST the property.
function(plotmark_tests_given list property)
  if(NOT PLOTMARK_TESTS)
    return()
  endif()
  set(text "")
  foreach(test IN LISTS ARGN)
    string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES ${property})\n")
  endforeach()
  plotmark_test_property_file(${list} "${text}")
endfunction()
