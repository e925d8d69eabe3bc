# The version both programs print: the project's version, and the commit it
# was built from when the source is a git checkout. build_version is the
# target that holds it: linking it gives "build_version.h", whose
# BUILD_VERSION is for example "1.1 (abc1234)", or "1.1" built from a
# release tarball. The header is remade at every build, so a new HEAD is
# named by the next build without configuring again.
find_package(Git QUIET)

set(BUILD_VERSION_DIR ${CMAKE_BINARY_DIR}/build_version)
set(BUILD_VERSION_HEADER ${BUILD_VERSION_DIR}/build_version.h)
set(BUILD_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/write_build_version.cmake)
add_custom_target(build_version_header
  COMMAND ${CMAKE_COMMAND} -D VERSION=${PROJECT_VERSION}
          -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D "GIT=${GIT_EXECUTABLE}"
          -D OUTPUT=${BUILD_VERSION_HEADER} -P ${BUILD_VERSION_SCRIPT}
  BYPRODUCTS ${BUILD_VERSION_HEADER}
  COMMENT "Naming the build's version and commit"
  VERBATIM)

add_library(build_version INTERFACE)
target_include_directories(build_version INTERFACE ${BUILD_VERSION_DIR})
# Followed by every target that links build_version.
add_dependencies(build_version build_version_header)
