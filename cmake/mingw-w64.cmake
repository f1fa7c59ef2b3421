# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix threads),
# against the libraries that tools/build-windows-deps.sh builds into
# build/windows-deps/prefix. The programs it builds run here under Wine
# (tools/wine-run.sh), which is also how CTest and test discovery start them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VDOCX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VDOCX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VDOCX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VDOCX_MINGW}-windres)

get_filename_component(VDOCX_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(VDOCX_WINDOWS_DEPS "${VDOCX_SOURCE_ROOT}/build/windows-deps/prefix")

# Libraries, headers and packages come from the mingw sysroot and our own
# prefix only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VDOCX_MINGW} "${VDOCX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VDOCX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C++ runtime and winpthread go into each program, so that only our
# libraries' DLLs have to lie beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc")

set(CMAKE_CROSSCOMPILING_EMULATOR "${VDOCX_SOURCE_ROOT}/tools/wine-run.sh")
