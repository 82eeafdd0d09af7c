# Helpers that keep each folder's CMakeLists.txt a few lines long.

function(tq_optional_subdirectory dir)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${dir})
  endif()
endfunction()

# tq_library(<target> DEPS <targets...>)
# Builds every .cpp under the current folder into one static library. Headers
# are included as "<module>/<Header>.h" from platform/ or src/.
function(tq_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tqkit>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  tq_packaged_library(${target})
endfunction()

# tq_packaged_library(<target>)
# Gives a library its package name: tq_store is tqkit::store both for an
# application that finds the installed package and for one that adds this
# tree with add_subdirectory(). TqInstall.cmake installs every such target
# with the headers of its folder.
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
# One GoogleTest executable per test folder, registered with CTest as one test.
function(tq_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Every suite carries the shared leak-checker suppressions.
  add_executable(test_${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE TQ_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;TZ=UTC;LANG=C.UTF-8")
endfunction()
