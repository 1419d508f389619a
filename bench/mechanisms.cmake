# The module's software mechanisms through their entry points, beside SoftHSM2's module, OpenSSL and the crypto
# library's own call.
find_library(SOFTHSM2_MODULE softhsm2 PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/softhsm /usr/lib/softhsm
  NO_DEFAULT_PATH REQUIRED)
torvi_bench(bench_mechanisms SOURCES ${CMAKE_CURRENT_LIST_DIR}/mechanisms_bench.cpp
  LINKS torvi_crypto_module torvi_bench_module)
add_dependencies(bench_mechanisms Torvi_PKCS11)
target_compile_definitions(bench_mechanisms PRIVATE TORVI_MODULE="$<TARGET_FILE:Torvi_PKCS11>"
  SOFTHSM2_MODULE="${SOFTHSM2_MODULE}")
