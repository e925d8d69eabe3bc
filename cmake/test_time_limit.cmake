# The time limit of every CTest entry that sets none of its own: ctest reads
# its default from the build folder's DartConfiguration.tcl (as include(CTest)
# would write it, without the dashboard targets that come with that). A test
# that hangs, such as a FIFO no one opens, then fails rather than holding CI
# for hours; the slow tests and the package's set longer limits themselves.
set(CONVERTER_TEST_TIME_LIMIT 300 CACHE STRING
    "Seconds a test may take unless it sets its own TIMEOUT")
file(WRITE ${CMAKE_BINARY_DIR}/DartConfiguration.tcl
     "# Written by cmake/test_time_limit.cmake\nTimeOut: ${CONVERTER_TEST_TIME_LIMIT}\n")
