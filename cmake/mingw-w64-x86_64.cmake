# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# "posix" thread model, which std::thread and std::mutex need).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAMORA_WINDOWS_PREFIX=<prefix> ...
#
# <prefix> is what scripts/build-windows-deps built (Qt, QCoro, QtKeychain, FFmpeg, nlohmann::json
# for Windows); `scripts/build-windows-deps --print-prefix` names it. Qt's tools (moc, rcc, uic)
# come from the host's own Qt of the same version (Debian's qt6-base-dev-tools).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAMORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAMORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMORA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TAMORA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAMORA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix travels to try_compile projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAMORA_WINDOWS_PREFIX)
if(NOT TAMORA_WINDOWS_PREFIX AND DEFINED ENV{TAMORA_WINDOWS_PREFIX})
  set(TAMORA_WINDOWS_PREFIX "$ENV{TAMORA_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TAMORA_MINGW_TRIPLE})
if(TAMORA_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TAMORA_WINDOWS_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${TAMORA_WINDOWS_PREFIX}")
  # pkg-config must see the Windows prefix only, never the host's .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} "${TAMORA_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows is configured with the host's Qt tools.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt (its moc, rcc and uic)")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")
endif()

