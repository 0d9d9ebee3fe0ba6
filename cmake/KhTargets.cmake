# Helpers shared by every folder's CMakeLists.txt.

find_program(KH_CCACHE ccache)
if(KH_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${KH_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${KH_CCACHE}")
  # ccache takes the precompiled core.h (see kh_core_pch) and the files that load it only
  # when told not to check what a precompiled header cannot keep: the macros it defines,
  # __TIME__, and the times of the header it was made from, which is new in every build.
  if(KH_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(CMAKE_CXX_COMPILER_LAUNCHER
        env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        "${KH_CCACHE}")
  endif()
endif()

# Links run in a pool of their own, sized by ./dev from the memory one link needs.
set(KH_LINK_JOBS 0 CACHE STRING "How many programs link at once (0: as many as the jobs)")
if(KH_LINK_JOBS GREATER 0)
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS kh_link=${KH_LINK_JOBS})
  set(CMAKE_JOB_POOL_LINK kh_link)
endif()

# lld links the big test programs in a fraction of ld.bfd's time and memory.
find_program(KH_LLD ld.lld REQUIRED)

add_library(kh_options INTERFACE)
target_link_options(kh_options INTERFACE -fuse-ld=lld)
target_compile_options(kh_options INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(kh_options INTERFACE "${PROJECT_SOURCE_DIR}")
if(KH_WERROR)
  target_compile_options(kh_options INTERFACE -Werror)
endif()
# On a machine with more than a gigabyte g++ lets its heap double between collections; at 30 %
# a heavy compile needs a quarter less memory and no more time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kh_options INTERFACE --param=ggc-min-expand=30)
endif()
# A target with KH_ONLY_COMPILED set is built only so that it keeps compiling and linking:
# its own files get no instrumentation (see kh_bench).
set(kh_instrumented "$<NOT:$<BOOL:$<TARGET_PROPERTY:KH_ONLY_COMPILED>>>")
# clang 19 blames the callers of libstdc++ 12's std::stable_sort for the library's own use of
# the deprecated std::get_temporary_buffer; where warnings are errors under clang, that one
# false report is off. The GNU builds keep the deprecation check.
if(KH_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(kh_options INTERFACE -Wno-deprecated-declarations)
endif()
if(KH_SANITIZE)
  target_compile_options(kh_options INTERFACE
    "$<${kh_instrumented}:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=undefined>")
  target_link_options(kh_options INTERFACE -fsanitize=address,undefined)
endif()
if(KH_TSAN)
  target_compile_options(kh_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kh_options INTERFACE -fsanitize=thread)
endif()
if(KH_FUZZ)
  target_compile_options(kh_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                              -fno-sanitize-recover=undefined -gline-tables-only)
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

# The sanitized build compiles the tests' own code (test programs, their fixtures, testkit's
# builders) at -Og, keeping the sanitizers: they spend their time in the code under test,
# which keeps -O1, and -Og spares a fifth of their compile time.
function(kh_test_code target)
  if(KH_SANITIZE)
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

# g++ lets its heap grow by ggc-min-expand percent between two collections. These files hold
# the most declarations at once, and in the sanitized build at the 30 % above their compiles
# pass 0.95 GB; at 15 % they stay near 0.9 GB, for about a quarter more of their own compile
# time. The optimised build needs no more than 0.9 GB for them as it is.
set(KH_HEAVY_COMPILES
  client/game/game_start.cpp
  client/game/game_start_test.cpp)

function(kh_collect_often target)
  if(NOT (KH_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
    return()
  endif()
  kh_listed_sources(${target} KH_HEAVY_COMPILES heavy)
  if(heavy)
    set_property(SOURCE ${heavy} TARGET_DIRECTORY ${target} APPEND
                 PROPERTY COMPILE_OPTIONS --param=ggc-min-expand=15)
  endif()
endfunction()

# Sets out to the sources of the target whose paths from the project's root the list (a
# variable's name) holds.
function(kh_listed_sources target list out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(listed "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE full)
    file(RELATIVE_PATH path "${PROJECT_SOURCE_DIR}" "${full}")
    if(path IN_LIST ${list})
      list(APPEND listed "${source}")
    endif()
  endforeach()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

# The client's headers that bring in client/core/core.h, directly or through one another,
# found once from their #include lines.
function(kh_core_h_users out)
  get_property(found GLOBAL PROPERTY KH_CORE_H_USERS SET)
  if(NOT found)
    file(GLOB_RECURSE headers RELATIVE "${PROJECT_SOURCE_DIR}"
         "${PROJECT_SOURCE_DIR}/client/*.h" "${PROJECT_SOURCE_DIR}/testkit/*.h")
    foreach(header IN LISTS headers)
      kh_project_includes("${PROJECT_SOURCE_DIR}/${header}" "includes_${header}")
    endforeach()
    set(users client/core/core.h)
    set(grew TRUE)
    while(grew)
      set(grew FALSE)
      foreach(header IN LISTS headers)
        if(header IN_LIST users)
          continue()
        endif()
        foreach(include IN LISTS "includes_${header}")
          if(include IN_LIST users)
            list(APPEND users "${header}")
            set(grew TRUE)
            break()
          endif()
        endforeach()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY KH_CORE_H_USERS ${users})
  endif()
  get_property(users GLOBAL PROPERTY KH_CORE_H_USERS)
  set(${out} ${users} PARENT_SCOPE)
endfunction()

# The project headers a file names in its #include "..." lines.
function(kh_project_includes file out)
  file(STRINGS "${file}" lines REGEX "^#include \"")
  string(REGEX REPLACE "#include \"([^\"]+)\"[^;]*" "\\1" includes "${lines}")
  set(${out} ${includes} PARENT_SCOPE)
endfunction()

# A precompiled header is made only in the sanitized g++ build: there ccache is told what it
# cannot check in one (see above), and the other builds compile none of the tests.
function(kh_makes_pch out)
  if(KH_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# core.h declares the Core, about 310 MB and 7 s of g++'s front end in each file that
# includes it (the screens' big records are only named there). A target with many such files
# in the sanitized build compiles it once into a precompiled header that those files load;
# its other files skip it. A file that gains or loses the include before the next configure
# still compiles right, only at the other speed.
set(KH_CORE_PCH_MIN_USERS 8)
function(kh_core_pch target)
  kh_makes_pch(makes)
  if(NOT makes)
    return()
  endif()
  kh_core_h_users(users)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(skipped "")
  set(count 0)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE full)
    kh_project_includes("${full}" includes)
    set(uses FALSE)
    foreach(include IN LISTS includes)
      if(include IN_LIST users)
        set(uses TRUE)
        break()
      endif()
    endforeach()
    if(uses)
      math(EXPR count "${count} + 1")
    else()
      list(APPEND skipped "${source}")
    endif()
  endforeach()
  if(count LESS KH_CORE_PCH_MIN_USERS)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE [["client/core/core.h"]])
  set_source_files_properties(${skipped} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A test program whose files nearly all include the same fixture headers (and GoogleTest)
# compiles them once into a precompiled header that every one of its files loads.
function(kh_tests_pch target)
  kh_makes_pch(makes)
  if(makes)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# The fuzz build only builds the libraries for its targets and runs their seeds: it compiles
# each library's files in batches, one translation unit a batch, which parses the shared
# headers and instantiates the shared templates once a batch instead of once a file.
# The files below compile alone: the sim's name something in their anonymous namespace as a
# file before them in the same batch does, and the client's calls the shell, which the fuzz
# build has not: alone, its object is never linked into a fuzz target.
set(KH_FUZZ_UNITY_BATCH 8 CACHE STRING "How many files the fuzz build compiles as one (0: each alone)")
set(KH_UNITY_CLASHES
  client/mp/text_input.cpp
  sim/ai/attack_ai_target.cpp
  sim/ai/unit_ai.cpp
  sim/orders_acquire.cpp)

function(kh_fuzz_unity target)
  if(NOT KH_FUZZ OR KH_FUZZ_UNITY_BATCH LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${KH_FUZZ_UNITY_BATCH})
  kh_listed_sources(${target} KH_UNITY_CLASHES alone)
  if(alone)
    set_property(SOURCE ${alone} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# kh_library(NAME SOURCES... [DEPS targets...]): one static library per top folder.
# A folder with no sources yet gives an interface library, so that its users link already.
function(kh_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC kh_options ${ARG_DEPS})
    kh_quiet_false_reports(${ARG_SOURCES})
    kh_collect_often(${name})
    kh_core_pch(${name})
    kh_fuzz_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kh_options ${ARG_DEPS})
  endif()
endfunction()

# kh_tests(NAME SOURCES... [DEPS targets...] [PCH headers...]): one GoogleTest program per
# top folder; PCH names the headers its precompiled header holds (see kh_tests_pch).
# The tests are only collected here; kh_register_tests() creates them once testkit exists.
function(kh_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  get_property(programs GLOBAL PROPERTY KH_TEST_PROGRAMS)
  if(NOT name IN_LIST programs)
    set_property(GLOBAL APPEND PROPERTY KH_TEST_PROGRAMS ${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY KH_TEST_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KH_TEST_${name}_DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY KH_TEST_${name}_PCH ${ARG_PCH})
endfunction()

function(kh_register_tests)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  get_property(programs GLOBAL PROPERTY KH_TEST_PROGRAMS)
  foreach(name IN LISTS programs)
    get_property(sources GLOBAL PROPERTY KH_TEST_${name}_SOURCES)
    get_property(deps GLOBAL PROPERTY KH_TEST_${name}_DEPS)
    get_property(pch GLOBAL PROPERTY KH_TEST_${name}_PCH)
    if(NOT sources)
      continue()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE kh_options testkit ${deps} GTest::gmock GTest::gtest_main)
    kh_test_code(${name})
    kh_collect_often(${name})
    if(pch)
      kh_tests_pch(${name} ${pch})
    else()
      kh_core_pch(${name})
    endif()
    get_property(properties GLOBAL PROPERTY KH_TEST_${name}_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ${properties})
  endforeach()
endfunction()

# kh_bench(NAME SOURCES... [DEPS targets...])
# The sanitized test build only compiles and links the benchmarks, so that they keep
# building; they run from the optimised build. There their own files skip the
# instrumentation, the optimiser and the debug information.
function(kh_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kh_options ${ARG_DEPS} benchmark::benchmark)
  if(KH_SANITIZE)
    set_target_properties(${name} PROPERTIES KH_ONLY_COMPILED ON)
    target_compile_options(${name} PRIVATE -O0 -g0)
  endif()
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
