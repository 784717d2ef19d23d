# Test variants of the outside libraries, each set in a directory of its own
# under <build>/variants. A program built into a variant directory finds that
# directory's libraries first (the loaders look beside the object that holds
# them); it must carry no run path to the normal build.

# Visible in every directory (the functions below run in the callers' scopes).
# zk_sim_variants builds every set, zk_sim_variant_<name> one.
set(ZK_VARIANTS_DIR ${PROJECT_BINARY_DIR}/variants CACHE INTERNAL "Directories of the test variants")
add_custom_target(zk_sim_variants)

# zk_sim_variant(name [LIBRARIES ftd2xx zorek_ox9162 zorek_ox952] [DEFINITIONS ZK_SIM_WITHOUT_<export>...])
function(zk_sim_variant name)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;DEFINITIONS" ${ARGN})
  set(dir ${ZK_VARIANTS_DIR}/${name})
  file(MAKE_DIRECTORY ${dir})
  set_property(GLOBAL APPEND PROPERTY ZK_SIM_VARIANTS ${name})
  add_custom_target(zk_sim_variant_${name})
  add_dependencies(zk_sim_variants zk_sim_variant_${name})
  foreach(library ${ARG_LIBRARIES})
    set(target zk_variant_${name}_${library})
    zk_sim_front_end(${target} LIBRARY ${library} DIRECTORY ${dir} DEFINITIONS ${ARG_DEFINITIONS})
    add_dependencies(zk_sim_variant_${name} ${target})
  endforeach()
endfunction()

set(ZK_ALL_OUTSIDE ftd2xx zorek_ox9162 zorek_ox952)
zk_sim_variant(complete LIBRARIES ${ZK_ALL_OUTSIDE})
zk_sim_variant(without_setvidpid LIBRARIES ${ZK_ALL_OUTSIDE} DEFINITIONS ZK_SIM_WITHOUT_FT_SetVIDPID)
zk_sim_variant(without_purge LIBRARIES ${ZK_ALL_OUTSIDE} DEFINITIONS ZK_SIM_WITHOUT_FT_Purge)
zk_sim_variant(without_ox952_version LIBRARIES ${ZK_ALL_OUTSIDE}
  DEFINITIONS ZK_SIM_WITHOUT_OX952_InterfaceVersion)
# Without the register-access seam: windows take plain loads and stores, which
# the virtual hardware traps, checks and logs like seam accesses.
zk_sim_variant(plain_windows LIBRARIES ${ZK_ALL_OUTSIDE}
  DEFINITIONS ZK_SIM_WITHOUT_OX9162_RegisterAccess ZK_SIM_WITHOUT_OX952_RegisterAccess)
zk_sim_variant(empty)
# A file named like the D2XX library that is no library at all.
zk_sim_variant(not_a_library)
file(WRITE ${ZK_VARIANTS_DIR}/not_a_library/libftd2xx.so "not a shared object\n")

# zk_add_variant_executable(target VARIANT name SOURCES ... [LIBS ...]): a
# program in a variant directory, linked to the core (and LIBS, which must not
# be shared libraries of this build).
function(zk_add_variant_executable target)
  cmake_parse_arguments(ARG "" "VARIANT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zorek_lyn36_core ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZK_VARIANTS_DIR}/${ARG_VARIANT})
  zk_variant_run_path(${target} ${ARG_VARIANT})
  add_dependencies(${target} zk_sim_variant_${ARG_VARIANT})
endfunction()

# zk_variant_lock(target variant): the lock library the core needs, copied
# into the variant directory once target is built: a program there loads the
# outside libraries of the directory that holds it.
function(zk_variant_lock target variant)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zorek_lyn36_lock> ${ZK_VARIANTS_DIR}/${variant}/
    VERBATIM)
endfunction()

# zk_variant_run_path(target variant): a program in a variant directory finds
# only that directory, where the lock library the core needs is copied.
function(zk_variant_run_path target variant)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  zk_variant_lock(${target} ${variant})
endfunction()
