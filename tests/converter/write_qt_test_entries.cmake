# Writes one CTest entry for every test function a Qt Test program lists.
# Run by discover_qt_tests() after each build of the program, in script mode
# (cmake -D SETTINGS=<file> -P write_qt_test_entries.cmake), and by CTest
# when the entries are older than the program or its settings.
cmake_minimum_required(VERSION 3.25)
include("${SETTINGS}")

# Only a listing: no leak report or X server is wanted for it. Also read by
# CTest, so the environment is the listing's alone, not set for what follows.
execute_process(
  COMMAND "${cmake}" -E env ASAN_OPTIONS=detect_leaks=0
          QT_QPA_PLATFORM=offscreen "${program}" -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "${program} -functions failed (${status}):\n${errors}${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(functions "")
foreach(line IN LISTS lines)
  # Each function is listed as "name()".
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    list(APPEND functions "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${program} -functions listed no test functions:\n"
    "${listing}")
endif()

# Bracket arguments keep every path and value exactly as it is.
function(bracketed out)
  set(result "")
  foreach(item IN LISTS ARGN)
    string(APPEND result " [==[${item}]==]")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(content "# Written after the build of ${program}; do not edit.\n")
foreach(function IN LISTS functions)
  set(name "${prefix}.${function}")
  bracketed(command ${wrapper} "${program}" "${function}")
  string(APPEND content "add_test([==[${name}]==]${command})\n")
  if(function IN_LIST slow_functions)
    bracketed(props ${slow_properties})
    string(APPEND content
      "set_tests_properties([==[${name}]==] PROPERTIES${props}"
      " SKIP_REGULAR_EXPRESSION [==[SKIP   : [^ ]*::${function}\\(]==])\n")
  elseif(properties)
    bracketed(props ${properties})
    string(APPEND content
      "set_tests_properties([==[${name}]==] PROPERTIES${props})\n")
  endif()
endforeach()
file(WRITE "${entries}" "${content}")
