# converter_install_compressed(<source> <destination>)
#
# Installs <source> gzipped into <destination>, as Debian ships manual pages
# and changelogs: compressed at build time, reproducibly (-n leaves out the
# name and time), into the calling folder's build folder.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(converter_install_compressed source destination)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${compressed}
    DEPENDS ${source})
  add_custom_target(compress_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()
