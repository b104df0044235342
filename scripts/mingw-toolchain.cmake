# Debian's mingw-w64 cross compilers, for a Windows configure of dragdict.
# MINGW_TARGET picks them: x86_64-w64-mingw32 (default) or i686-w64-mingw32.
# scripts/check-windows uses this with this machine's Qt to compile every
# source of a Windows build; a real cross build would need a Windows build of
# Qt in CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT MINGW_TARGET)
  set(MINGW_TARGET x86_64-w64-mingw32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_TARGET)
if(MINGW_TARGET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()

# The posix thread model, as Qt's own MinGW builds use.
set(CMAKE_CXX_COMPILER ${MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TARGET}-windres)

# Headers and libraries from the mingw-w64 tree only, so that no header of
# this machine (X11, glibc) can stand in for a Windows one. Packages (Qt's
# CMake files) come from this machine: the check passes Qt5_DIR.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE NEVER)
