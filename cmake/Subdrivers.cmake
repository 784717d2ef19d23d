# Sub-driver copies: the driver library linked once more from the same objects
# under the name of one model family, libzorek_lyn36_<family>.so, with that
# name as its soname and no version links. A master loads a copy only from its
# own directory, so copies never go beside the build's driver library.
#
# The prefixes come from the families' descriptors, in the order of the one
# family table (src/devices/families.h), each once.
function(zk_read_subdriver_families out)
  set(table_file ${PROJECT_SOURCE_DIR}/src/devices/families.h)
  file(READ ${table_file} table_text)
  string(REGEX MATCH "device_families\\[\\] = {[^}]*}" table "${table_text}")
  string(REGEX MATCHALL "&[a-z0-9]+_family" names "${table}")
  set(prefixes)
  set(read_files ${table_file})
  foreach(name ${names})
    string(REGEX REPLACE "^&(.*)_family$" "\\1" family "${name}")
    set(line "")
    string(REGEX MATCH "devices/[a-z0-9/]+/${family}_descriptor\\.h" descriptor "${table_text}")
    if(descriptor)
      file(STRINGS ${PROJECT_SOURCE_DIR}/src/${descriptor} line REGEX "FamilyDescriptor ${family}_family{\"")
      list(APPEND read_files ${PROJECT_SOURCE_DIR}/src/${descriptor})
    endif()
    if(NOT line)
      message(FATAL_ERROR "${table_file}: no descriptor gives ${family}_family a sub-driver prefix")
    endif()
    string(REGEX REPLACE ".*FamilyDescriptor ${family}_family{\"([^\"]+)\".*" "\\1" prefix "${line}")
    list(APPEND prefixes ${prefix})
  endforeach()
  list(REMOVE_DUPLICATES prefixes)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${read_files})
  set(${out} ${prefixes} PARENT_SCOPE)
endfunction()
zk_read_subdriver_families(ZK_SUBDRIVER_FAMILIES)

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
  zk_loaded_libraries_only(${target})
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
