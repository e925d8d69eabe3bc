# Installing and packaging, a Debian package per component, made by
# `cpack -G DEB` in the build folder:
#   library      libtextstream1            the shared library
#   development  libtextstream-dev         its headers, CMake package, .pc
#   textconv     textconv                  the command line, its manual page
#                                          and bash completion; no Qt
#   window       japanese-text-converter   the window, its manual page,
#                                          desktop entry, icons and samples
# The version is the project's, from project(VERSION ...).
include(GNUInstallDirs)

set(CONVERTER_PACKAGE_NAME japanese-text-converter)

set(CONVERTER_COMPONENTS library development textconv)
set(CONVERTER_PACKAGE_OF_library libtextstream1)
set(CONVERTER_PACKAGE_OF_development libtextstream-dev)
set(CONVERTER_PACKAGE_OF_textconv textconv)
set(CONVERTER_PACKAGE_OF_window ${CONVERTER_PACKAGE_NAME})

if(TARGET converter)
  list(APPEND CONVERTER_COMPONENTS window)
  # "converter" alone would be too general a command name on a system, so
  # the program is built, and installed (stripped on request), as the
  # package's name.
  set_target_properties(converter PROPERTIES OUTPUT_NAME ${CONVERTER_PACKAGE_NAME})
  install(TARGETS converter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT window)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${CONVERTER_PACKAGE_NAME}.1.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/${CONVERTER_PACKAGE_NAME}.1 @ONLY)
  converter_install_compressed(
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/${CONVERTER_PACKAGE_NAME}.1
    ${CMAKE_INSTALL_MANDIR}/man1 window)
  # The window reads its samples from ../BeforeFile; they go with the
  # package for anyone who wants to try it.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/BeforeFile
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${CONVERTER_PACKAGE_NAME}
          COMPONENT window)
endif()
# Bash completion of textconv's options and charset names, where
# bash-completion looks for it by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/tools/textconv-completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME textconv COMPONENT textconv)
# Debian keeps each package's licence as its copyright file, beside the
# changelog.
foreach(component IN LISTS CONVERTER_COMPONENTS)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CONVERTER_PACKAGE_OF_${component}})
  converter_install_compressed(${PROJECT_SOURCE_DIR}/docs/changelog ${doc_dir}
                               ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir}
          RENAME copyright COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME ${CONVERTER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Japanese Text Converter developers")
set(CPACK_PACKAGE_CONTACT "Japanese Text Converter developers <maintainers@users.noreply.c-seed-bd49dcdf.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${CONVERTER_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS CONVERTER_COMPONENTS)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${CONVERTER_PACKAGE_OF_${component}})
endforeach()
# The C++ and Qt runtimes the binaries link against, found by
# dpkg-shlibdeps (the project's own library is found in the build and named
# below by hand, as it belongs to no installed package yet).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/textstream)
set(CONVERTER_SAME_LIBRARY "libtextstream1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file lets a package built against it depend on this version or
# a later one (only the library's package holds a shared object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/libtextstream1/triggers)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/libtextstream1/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME libtextstream1 COMPONENT library)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "Japanese text conversion library\n\
libtextstream converts Japanese text strictly between EUC-JP,\n\
ISO-2022-JP, Shift_JIS, UTF-16 and UTF-8, files of any size in one pass\n\
on every core, or bytes held in memory, and reports what failed and where\n\
as data.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${CONVERTER_SAME_LIBRARY})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Japanese text conversion library - development files\n\
The C++20 headers of libtextstream, its CMake package\n\
(find_package(textstream) gives textstream::textstream) and its pkg-config\n\
file textstream.pc.")

set(CPACK_DEBIAN_TEXTCONV_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TEXTCONV_PACKAGE_DEPENDS ${CONVERTER_SAME_LIBRARY})
set(CPACK_DEBIAN_TEXTCONV_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_TEXTCONV_DESCRIPTION
    "convert Japanese text between EUC-JP, ISO-2022-JP, Shift_JIS, UTF-16 and UTF-8\n\
textconv converts Japanese text strictly between the six encodings, with\n\
iconv-like options, the Encoding Standard's charset names and detection of\n\
the input's charset.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION text)
# Without a font with Japanese glyphs every Japanese text in the window's
# dialogs is drawn as empty boxes.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "${CONVERTER_SAME_LIBRARY}, fonts-noto-cjk | fonts-ipafont-gothic")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "window that converts Japanese sample texts between encodings\n\
The Japanese Text Converter window reads one of six sample files and writes\n\
it in EUC-JP, ISO-2022-JP, Shift_JIS, UTF-16LE or UTF-8. The command line\n\
converter is in the package textconv.")

set(CPACK_GENERATOR DEB)
include(CPack)
