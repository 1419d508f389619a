torvi_bench(bench_certificates SOURCES ${CMAKE_CURRENT_LIST_DIR}/certificates_bench.cpp LINKS torvi_certificates)
target_compile_definitions(bench_certificates PRIVATE TORVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
