# Helpers that keep each folder's CMakeLists.txt a few lines long.

function(tq_optional_subdirectory dir)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir})
  endif()
endfunction()

# tq_library(<target> DEPS <targets...>)
# Builds every .cpp under the current folder into one static library, except
# those of its testing/ folders (tq_testing_library). Headers are included as
# "<module>/<Header>.h" from platform/ or src/.
function(tq_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)testing/")
  add_library(${target} STATIC ${sources})
  tq_library_includes(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  tq_use_library_pch(${target})
  tq_packaged_library(${target})
endfunction()

# tq_testing_library(<target> DEPS <targets...>)
# The test helpers of every library (manual clock guards, run-loop draining,
# fakes and scripted peers, the test finger, capture helpers): the .cpp files
# of every testing/ folder under platform/ and src/, in one static library of
# their own, so that no library an application links carries them. Their
# headers keep their paths ("foundation/testing/RunLoopTesting.h"). Tests,
# benchmarks and tools that use a helper link this library.
function(tq_testing_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE files RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  list(FILTER files INCLUDE REGEX "(^|/)testing/")
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  # The folders, for the install rules (headers only; some are header-only).
  set(folders "")
  foreach(file IN LISTS files)
    get_filename_component(folder ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  add_library(${target} STATIC ${sources})
  tq_library_includes(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  tq_use_library_pch(${target})
  tq_packaged_library(${target})
  set_target_properties(${target} PROPERTIES TQ_HEADER_FOLDER "${folders}" TQ_TEST_HELPERS ON)
endfunction()

function(tq_library_includes target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tqkit>)
endfunction()

# tq_packaged_library(<target>)
# Gives a library its package name: tq_store is tqkit::store both for an
# application that finds the installed package and for one that adds this
# tree with add_subdirectory(). TqInstall.cmake installs every such target
# with the headers of its folder (or folders: tq_testing_library).
function(tq_packaged_library target)
  string(REGEX REPLACE "^tq_" "" name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  # An application's own files include these headers, written in C++20.
  target_compile_features(${target} PUBLIC cxx_std_20)
  add_library(tqkit::${name} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY TQ_PACKAGED_LIBRARIES ${target})
  set_property(TARGET ${target} PROPERTY TQ_HEADER_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# tq_test_suite(<name> DEPS <targets...>)
# A test folder: its .cpp files join the test executable of its subsystem (the
# first folder under tests/, e.g. tests_store for tests/store/changes), and the
# folder is registered with CTest as one test, <name>, which runs only the tests
# defined in this folder's files (`tests_store --suite=store/changes`). One
# executable per subsystem keeps the number of sanitizer links small.
#
# Every folder of a subsystem compiles into one object library, named in
# TQ_TEST_TARGET after the call (test_<subsystem>), so a folder's CMakeLists.txt
# may add to it (target_sources, target_compile_definitions). With
# TQ_UNITY_TESTS its files compile in unity batches across the subsystem's
# folders: a test file compiles little of its own beside the headers and
# templates it shares with its neighbours, and a cold sanitizer build spent
# most of its test time on those, once per folder. The file-scope helpers of
# every test file of a subsystem (anonymous namespaces, statics,
# using-declarations, macros) may so share one translation unit and need
# file-specific names: a clash fails the build as a redefinition or an
# ambiguous call; TQ_UNITY_TESTS=OFF builds the files one by one.
function(tq_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" subsystem "${folder}")
  set(exe tests_${subsystem})
  set(code test_${subsystem})

  if(NOT TARGET ${exe})
    add_library(${code} OBJECT)
    target_link_libraries(${code} PUBLIC tq_test_support)
    if(NOT TQ_UNITY_TESTS)
      set_target_properties(${code} PROPERTIES UNITY_BUILD OFF)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the files a unity batch includes for headers, and so warns
      # that a fixture deriving from a type of the file's anonymous namespace
      # has "a base whose type uses the anonymous namespace".
      target_compile_options(${code} PRIVATE -Wno-subobject-linkage)
    endif()
    tq_use_test_pch(${code})

    # The folders whose tests the executable holds, for its --suite filter:
    # the one file of its own beside the shared main.
    set(folders_source ${PROJECT_BINARY_DIR}/tests/${exe}_folders.cpp)
    file(GENERATE OUTPUT ${folders_source} CONTENT
      "extern const char* const tqTestFolders;\nconst char* const tqTestFolders = \"$<JOIN:$<TARGET_PROPERTY:${exe},TQ_TEST_FOLDERS>,:>\";\n")
    add_executable(${exe} ${folders_source})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    # Linked at a fixed address: a sanitizer build's test program is a few
    # hundred megabytes with millions of relocations, which a position-
    # independent one applies at every start, and the suites start theirs
    # hundreds of times (the crash and kill tests run themselves as children):
    # a fifth of such a suite's time went on it. Only test programs: the
    # libraries, tools and demo keep their defaults.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
      target_link_options(${exe} PRIVATE -no-pie)
    endif()
    add_dependencies(tq-tests ${exe})
    # The subsystem's objects, and whatever its folders link, PRIVATE included.
    target_link_libraries(${exe} PRIVATE tq_test_main tq_test_support ${code}
      $<TARGET_PROPERTY:${code},LINK_LIBRARIES>)
  endif()
  target_sources(${code} PRIVATE ${sources})
  target_link_libraries(${code} PUBLIC ${ARG_DEPS})
  set_property(TARGET ${exe} APPEND PROPERTY TQ_TEST_FOLDERS ${folder})
  set(TQ_TEST_TARGET ${code} PARENT_SCOPE)

  add_test(NAME ${name} COMMAND ${exe} --suite=${folder} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;TZ=UTC;LANG=C.UTF-8${TQ_TEST_LOCPATH}")
  # A suite that hangs fails at its time limit instead of holding the run
  # until the CI job's own limit. The limits stand far above a suite's time
  # in a sanitizer build on two busy cores (a few minutes for the longest),
  # so only a hang reaches them.
  if(name IN_LIST TQ_LONG_SUITES)
    set_tests_properties(${name} PROPERTIES COST 1000 TIMEOUT 2400)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# What every test folder compiles and links with: GoogleTest (the main is our
# own, tests/support/TestMain.cpp), the shared support headers and fixtures.
if(TQ_BUILD_TESTS)
  # The C locales the locale-free tests install the way a host does
  # (setlocale): a decimal comma, and the Turkish dotted and dotless i in a
  # UTF-8 and a single-byte charset. A machine seldom has them, so they are
  # compiled once into the build folder and the suites find them through
  # LOCPATH (beside the system's own, for C.UTF-8); where localedef or its
  # sources are missing, the tests that need them skip and name them.
  # localedef runs only where its sources are there (the "locales" package;
  # without them it fails after a second or so, at every configure), and
  # writes into a folder of its own that takes the locale's name only when
  # whole: a run that failed or was cut off is made again at the next
  # configure instead of leaving a locale no test can install. LOCPATH hides
  # the system's locale archive, so it is set only when a locale was made.
  set(TQ_TEST_LOCPATH "")
  find_program(TQ_LOCALEDEF localedef)
  set(locale_sources /usr/share/i18n)
  if(TQ_LOCALEDEF AND EXISTS ${locale_sources}/locales)
    set(locale_dir ${PROJECT_BINARY_DIR}/locales)
    set(made_any FALSE)
    foreach(locale IN ITEMS de_DE.UTF-8 tr_TR.UTF-8 tr_TR.ISO-8859-9)
      string(REGEX MATCH "^[^.]+" source ${locale})
      string(REGEX REPLACE "^[^.]+[.]" "" charset ${locale})
      if(NOT EXISTS ${locale_dir}/${locale}/LC_CTYPE AND EXISTS ${locale_sources}/locales/${source})
        file(REMOVE_RECURSE ${locale_dir}/${locale} ${locale_dir}/${locale}.partial)
        file(MAKE_DIRECTORY ${locale_dir})
        # Exit status 1 is a warning: the locale is written whole.
        execute_process(COMMAND ${TQ_LOCALEDEF} -i ${source} -f ${charset} ${locale_dir}/${locale}.partial
                        RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
        if((made STREQUAL "0" OR made STREQUAL "1") AND EXISTS ${locale_dir}/${locale}.partial/LC_CTYPE)
          file(RENAME ${locale_dir}/${locale}.partial ${locale_dir}/${locale})
        else()
          file(REMOVE_RECURSE ${locale_dir}/${locale}.partial)
        endif()
      endif()
      if(EXISTS ${locale_dir}/${locale}/LC_CTYPE)
        set(made_any TRUE)
      endif()
    endforeach()
    if(made_any)
      set(TQ_TEST_LOCPATH ";LOCPATH=${locale_dir}:/usr/lib/locale")
    endif()
  endif()
  add_library(tq_test_support INTERFACE)
  target_include_directories(tq_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tq_test_support INTERFACE GTest::gtest GTest::gmock tq_testing)
  target_compile_definitions(tq_test_support INTERFACE TQ_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  # Flags for the tests' own code only, after the build type's: the lib-tests
  # preset compiles it at -Og while the libraries it tests keep -O2, because
  # GCC spends most of a test file's time optimising GoogleTest's expansions.
  set(TQ_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options for the test folders' own code")
  target_compile_options(tq_test_support INTERFACE ${TQ_TEST_COMPILE_OPTIONS})
  # Every test executable, and nothing else: what the suites need built.
  add_custom_target(tq-tests)
  # The main of every test executable and the leak checker's suppressions,
  # compiled once (objects, so that the checker's hooks are always linked).
  add_library(tq_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
  target_link_libraries(tq_test_main PUBLIC tq_test_support)
endif()

# Precompiled headers (TQ_PCH). Each kind is built once, by a small target
# with the same flags as its users, and reused by every library or test
# folder: the standard library, the foundation's widely used headers and, for
# tests, GoogleTest.
set(TQ_PCH_STD <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
set(TQ_PCH_FOUNDATION [["foundation/Value.h"]] [["foundation/Json.h"]] [["foundation/Date.h"]]
    [["foundation/Object.h"]] [["foundation/Error.h"]] [["foundation/Text.h"]])

function(tq_use_library_pch target)
  if(NOT TQ_PCH)
    return()
  endif()
  if(NOT TARGET tq_library_pch)
    # Same usage requirements as a library that links tq_foundation, without
    # linking it (tq_foundation itself reuses this header).
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/LibraryPch.cpp CONTENT "// precompiled header anchor\n")
    add_library(tq_library_pch OBJECT ${PROJECT_BINARY_DIR}/pch/LibraryPch.cpp)
    target_include_directories(tq_library_pch PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tq_library_pch PRIVATE spdlog::spdlog tsl::ordered_map)
    target_precompile_headers(tq_library_pch PRIVATE ${TQ_PCH_STD} ${TQ_PCH_FOUNDATION})
  endif()
  target_precompile_headers(${target} REUSE_FROM tq_library_pch)
endfunction()

function(tq_use_test_pch target)
  if(NOT TQ_PCH)
    return()
  endif()
  if(NOT TARGET tq_test_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/TestPch.cpp CONTENT "// precompiled header anchor\n")
    add_library(tq_test_pch OBJECT ${PROJECT_BINARY_DIR}/pch/TestPch.cpp)
    target_include_directories(tq_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tq_test_pch PRIVATE tq_test_support spdlog::spdlog tsl::ordered_map)
    target_precompile_headers(tq_test_pch PRIVATE ${TQ_PCH_STD} ${TQ_PCH_FOUNDATION}
      <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM tq_test_pch)
endfunction()
