# Included at the end of project() by scripts/check-windows, in a configure
# with mingw-toolchain.cmake and this machine's Qt. Building then compiles
# every C++ source of the Windows build with -fsyntax-only (an empty file
# stands in for each object) and the resource scripts with windres, and links
# nothing: Qt's libraries here are not Windows ones.
set(CMAKE_CXX_COMPILE_OBJECT
    "<CMAKE_CXX_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fsyntax-only -c <SOURCE> && <CMAKE_COMMAND> -E touch <OBJECT>")
set(CMAKE_CXX_CREATE_STATIC_LIBRARY "<CMAKE_COMMAND> -E touch <TARGET>")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY "<CMAKE_COMMAND> -E touch <TARGET>")
set(CMAKE_CXX_CREATE_SHARED_MODULE "<CMAKE_COMMAND> -E touch <TARGET>")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_COMMAND> -E touch <TARGET>")

# This machine's Qt targets, made to look like a Windows Qt's:
# - they name shared libraries where a Windows build links import libraries,
#   and a target without one leaves a hole in the build graph. The shared
#   library stands in; nothing is linked against it.
# - Qt's include path has its platform's mkspec directory: Windows's, not
#   Linux's, so that no Linux header comes in through it.
function(dragdict_qt_for_windows dir)
  get_property(targets DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT target MATCHES "^Qt5::" OR NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      string(REGEX REPLACE "/mkspecs/[^/;]+" "/mkspecs/win32-g++" includes "${includes}")
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}")
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config ${configs})
      get_target_property(location ${target} IMPORTED_LOCATION_${config})
      if(location)
        set_target_properties(${target} PROPERTIES IMPORTED_IMPLIB_${config} "${location}")
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    dragdict_qt_for_windows(${subdir})
  endforeach()
endfunction()
# At the end of the top-level CMakeLists.txt, once every folder has found Qt.
cmake_language(DEFER CALL dragdict_qt_for_windows ${CMAKE_SOURCE_DIR})
