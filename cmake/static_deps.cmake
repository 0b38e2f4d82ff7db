# SPDX-License-Identifier: MIT
# Where scripts/build-static-deps.sh leaves the static libraries it builds:
# linux/ (a position-independent libbz2) and mingw64/ (libbz2 and liblzma),
# under the name of its recipe (the script's `recipe`: the same name here).
if(DEFINED ENV{XCF_STATIC_DEPS_DIR})
  set(XCF_STATIC_DEPS_DIR $ENV{XCF_STATIC_DEPS_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(XCF_STATIC_DEPS_DIR $ENV{XDG_CACHE_HOME}/xcffilter-static-deps)
else()
  set(XCF_STATIC_DEPS_DIR $ENV{HOME}/.cache/xcffilter-static-deps)
endif()
set(XCF_STATIC_DEPS_DIR ${XCF_STATIC_DEPS_DIR}/bz-nostdio)
