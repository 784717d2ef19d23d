# A D2XX library to plant in an application's current directory, and the
# application, which links nothing of ours; for the loaders' and the
# package's tests, whichever area comes first.
include_guard(GLOBAL)
add_library(zk_planted_ftd2xx SHARED ${CMAKE_CURRENT_LIST_DIR}/planted_ftd2xx.c)
set_target_properties(zk_planted_ftd2xx PROPERTIES
  OUTPUT_NAME ftd2xx
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/planted)
add_executable(zk_planted_host ${CMAKE_CURRENT_LIST_DIR}/planted_host.c)
set_target_properties(zk_planted_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/planted)
target_link_libraries(zk_planted_host PRIVATE ${CMAKE_DL_LIBS})
