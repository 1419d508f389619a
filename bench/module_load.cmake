# The PKCS#11 module's cost to a host process beside p11-kit's trust module (p11-kit-modules), through a
# loader child in plain C that links only the C library.
find_file(TORVI_P11KIT_TRUST_MODULE p11-kit-trust.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkcs11
          NO_DEFAULT_PATH)
if(TORVI_P11KIT_TRUST_MODULE)
  add_executable(module_load_child ${CMAKE_CURRENT_LIST_DIR}/module_load_child.c)
  target_include_directories(module_load_child PRIVATE ${PROJECT_SOURCE_DIR})
  torvi_bench(bench_module_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_load_bench.cpp)
  add_dependencies(bench_module_load module_load_child Torvi_PKCS11)
  target_compile_definitions(bench_module_load PRIVATE
    TORVI_MODULE="$<TARGET_FILE:Torvi_PKCS11>"
    TORVI_MODULE_LOAD_CHILD="$<TARGET_FILE:module_load_child>"
    TORVI_P11KIT_TRUST_MODULE="${TORVI_P11KIT_TRUST_MODULE}")
else()
  message(STATUS "p11-kit's trust module not found (package p11-kit-modules): no module-load benchmark")
endif()
