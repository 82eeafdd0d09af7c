# The shared store setup of the benchmarks (BenchStore.h), built once however
# many bench folders include this file; they link tq_bench_support.
include_guard(GLOBAL)
# The ratio figures every benchmark prints (RatioFigure.h), on their own for
# the programs that need no store.
add_library(tq_bench_figure STATIC ${CMAKE_CURRENT_LIST_DIR}/RatioFigure.cpp)
target_include_directories(tq_bench_figure PUBLIC ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(tq_bench_figure PUBLIC benchmark::benchmark)
add_library(tq_bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchStore.cpp)
# The benchmarks drive the run loop and the clock with the test helpers.
target_link_libraries(tq_bench_support PUBLIC tq_store tq_testing tq_bench_figure)

# The loopback server on the "bench" dataset (BenchServer.h), for the
# benchmarks that read from a server; they link tq_bench_server too.
add_library(tq_bench_server STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchServer.cpp)
target_link_libraries(tq_bench_server PUBLIC tq_bench_support tq_syncserver)
target_compile_definitions(tq_bench_server PRIVATE TQ_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
