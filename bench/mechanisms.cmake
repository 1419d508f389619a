# The module's software mechanisms through their entry points, beside OpenSSL and beside the crypto
# library's own call.
torvi_bench(bench_mechanisms SOURCES ${CMAKE_CURRENT_LIST_DIR}/mechanisms_bench.cpp
  LINKS torvi_crypto_module ${CMAKE_DL_LIBS})
target_include_directories(bench_mechanisms PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_mechanisms Torvi_PKCS11)
target_compile_definitions(bench_mechanisms PRIVATE TORVI_MODULE="$<TARGET_FILE:Torvi_PKCS11>")
