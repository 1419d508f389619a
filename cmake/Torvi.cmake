# Helpers shared by every folder: libraries that several folders fill, and test suites.
include_guard(GLOBAL)

include(GNUInstallDirs)
# The PKCS#11 module and the RSA program install side by side: the module starts the program found beside it.
set(TORVI_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/kelvo CACHE PATH
    "Install directory of libTorvi_PKCS11.so and KelvoPerformRsa")

# Where the deliverables' debug information installs, in files named by build id (see TorviSplitDebug.cmake).
set(TORVI_DEBUG_INSTALL_DIR lib/debug CACHE PATH "Install directory of the deliverables' debug information")

# torvi_install_deliverable(<target> DESTINATION <dir>)
# Installs a program or the module stripped; its symbols and debug information install beside the prefix's
# other debug files, named by the build id with which it is linked.
function(torvi_install_deliverable target)
  cmake_parse_arguments(ARG "" "DESTINATION" "" ${ARGN})
  target_link_options(${target} PRIVATE LINKER:--build-id)
  install(TARGETS ${target} RUNTIME DESTINATION ${ARG_DESTINATION} LIBRARY DESTINATION ${ARG_DESTINATION})
  install(CODE "
    set(TORVI_OBJCOPY [[${CMAKE_OBJCOPY}]])
    set(TORVI_STRIP [[${CMAKE_STRIP}]])
    set(TORVI_READELF [[${CMAKE_READELF}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/TorviSplitDebug.cmake]])
    torvi_split_debug([[${ARG_DESTINATION}/$<TARGET_FILE_NAME:${target}>]] [[${TORVI_DEBUG_INSTALL_DIR}]])")
endfunction()

# torvi_staged_module_dir(<root> <variable>)
# Sets <variable> to the module directory of an install staged under <root> (`DESTDIR=<root> cmake --install`),
# which holds the whole installed tree whatever the install directories are.
function(torvi_staged_module_dir root variable)
  set(dir ${TORVI_MODULE_INSTALL_DIR})
  if(NOT IS_ABSOLUTE ${dir})
    set(dir ${CMAKE_INSTALL_PREFIX}/${dir})
  endif()
  set(${variable} ${root}${dir} PARENT_SCOPE)
endfunction()

# torvi_library(<target> SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
# Creates the static library on its first call and adds to it on later calls, so one library can gather
# the sources of several folders (the base library spans cpp_modules/, logging/ and config/).
function(torvi_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT TARGET ${target})
    add_library(${target} STATIC)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  if(ARG_LINKS)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  endif()
  if(ARG_PRIVATE_LINKS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
endfunction()

# torvi_test(<name> LABELS <subsystem label> [gui] [tsan] SOURCES ... [LINKS ...] [FIXTURES ...])
# A GoogleTest suite. Each test runs with a fresh temporary HOME and XDG_CONFIG_HOME (tests/support).
# FIXTURES names CTest fixtures every test of the suite requires (e.g. the test signature server).
# Label "gui" marks suites that need Qt's widgets; they are left out of builds without the GUI.
# Label "tsan" marks suites that the ThreadSanitizer build runs; that build registers only those.
function(torvi_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LINKS;FIXTURES" ${ARGN})
  if("gui" IN_LIST ARG_LABELS AND NOT TORVI_WITH_GUI)
    return()
  endif()
  if(TORVI_TSAN_TESTS_ONLY AND NOT "tsan" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE torvi_test_support ${ARG_LINKS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # List-valued properties do not survive the discovery script (it splits them into separate arguments), so
  # a second include file, read by CTest after the discovered tests, sets them on the list of those tests.
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${ARG_LABELS}]==]\n"
    "    ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;TORVI_SOURCE_DIR=${PROJECT_SOURCE_DIR}]==]\n"
    "    FIXTURES_REQUIRED [==[${ARG_FIXTURES}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt, in name order.
function(torvi_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
