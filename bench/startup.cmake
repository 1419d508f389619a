# KelvoPerformRsa's start to its first window beside a minimal Qt Widgets program's, on a private Xvfb display.
# The program is measured as installed (stripped, its debug information apart) and as built.
if(NOT TARGET KelvoPerformRsa)
  return()
endif()
find_package(X11 REQUIRED COMPONENTS xcb)

add_executable(bench_startup_reference ${CMAKE_CURRENT_LIST_DIR}/startup_reference.cpp)
target_link_libraries(bench_startup_reference PRIVATE Qt6::Widgets)

# The deliverables installed into the build tree, as cmake --install ships them.
set(installed_root ${CMAKE_CURRENT_BINARY_DIR}/installed)
torvi_staged_module_dir(${installed_root} installed_module_dir)
add_custom_command(OUTPUT ${installed_root}/installed.stamp
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${installed_root} ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${installed_root}/installed.stamp
  DEPENDS KelvoPerformRsa Torvi_PKCS11 KelvoKonfig
  COMMENT "Installing the deliverables for the start benchmark")
add_custom_target(bench_startup_installed DEPENDS ${installed_root}/installed.stamp)

torvi_bench(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp LINKS X11::xcb)
add_dependencies(bench_startup bench_startup_installed bench_startup_reference KelvoPerformRsa)
target_compile_definitions(bench_startup PRIVATE
  TORVI_INSTALLED_PERFORM_RSA="${installed_module_dir}/KelvoPerformRsa"
  TORVI_BUILD_TREE_PERFORM_RSA="$<TARGET_FILE:KelvoPerformRsa>"
  TORVI_MINIMAL_QT_WIDGETS="$<TARGET_FILE:bench_startup_reference>")
