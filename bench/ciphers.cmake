torvi_bench(bench_ciphers SOURCES ${CMAKE_CURRENT_LIST_DIR}/ciphers_bench.cpp LINKS torvi_crypto_module)
