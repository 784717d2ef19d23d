# cmake -DPO=... -DMO=... -DTS=... [-DQM=... -DLRELEASE=...] -DPO_TO_TS=... -DMSGFMT=... -P CompileCatalog.cmake
#
# Turns one .po catalog into the gettext .mo and the Qt .ts (and .qm). Fails
# when a text holding '%' lacks the c-format flag, or when msgfmt finds that a
# translation's printf conversions differ from its source text.
foreach(var PO MO TS PO_TO_TS MSGFMT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CompileCatalog: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${PO_TO_TS} ${PO} ${TS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "catalog rejected: ${PO}")
endif()

execute_process(COMMAND ${MSGFMT} --check-format -o ${MO} ${PO} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "catalog rejected by msgfmt --check-format: ${PO}")
endif()

if(DEFINED QM)
  execute_process(COMMAND ${LRELEASE} -silent ${TS} -qm ${QM} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lrelease failed: ${TS}")
  endif()
endif()
