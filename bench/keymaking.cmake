# Password-based key derivation of the framework beside OpenSSL's.
torvi_bench(keymaking_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/keymaking_bench.cpp LINKS torvi_pkcs11_framework)
target_include_directories(keymaking_bench PRIVATE ${PROJECT_SOURCE_DIR})
