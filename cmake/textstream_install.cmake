# Installing the component as a library other programs build on: the
# shared library (component "library", package libtextstream1), and its
# headers, its CMake package (find_package(textstream) gives
# textstream::textstream) and its pkg-config file (component "development",
# package libtextstream-dev).
include(CMakePackageConfigHelpers)

set(TEXTSTREAM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/textstream)

install(TARGETS textstream EXPORT textstreamTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT library NAMELINK_COMPONENT development)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/textstream
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT textstreamTargets NAMESPACE textstream::
  DESTINATION ${TEXTSTREAM_CMAKE_DIR} COMPONENT development)

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/textstreamConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/textstreamConfig.cmake
  INSTALL_DESTINATION ${TEXTSTREAM_CMAKE_DIR})
# A program built against 1.x runs with any later 1.x.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/textstreamConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/textstreamConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/textstreamConfigVersion.cmake
  DESTINATION ${TEXTSTREAM_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so the library
# unpacked under any root (dpkg -x) builds as well as one installed.
set(TEXTSTREAM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TEXTSTREAM_PC_TO_PREFIX /${TEXTSTREAM_PC_DIR} /)
string(REGEX REPLACE "/$" "" TEXTSTREAM_PC_TO_PREFIX ${TEXTSTREAM_PC_TO_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/textstream.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/textstream.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/textstream.pc
  DESTINATION ${TEXTSTREAM_PC_DIR} COMPONENT development)
