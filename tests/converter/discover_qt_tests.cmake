# discover_qt_tests(<target> PREFIX <name>
#                   [WRAPPER <command>...]
#                   [PROPERTIES <property> <value>...]
#                   [SLOW_FUNCTIONS <function>...]
#                   [SLOW_PROPERTIES <property> <value>...])
#
# Makes every test function of a Qt Test program a CTest entry of its own,
# named <prefix>.<function>. After each build the program is asked for its
# functions (-functions) and the entries are written to a file CTest reads,
# so a function added to the program is run without anyone listing it; a
# program that cannot list its functions fails the build.
#
# WRAPPER goes before the program on every entry's command line (for example
# a script that gives the test an X server of its own). PROPERTIES apply to
# every entry; a SLOW_FUNCTIONS entry gets SLOW_PROPERTIES instead, and
# counts as skipped when the function skips itself.

set(_discover_qt_tests_script
    "${CMAKE_CURRENT_LIST_DIR}/write_qt_test_entries.cmake")

function(discover_qt_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "PREFIX" "WRAPPER;PROPERTIES;SLOW_FUNCTIONS;SLOW_PROPERTIES")
  if(NOT arg_PREFIX)
    message(FATAL_ERROR "discover_qt_tests(${target}): PREFIX is required")
  endif()

  set(entries "${CMAKE_CURRENT_BINARY_DIR}/${target}_entries.cmake")
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}_discovery.cmake")
  # The settings are fixed when CMake runs; the program's path only once the
  # build knows it.
  file(GENERATE OUTPUT "${settings}" CONTENT
"set(prefix [==[${arg_PREFIX}]==])
set(program [==[$<TARGET_FILE:${target}>]==])
set(wrapper [==[${arg_WRAPPER}]==])
set(properties [==[${arg_PROPERTIES}]==])
set(slow_functions [==[${arg_SLOW_FUNCTIONS}]==])
set(slow_properties [==[${arg_SLOW_PROPERTIES}]==])
set(entries [==[${entries}]==])
set(cmake [==[${CMAKE_COMMAND}]==])
")

  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "SETTINGS=${settings}"
            -P "${_discover_qt_tests_script}"
    BYPRODUCTS "${entries}"
    COMMENT "Listing the test functions of ${target}"
    VERBATIM)

  # Read by CTest. The entries are written again when the program or the
  # settings are newer than they are (settings change without a new link);
  # before the program has been built there is one entry that fails and
  # says so, rather than no entries at all.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS [==[$<TARGET_FILE:${target}>]==])
  add_test([==[${arg_PREFIX}.NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
else()
  if(NOT EXISTS [==[${entries}]==] OR
     [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${entries}]==] OR
     [==[${settings}]==] IS_NEWER_THAN [==[${entries}]==])
    set(SETTINGS [==[${settings}]==])
    include([==[${_discover_qt_tests_script}]==])
  endif()
  include([==[${entries}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
