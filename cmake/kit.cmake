# SPDX-License-Identifier: MIT
# The host developer's kit: the public header's tests.
if(XCF_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/kit ${CMAKE_BINARY_DIR}/tests/kit)
endif()
