# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The win32 thread model needs no winpthread DLL: with -static the C++ runtime
# and libgcc go into each binary and only the system's own DLLs stay imported.
#
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#     -DCMAKE_BUILD_TYPE=Release -DXCF_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(XCF_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${XCF_MINGW_PREFIX}-gcc-win32 ${XCF_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${XCF_MINGW_PREFIX}-g++-win32 ${XCF_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${XCF_MINGW_PREFIX}-windres)

# Header-only libraries of the build machine (CLI11, nlohmann-json) serve the
# Windows build too, but their CMake packages point at /usr/include, whose C
# headers must not reach the cross compiler. A small tree in the build folder
# links to just their headers and packages, and is searched as a second root.
set(XCF_HEADER_ONLY_ROOT ${CMAKE_BINARY_DIR}/header-only)
foreach(link usr/include/CLI usr/include/nlohmann usr/share/cmake/CLI11 usr/share/cmake/nlohmann_json)
  if(EXISTS /${link} AND NOT EXISTS ${XCF_HEADER_ONLY_ROOT}/${link})
    get_filename_component(parent ${XCF_HEADER_ONLY_ROOT}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK /${link} ${XCF_HEADER_ONLY_ROOT}/${link} SYMBOLIC)
  endif()
endforeach()

# Static libbz2 and liblzma, which Debian does not ship for mingw-w64:
# scripts/build-static-deps.sh windows builds them there.
include(${CMAKE_CURRENT_LIST_DIR}/static_deps.cmake)
set(CMAKE_FIND_ROOT_PATH /usr/${XCF_MINGW_PREFIX} ${XCF_HEADER_ONLY_ROOT} ${XCF_STATIC_DEPS_DIR}/mingw64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine on the build machine.
find_program(XCF_WINE NAMES wine)
if(XCF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XCF_WINE})
endif()

# Every program links the C++ runtime, libgcc and the threads layer statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
