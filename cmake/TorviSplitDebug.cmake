# Install-time half of torvi_install_deliverable (Torvi.cmake), included by `cmake --install`.
#
# torvi_split_debug(<installed file> <debug dir>)   (paths relative to the prefix, or absolute)
# Moves the symbols and debug information of an installed deliverable into a file of its own, the way
# distributions ship them: <debug dir>/.build-id/xx/yyyy.debug, named by the file's build id, where debuggers
# look for it (gdb's debug-file-directory; /usr/lib/debug with the prefix /usr). The installed file keeps its
# build id and the symbols that linking needs, and gets a link (.gnu_debuglink) to the debug file. A file
# without debug information (a build type without -g) is stripped all the same, with no debug file and no link.
# A program reads its whole file at every start (its software fingerprint), so what it carries beyond its code
# is paid at every signature.
# Expects TORVI_OBJCOPY, TORVI_STRIP and TORVI_READELF to name the build's binary tools.
include_guard(GLOBAL)

function(torvi_split_debug installed debug_dir)
  foreach(path installed debug_dir)
    if(NOT IS_ABSOLUTE "${${path}}")
      set(${path} "${CMAKE_INSTALL_PREFIX}/${${path}}")
    endif()
    set(${path} "$ENV{DESTDIR}${${path}}")
  endforeach()
  execute_process(COMMAND ${TORVI_READELF} --wide --section-headers --notes ${installed}
    OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf cannot read ${installed}")
  endif()
  set(strip ${TORVI_STRIP} --strip-unneeded --remove-section=.comment ${installed})
  # A build type without -g has no debug information to keep apart: the file is only stripped of its symbols.
  if(NOT headers MATCHES "\\.debug_info")
    message(STATUS "Stripping, with no debug information to keep: ${installed}")
    torvi_split_debug_run(${strip})
    return()
  endif()
  if(NOT headers MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${installed} has no build id, by which debuggers would find its debug information")
  endif()
  set(debug_file ${debug_dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  get_filename_component(debug_folder ${debug_file} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_folder})

  message(STATUS "Installing: ${debug_file}")
  torvi_split_debug_run(${TORVI_OBJCOPY} --only-keep-debug --compress-debug-sections ${installed} ${debug_file})
  torvi_split_debug_run(${strip})
  torvi_split_debug_run(${TORVI_OBJCOPY} --add-gnu-debuglink=${debug_file} ${installed})
  file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # cmake_install.cmake writes this list into install_manifest.txt.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${debug_file})
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
endfunction()

# Runs the command given as arguments; the install fails when it fails.
function(torvi_split_debug_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${error}")
  endif()
endfunction()
