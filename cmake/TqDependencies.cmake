# The libraries the build needs. Those the tqkit libraries link are listed
# once, in TqLibraryDependencies.cmake, which the installed package reads too.
macro(tq_require)
  find_package(${ARGV} REQUIRED)
endmacro()
macro(tq_require_pkg prefix module)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
endmacro()
include(TqLibraryDependencies)

pkg_check_modules(PROTOBUFC REQUIRED IMPORTED_TARGET libprotobuf-c)
find_package(PNG QUIET)

if(TQ_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TQ_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
