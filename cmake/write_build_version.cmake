# cmake -D VERSION=1.1 -D SOURCE_DIR=<repository> -D OUTPUT=<header>
#       [-D GIT=<git>] -P write_build_version.cmake
#
# Writes the header that names the build: "1.1 (abc1234)" with the short
# commit the source folder's git says HEAD is, or "1.1" alone where there is
# no git or the folder is not the top of a repository of its own (a release
# tarball, even one unpacked inside somebody else's repository). The header
# is rewritten only when its text changes, so a build whose commit is the
# same recompiles nothing.
cmake_minimum_required(VERSION 3.25)

set(text "${VERSION}")
if(GIT)
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top_level OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE not_a_repository ERROR_QUIET)
  if(NOT not_a_repository)
    file(REAL_PATH "${top_level}" top_level)
    file(REAL_PATH "${SOURCE_DIR}" source_dir)
    if(top_level STREQUAL source_dir)
      execute_process(
        COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE no_commit ERROR_QUIET)
      if(NOT no_commit AND commit MATCHES "^[0-9a-f]+$")
        set(text "${VERSION} (${commit})")
      endif()
    endif()
  endif()
endif()

set(content "// Written at build time by cmake/write_build_version.cmake.
#pragma once
#define BUILD_VERSION \"${text}\"
")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
