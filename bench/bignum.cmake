torvi_bench(bignum_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bignum_bench.cpp LINKS torvi_crypto_core)
