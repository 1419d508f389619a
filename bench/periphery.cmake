torvi_bench(periphery_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/periphery_bench.cpp LINKS torvi_crypto_module)
