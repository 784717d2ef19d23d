# cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> -P WriteBuildId.cmake
# Writes the sources' abbreviated revision into the header, or "unknown"
# without git; the file is rewritten only when its text changes, so that a new
# commit rebuilds only what includes it.
set(id unknown)
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND revision MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    set(id ${revision})
  endif()
endif()
set(text "#pragma once\n// Generated: the revision of the sources this program was built from.\n#define ZK_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
