# converter_install_compressed(<source> <destination> <component>)
#
# Installs <source> gzipped into <destination> as part of the package
# <component>, as Debian ships manual pages and changelogs: compressed once at
# build time, reproducibly (-n leaves out the name and time), into the calling
# folder's build folder.
find_program(GZIP_PROGRAM gzip REQUIRED)

function(converter_install_compressed source destination component)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  if(NOT TARGET compress_${name})
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source})
    add_custom_target(compress_${name} ALL DEPENDS ${compressed})
  endif()
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()
