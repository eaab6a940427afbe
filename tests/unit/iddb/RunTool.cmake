# Runs a program and checks its exit status and output, in both builds (the cross build passes
# its emulator as the program's first word).
#   cmake -DEXPECT_EXIT=N [-DEXPECT_OUTPUT=FILE] [-DEXPECT_OUTPUT_REGEX=RE] [-DEXPECT_ERROR_REGEX=RE]
#         -P RunTool.cmake -- PROGRAM [ARGS...]
# EXPECT_OUTPUT is a golden file that standard output must equal (line ends normalised, since
# Windows programs end lines with CR LF).
set(command)
set(in_command OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(in_command)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(in_command ON)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "RunTool.cmake: no program given after --")
endif()
# A test that needs a file we do not ship (the real database) is skipped where it is absent.
if(DEFINED REQUIRE_FILE AND NOT EXISTS "${REQUIRE_FILE}")
  message("SKIPPED: ${REQUIRE_FILE} is absent; this test needs it")
  return()
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE exit_status OUTPUT_VARIABLE output ERROR_VARIABLE error)
string(REPLACE "\r\n" "\n" output "${output}")
string(REPLACE "\r\n" "\n" error "${error}")

set(failures)
if(NOT exit_status STREQUAL EXPECT_EXIT)
  list(APPEND failures "exit status ${exit_status}, expected ${EXPECT_EXIT}")
endif()
if(DEFINED EXPECT_OUTPUT)
  file(READ "${EXPECT_OUTPUT}" expected_output)
  if(NOT output STREQUAL expected_output)
    list(APPEND failures "standard output differs from ${EXPECT_OUTPUT}")
  endif()
endif()
if(DEFINED EXPECT_OUTPUT_REGEX AND NOT output MATCHES "${EXPECT_OUTPUT_REGEX}")
  list(APPEND failures "standard output does not match: ${EXPECT_OUTPUT_REGEX}")
endif()
if(DEFINED EXPECT_ERROR_REGEX AND NOT error MATCHES "${EXPECT_ERROR_REGEX}")
  list(APPEND failures "standard error does not match: ${EXPECT_ERROR_REGEX}")
endif()

if(failures)
  list(JOIN failures "\n  " failure_text)
  list(JOIN command " " command_text)
  message(FATAL_ERROR "${command_text}\n  ${failure_text}\n--- standard output:\n${output}--- standard error:\n${error}")
endif()
