# Conventions shared by every target: a library is every .cpp beside its
# CMakeLists.txt; its tests are every .cpp in tests/, linked into one binary.

# Optimised g++ 12 builds report false -Wrestrict/-Wstringop-*/-Warray-bounds hits
# inside libstdc++ string code (GCC bugs 105651, 105329; which files show them changes with
# inlining, so precompiled headers bring new ones) and -Wmismatched-new-delete on Asio's
# coroutine frames, which pair their own operator new and delete; none says anything about
# our code.
# Clang (the fuzz build) knows neither those flags nor the false hits.
set(ZL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZL_WARNINGS -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread
    -Wno-array-bounds $<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
endif()

# Precompiled headers: two holder targets (cmake/pch/) build them once per build, and the
# targets whose sources mostly include Asio, nlohmann/json or GoogleTest reuse them. A
# light source pays more to load one than it saves, so small C-like libraries go without.
option(ZL_PCH "Precompile the heavy third-party headers" ON)

# Test code is optimised less than the program it tests, which keeps -O2: it is compiled
# more often than it runs, and -O2 costs it about a third more compile time.
set(ZL_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of the test code in Release builds")
set(ZL_TEST_OPTIONS ${ZL_WARNINGS} "$<$<CONFIG:Release>:${ZL_TEST_OPTIMIZE}>")

# Sources are compiled a few to a unit: the files of a target instantiate the same JSON,
# coroutine and (in tests) fixture templates, and compiling them once per batch instead of
# once per file takes a third to a half of the time. Files in one batch share a unit, so
# the file-local names of a target's files must differ.
option(ZL_UNITY "Compile the sources of each target a few files to a unit" ON)
set(ZL_UNITY_BATCH 6 CACHE STRING "Sources per unit when ZL_UNITY is on")

# zl_unity(target)
function(zl_unity target)
  if(NOT ZL_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZL_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Inside a unit the sources are included, and g++ then warns of every template
    # argument from a file-local namespace as if it came from a header.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(zl_make_pch_holders)
  if(NOT ZL_PCH)
    return()
  endif()
  set(holder "${PROJECT_SOURCE_DIR}/cmake/pch/holder.cpp")
  add_library(zl_pch_common STATIC "${holder}")
  target_include_directories(zl_pch_common SYSTEM PRIVATE ${Boost_INCLUDE_DIRS})
  target_compile_options(zl_pch_common PRIVATE ${ZL_WARNINGS})
  target_link_libraries(zl_pch_common PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
  target_precompile_headers(zl_pch_common PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/common.hpp")
  if(ZL_BUILD_TESTS)
    add_library(zl_pch_tests STATIC "${holder}")
    target_include_directories(zl_pch_tests SYSTEM PRIVATE ${Boost_INCLUDE_DIRS})
    target_compile_options(zl_pch_tests PRIVATE ${ZL_TEST_OPTIONS})
    target_link_libraries(zl_pch_tests PRIVATE nlohmann_json::nlohmann_json Threads::Threads
      GTest::gtest GTest::gmock)
    target_precompile_headers(zl_pch_tests PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/tests.hpp")
  endif()
endfunction()

# zl_use_pch(target common|tests)
function(zl_use_pch target kind)
  if(ZL_PCH AND TARGET zl_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM zl_pch_${kind})
  endif()
endfunction()

# Every C++ target of the tree gets a precompiled header unless it chose one or opted out
# (target property ZL_NO_PCH): the test binaries the tests one, the rest the common one.
# Run once after every folder was added, so a new target needs nothing of its own.
function(zl_pch_everywhere)
  if(NOT ZL_PCH)
    return()
  endif()
  set(folders "${PROJECT_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR target MATCHES "^zl_pch_")
        continue()
      endif()
      get_target_property(opted_out ${target} ZL_NO_PCH)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(own ${target} PRECOMPILE_HEADERS)
      if(opted_out OR reused OR own)
        continue()
      endif()
      get_target_property(links ${target} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST links)
        zl_use_pch(${target} tests)
      else()
        zl_use_pch(${target} common)
      endif()
      # Both headers hold Asio's, whose compiled part their objects then refer to.
      target_link_libraries(${target} PRIVATE asio_impl)
    endforeach()
  endwhile()
endfunction()

# zl_library(name [NO_PCH] DEPS ...)
function(zl_library name)
  cmake_parse_arguments(ARG "NO_PCH" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/libs" "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_NO_PCH)
    set_target_properties(${name} PROPERTIES ZL_NO_PCH ON)
  else()
    zl_use_pch(${name} common)
  endif()
  zl_unity(${name})
endfunction()

# zl_tests(name [DIR folder] [GLOB pattern] DEPS ...): pattern is relative to the folder,
# tests/ beside the CMakeLists.txt unless DIR says otherwise, default "*.cpp".
function(zl_tests name)
  if(NOT ZL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "GLOB;DIR" "DEPS" ${ARGN})
  if(NOT ARG_GLOB)
    set(ARG_GLOB "*.cpp")
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/${ARG_GLOB}")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${ZL_TEST_OPTIONS})
  # No build paths compiled in (core/tests/build_paths.hpp finds them when the test runs),
  # so a fresh clone's tests come from the compile cache.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  zl_use_pch(${name} tests)
  zl_unity(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# zl_test_support(name DIR folder DEPS ...): every .cpp in the folder as one library the
# test binaries link, so a fixture's code is compiled once rather than in each test file.
function(zl_test_support name)
  if(NOT ZL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_compile_options(${name} PRIVATE ${ZL_TEST_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  zl_use_pch(${name} tests)
  zl_unity(${name})
endfunction()

function(zl_bench name)
  if(NOT ZL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
