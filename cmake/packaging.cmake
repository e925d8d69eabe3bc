# Installing and packaging: both programs, the manual page, the samples and
# the licence, and a Debian package made by `cpack -G DEB` in the build
# folder. The version is the project's, from project(VERSION ...).
include(GNUInstallDirs)

set(CONVERTER_PACKAGE_NAME japanese-text-converter)
set(CONVERTER_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CONVERTER_PACKAGE_NAME})

converter_install_compressed(${PROJECT_SOURCE_DIR}/docs/changelog ${CONVERTER_DOC_DIR})

if(TARGET converter)
  # "converter" alone would be too general a command name on a system, so
  # the program is built, and installed (stripped on request), as the
  # package's name.
  set_target_properties(converter PROPERTIES OUTPUT_NAME ${CONVERTER_PACKAGE_NAME})
  install(TARGETS converter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/${CONVERTER_PACKAGE_NAME}.1.in
                 ${CMAKE_CURRENT_BINARY_DIR}/packaging/${CONVERTER_PACKAGE_NAME}.1 @ONLY)
  converter_install_compressed(
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/${CONVERTER_PACKAGE_NAME}.1
    ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# Bash completion of textconv's options and charset names, where
# bash-completion looks for it by the command's name.
install(FILES ${PROJECT_SOURCE_DIR}/tools/textconv-completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME textconv)
# The window reads its samples from ../BeforeFile; they go with the package
# for anyone who wants to try it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/BeforeFile
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${CONVERTER_PACKAGE_NAME})
# Debian keeps a package's licence as its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CONVERTER_DOC_DIR}
        RENAME copyright)

set(CPACK_PACKAGE_NAME ${CONVERTER_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Japanese Text Converter developers")
set(CPACK_PACKAGE_CONTACT "Japanese Text Converter developers <maintainers@users.noreply.c-seed-bd49dcdf.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Japanese text between EUC-JP, ISO-2022-JP, Shift_JIS, UTF-16 and UTF-8")
set(CPACK_PACKAGE_DESCRIPTION
    "textconv converts Japanese text strictly between the six encodings, with\n\
iconv-like options, the Encoding Standard's charset names and detection of\n\
the input's charset. The package also holds the converter window.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt and C++ runtime packages the programs link against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
