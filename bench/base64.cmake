torvi_bench(bench_base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_bench.cpp LINKS torvi_base)
