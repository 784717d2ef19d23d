# Every shared object we ship hides its symbols, exports only the C interface,
# binds its own references to itself (a sub-driver is a second copy of this
# library in the same process) and finds its neighbours beside itself.
set(ZK_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/exports.map)

function(zk_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# zk_shared_object(target [VERSION_SCRIPT file])
function(zk_shared_object target)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "" ${ARGN})
  if(NOT ARG_VERSION_SCRIPT)
    set(ARG_VERSION_SCRIPT ${ZK_EXPORTS_MAP})
  endif()
  zk_hidden_visibility(${target})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${ARG_VERSION_SCRIPT}"
    "LINKER:-Bsymbolic"
    "LINKER:--enable-new-dtags"
    "LINKER:--no-undefined")
  # Build-tree run paths relative to $ORIGIN too: a neighbour in the same
  # directory (the lock library) adds nothing beyond $ORIGIN.
  set_target_properties(${target} PROPERTIES
    LINK_DEPENDS ${ARG_VERSION_SCRIPT}
    BUILD_RPATH_USE_ORIGIN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# zk_loaded_libraries_only(target): the libraries the core links but target
# calls nothing of (zlib, which only the tests call) are not loaded with it.
function(zk_loaded_libraries_only target)
  target_link_options(${target} PRIVATE "LINKER:--as-needed")
endfunction()

# zk_installed_run_path(target entry...): the run path of a product we install,
# the same in the build tree: built with one run path to rewrite at install,
# CMake pads it with empty elements, which the system loader reads as the
# current directory. The entries must serve both places.
function(zk_installed_run_path target)
  list(JOIN ARGN ":" run_path)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${run_path}")
endfunction()

# zk_build_tree_run_path(target): a program of the build tree (a test) that
# loads the libraries built beside the driver library with dlopen by name, and
# finds them through its run path. Written as DT_RPATH, not DT_RUNPATH: a
# DT_RUNPATH counts only for the object that calls dlopen, and under a
# sanitizer that object is the sanitizer's runtime, whose dlopen interceptor
# makes the call; a program's DT_RPATH counts whoever calls.
function(zk_build_tree_run_path target)
  set_target_properties(${target} PROPERTIES BUILD_RPATH ${PROJECT_BINARY_DIR})
  target_link_options(${target} PRIVATE "LINKER:--disable-new-dtags")
endfunction()
