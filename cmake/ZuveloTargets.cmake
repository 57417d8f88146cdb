# Conventions shared by every target: a library is every .cpp beside its
# CMakeLists.txt; its tests are every .cpp in tests/, linked into one binary.

# Optimised g++ 12 builds report false -Wrestrict/-Wstringop-overflow hits inside
# libstdc++ string code (GCC bug 105651) and -Wmismatched-new-delete on Asio's coroutine
# frames, which pair their own operator new and delete; neither says anything about our code.
set(ZL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers
  -Wno-restrict -Wno-stringop-overflow -Wno-mismatched-new-delete)

function(zl_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/libs" "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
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
  target_compile_options(${name} PRIVATE ${ZL_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    ZL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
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
