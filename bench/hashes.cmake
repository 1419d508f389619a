torvi_bench(hashes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/HashesBench.cpp LINKS torvi_crypto_core)
