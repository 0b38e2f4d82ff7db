# SPDX-License-Identifier: MIT
# The host developer's kit: the library's version (SONAME on Linux, a version
# resource on Windows), and what `cmake --install` puts under the prefix: the
# library, the public header, xcffilter.pc, the CMake package, the guide, the
# example host's source, the licence and the notices of the libraries linked
# into the shipped binaries. xcf-import's own rule is in tools/CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header states the version for hosts that compile against it; it must
# be the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/xcffilter/xcffilter.h XCF_HEADER_VERSION_LINES
  REGEX "^#define XCFFILTER_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(part MAJOR MINOR PATCH)
  if(NOT XCF_HEADER_VERSION_LINES MATCHES "XCFFILTER_VERSION_${part} ([0-9]+)"
     OR NOT CMAKE_MATCH_1 EQUAL PROJECT_VERSION_${part})
    message(FATAL_ERROR "include/xcffilter/xcffilter.h: XCFFILTER_VERSION_${part} is not the project's "
      "version ${PROJECT_VERSION}")
  endif()
endforeach()
if(NOT XCF_HEADER_VERSION_LINES MATCHES "XCFFILTER_VERSION_STRING \"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "include/xcffilter/xcffilter.h: XCFFILTER_VERSION_STRING is not \"${PROJECT_VERSION}\"")
endif()

if(WIN32)
  # File and product version and a description, from windres.
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/xcffilter.rc.in ${CMAKE_BINARY_DIR}/xcffilter.rc @ONLY)
  target_sources(xcffilter PRIVATE ${CMAKE_BINARY_DIR}/xcffilter.rc)
  set(XCF_KIT_LIBDIR ${CMAKE_INSTALL_BINDIR})  # a DLL lives beside the programs
  set(XCF_KIT_LIBRARY_NAME xcffilter.dll)
else()
  # libxcffilter.so.0.1.0, its SONAME libxcffilter.so.0, and the unversioned
  # libxcffilter.so beside them.
  set_target_properties(xcffilter PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  set(XCF_KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(XCF_KIT_LIBRARY_NAME libxcffilter.so.${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS xcffilter
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  # A host loads the library and never links it: no import library.
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/include/xcffilter/xcffilter.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xcffilter)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/host-guide.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c-host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(WIN32 AND EXISTS /usr/share/doc/mingw-w64-common/copyright)
  # The Windows binaries carry the mingw-w64 runtime's start-up code.
  install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses
    RENAME mingw-w64-runtime.txt)
endif()

# pkg-config and the CMake package find everything relative to themselves, so
# the installed tree can be moved.
file(RELATIVE_PATH XCF_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" XCF_PC_PREFIX_FROM_PCDIR "${XCF_PC_PREFIX_FROM_PCDIR}")
set(XCF_PC_DL_LIBS "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND XCF_PC_DL_LIBS "-l${library}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/xcffilter.pc.in ${CMAKE_BINARY_DIR}/kit/xcffilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/xcffilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(XCF_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xcffilter)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xcffilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kit/xcffilterConfig.cmake
  INSTALL_DESTINATION ${XCF_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR XCF_KIT_LIBDIR CMAKE_INSTALL_DOCDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/xcffilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/xcffilterConfig.cmake ${CMAKE_BINARY_DIR}/kit/xcffilterConfigVersion.cmake
  DESTINATION ${XCF_CMAKE_PACKAGE_DIR})

# cpack: a ZIP of the installed tree on Windows (DLL, xcf-import.exe, header,
# guide, licences), a tarball elsewhere.
set(CPACK_PACKAGE_NAME xcffilter)
set(CPACK_PACKAGE_VENDOR "the xcffilter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Import filter for GIMP's XCF images, with its host developer's kit")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME xcffilter-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME xcffilter-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)

if(XCF_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/kit ${CMAKE_BINARY_DIR}/tests/kit)
endif()
