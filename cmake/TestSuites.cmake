# One CTest test per GoogleTest suite, `<executable>.<Suite>` running `--gtest_filter=<Suite>.*`:
# a suite's cases share one process instead of starting one each, and suites still run in
# parallel. After each link the executable lists its tests and this file, run as a script,
# writes the CTest lines that the test folder includes.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -D EXE=<executable> -D NAME=<target> -D DIR=<working folder> -D OUT=<file> -P TestSuites.cmake
  # Listing is no test: a sanitizer build's leak report at exit must not fail the build.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                          ${EXE} --gtest_list_tests
                  OUTPUT_VARIABLE _listing RESULT_VARIABLE _result ERROR_VARIABLE _errors)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_result}):\n${_listing}\n${_errors}")
  endif()
  string(REPLACE ";" "\\;" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_text "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_suite ${CMAKE_MATCH_1})
      string(APPEND _text "add_test([==[${NAME}.${_suite}]==] [==[${EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n")
      string(APPEND _text "set_tests_properties([==[${NAME}.${_suite}]==] PROPERTIES "
                          "WORKING_DIRECTORY [==[${DIR}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    endif()
  endforeach()
  file(WRITE ${OUT} "${_text}")
  return()
endif()

function(tovra_test_suites name)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D NAME=${name}
            -D DIR=${CMAKE_CURRENT_BINARY_DIR} -D OUT=${_out}
            -P ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${_out}
    VERBATIM)
  # Until the executable is built, one failing test says so.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake CONTENT
       "if(EXISTS [==[${_out}]==])\n  include([==[${_out}]==])\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  # The whole executable in one process, in an order of its own each run: a test that leans on
  # another's leftovers, or leaves process state behind, fails here. Not part of `make test`
  # (label "shuffled", `make test-shuffled`); gtest prints the seed that replays an order.
  # Until CTest has measured their times (a fresh build folder), the executables of more sources
  # start first: the largest takes most of the pass, and started late it would end it alone.
  get_target_property(_sources ${name} SOURCES)
  list(FILTER _sources INCLUDE REGEX "\\.cpp$")
  list(FILTER _sources EXCLUDE REGEX "_unity/")
  list(LENGTH _sources _cost)
  add_test(NAME ${name}.shuffled COMMAND $<TARGET_FILE:${name}> --gtest_shuffle)
  set_tests_properties(${name}.shuffled PROPERTIES LABELS shuffled COST ${_cost}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
