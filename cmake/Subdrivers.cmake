# Sub-driver copies: the driver library linked once more from the same objects
# under the name of one model family, libzorek_lyn36_<family>.so, with that
# name as its soname and no version links. A master loads a copy only from its
# own directory, so copies never go beside the build's driver library.
set(ZK_SUBDRIVER_FAMILIES MRV-4 MRH-4 MRK-4 WENO-86 WENO-82 WENO-9)

# zk_subdriver_copy(target FAMILY family [DIRECTORY dir]): the copy for family,
# built into dir.
function(zk_subdriver_copy target)
  cmake_parse_arguments(ARG "" "FAMILY;DIRECTORY" "" ${ARGN})
  if(NOT ARG_FAMILY IN_LIST ZK_SUBDRIVER_FAMILIES)
    message(FATAL_ERROR "no sub-driver family '${ARG_FAMILY}' (one of: ${ZK_SUBDRIVER_FAMILIES})")
  endif()
  add_library(${target} SHARED $<TARGET_OBJECTS:zorek_lyn36_attach> $<TARGET_OBJECTS:zorek_lyn36_api>)
  target_link_libraries(${target} PRIVATE zorek_lyn36_core)
  zk_shared_object(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME zorek_lyn36_${ARG_FAMILY}
    LINKER_LANGUAGE CXX)
  # Installed beside the driver library, like it.
  zk_installed_run_path(${target} "$ORIGIN/zorek_lyn36")
  if(ARG_DIRECTORY)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_DIRECTORY})
  endif()
endfunction()

# Copies installed beside the driver library, one per listed family.
set(ZOREK_LYN36_INSTALL_SUBDRIVERS "" CACHE STRING
  "Model families to install as sub-driver copies beside the driver library (${ZK_SUBDRIVER_FAMILIES})")
foreach(family ${ZOREK_LYN36_INSTALL_SUBDRIVERS})
  if(NOT family IN_LIST ZK_SUBDRIVER_FAMILIES)
    message(FATAL_ERROR
      "ZOREK_LYN36_INSTALL_SUBDRIVERS: no sub-driver family '${family}' (one of: ${ZK_SUBDRIVER_FAMILIES})")
  endif()
  string(MAKE_C_IDENTIFIER ${family} family_id)
  zk_subdriver_copy(zorek_lyn36_subdriver_${family_id} FAMILY ${family}
    DIRECTORY ${PROJECT_BINARY_DIR}/installed_subdrivers)
  install(TARGETS zorek_lyn36_subdriver_${family_id} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endforeach()
