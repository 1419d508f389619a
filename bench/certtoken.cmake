# The certificate token: enumeration beside p11-kit's trust module, the cost of a large store, and C_Sign
# beside starting the RSA program's stand-in directly. The stand-in is the one the token's tests use.
find_package(PkgConfig REQUIRED)
pkg_check_modules(P11KIT_BENCH REQUIRED p11-kit-1)
pkg_get_variable(p11kit_module_dir p11-kit-1 p11_module_path)
add_executable(bench_stand_in_rsa ${PROJECT_SOURCE_DIR}/tests/pkcs11/token/FakePerformRsa.cpp)
target_link_libraries(bench_stand_in_rsa PRIVATE OpenSSL::Crypto)
torvi_bench(certtoken_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/certtoken_bench.cpp LINKS torvi_bench_module)
target_compile_definitions(certtoken_bench PRIVATE
  TORVI_PKCS11_MODULE="$<TARGET_FILE:Torvi_PKCS11>"
  TORVI_STAND_IN_RSA="$<TARGET_FILE:bench_stand_in_rsa>"
  P11KIT_TRUST_MODULE="${p11kit_module_dir}/p11-kit-trust.so")
add_dependencies(certtoken_bench Torvi_PKCS11 bench_stand_in_rsa)
