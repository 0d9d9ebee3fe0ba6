# Helpers shared by every folder's CMakeLists.txt.

find_program(KH_CCACHE ccache)
if(KH_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${KH_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${KH_CCACHE}")
endif()

add_library(kh_options INTERFACE)
target_compile_options(kh_options INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(kh_options INTERFACE "${PROJECT_SOURCE_DIR}")
if(KH_WERROR)
  target_compile_options(kh_options INTERFACE -Werror)
endif()
# clang 19 blames the callers of libstdc++ 12's std::stable_sort for the library's own use of
# the deprecated std::get_temporary_buffer; where warnings are errors under clang, that one
# false report is off. The GNU builds keep the deprecation check.
if(KH_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(kh_options INTERFACE -Wno-deprecated-declarations)
endif()
if(KH_SANITIZE)
  target_compile_options(kh_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(kh_options INTERFACE -fsanitize=address,undefined)
endif()
if(KH_TSAN)
  target_compile_options(kh_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kh_options INTERFACE -fsanitize=thread)
endif()
if(KH_FUZZ)
  target_compile_options(kh_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                              -fno-sanitize-recover=undefined -g)
  target_link_options(kh_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
endif()

# g++ 12 at -O2 reports reads of std::optional and std::variant storage as maybe
# uninitialised once it inlines their moves and comparisons (GCC bug 80635 and its kin for
# variants): each of these sources moves a variant through a temporary or compares an
# optional by value, and every report there is that false one. Their check alone is off,
# in the optimised GNU build only; every other source, and the sanitized and clang builds,
# keep it.
set(KH_UNINIT_FALSE_REPORTS
  client/core/key_editor.cpp   # the hovered row, an optional compared by value
  client/game/game_layout.cpp  # the box's unit, an optional read after its test
  client/game/game_pointer.cpp # the notice variants moved into the game's list
  client/game/game_sound.cpp
  client/game/panel_input.cpp
  client/net/links.cpp         # the link event variants moved into the event list
  bench/lockstep_bench.cpp)

function(kh_quiet_false_reports)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "Rel"))
    return()
  endif()
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
    if(path IN_LIST KH_UNINIT_FALSE_REPORTS)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
    endif()
  endforeach()
endfunction()

# kh_library(NAME SOURCES... [DEPS targets...]): one static library per top folder.
# A folder with no sources yet gives an interface library, so that its users link already.
function(kh_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC kh_options ${ARG_DEPS})
    kh_quiet_false_reports(${ARG_SOURCES})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kh_options ${ARG_DEPS})
  endif()
endfunction()

# kh_tests(NAME SOURCES... [DEPS targets...]): one GoogleTest program per top folder.
# The tests are only collected here; kh_register_tests() creates them once testkit exists.
function(kh_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  get_property(programs GLOBAL PROPERTY KH_TEST_PROGRAMS)
  if(NOT name IN_LIST programs)
    set_property(GLOBAL APPEND PROPERTY KH_TEST_PROGRAMS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY KH_TEST_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KH_TEST_${name}_DEPS ${ARG_DEPS})
endfunction()

function(kh_register_tests)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  get_property(programs GLOBAL PROPERTY KH_TEST_PROGRAMS)
  foreach(name IN LISTS programs)
    get_property(sources GLOBAL PROPERTY KH_TEST_${name}_SOURCES)
    get_property(deps GLOBAL PROPERTY KH_TEST_${name}_DEPS)
    if(NOT sources)
      continue()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE kh_options testkit ${deps} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# kh_bench(NAME SOURCES... [DEPS targets...])
function(kh_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kh_options ${ARG_DEPS} benchmark::benchmark)
  kh_quiet_false_reports(${ARG_SOURCES})
endfunction()

# kh_fuzz(NAME SOURCE [DEPS targets...]): a libFuzzer target with its seed corpus in fuzz/corpus/NAME minus "_fuzz".
function(kh_fuzz name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE kh_options ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KH_FUZZ_TARGETS ${name})
endfunction()
