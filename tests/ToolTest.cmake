# visora_tool_test(NAME TOOL target WORKING_DIRECTORY dir [FIXTURES f...] EXIT status
#                  [OUTPUT golden] [OUTPUT_REGEX re] [ERROR_REGEX re] [REQUIRES file]
#                  [OUTPUT_FILE file [SAME_AS file | NO_OUTPUT]] ARGS args...)
# Runs the command-line tool TOOL as its own process through RunTool.cmake, so its exit status,
# lines and written file are checked as a user sees them. The cross build runs it under Wine and
# adds the wine fixture; a test whose REQUIRES file is absent is skipped.
function(visora_tool_test name)
  cmake_parse_arguments(ARG "NO_OUTPUT"
    "TOOL;WORKING_DIRECTORY;EXIT;OUTPUT;OUTPUT_REGEX;ERROR_REGEX;REQUIRES;OUTPUT_FILE;SAME_AS"
    "FIXTURES;ARGS" ${ARGN})
  set(checks "-DEXPECT_EXIT=${ARG_EXIT}")
  foreach(check OUTPUT OUTPUT_REGEX ERROR_REGEX SAME_AS)
    if(ARG_${check})
      list(APPEND checks "-DEXPECT_${check}=${ARG_${check}}")
    endif()
  endforeach()
  if(ARG_REQUIRES)
    list(APPEND checks "-DREQUIRE_FILE=${ARG_REQUIRES}")
  endif()
  if(ARG_OUTPUT_FILE)
    list(APPEND checks "-DOUTPUT_FILE=${ARG_OUTPUT_FILE}")
  endif()
  if(ARG_NO_OUTPUT)
    list(APPEND checks "-DEXPECT_NO_OUTPUT_FILE=ON")
  endif()
  add_test(NAME ${name}
           COMMAND "${CMAKE_COMMAND}" ${checks} -P "${PROJECT_SOURCE_DIR}/tests/RunTool.cmake"
                   -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${ARG_TOOL}> ${ARG_ARGS}
           WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
  set(fixtures ${ARG_FIXTURES})
  if(VISORA_WINDOWS)
    list(APPEND fixtures wine)
  endif()
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
  if(VISORA_TEST_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${VISORA_TEST_ENVIRONMENT}")
  endif()
  if(fixtures)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
endfunction()
