# The administration program:
#   zorek_lyn36_administration
#                      what it does without Qt (src/administration): the
#                      library operations of its windows, the error legend and
#                      the versions text; a static library over the core
#   zorek_lyn36_admin  its start-up, dialogs and windows (a static library that
#                      the program and the GUI tests link), with the core, the
#                      locales' Qt layer and the panels compiled in
#   admin              the program, built into the build tree's root beside the
#                      driver and the outside libraries, and installed where
#                      the driver library looks for it
file(GLOB ZK_ADMINISTRATION_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/administration/*.cpp)
add_library(zorek_lyn36_administration STATIC ${ZK_ADMINISTRATION_SOURCES})
target_link_libraries(zorek_lyn36_administration PUBLIC zorek_lyn36_core)
zk_hidden_visibility(zorek_lyn36_administration)
# Only the versions text includes the build's name.
target_include_directories(zorek_lyn36_administration PRIVATE ${ZK_BUILD_ID_DIR})
add_dependencies(zorek_lyn36_administration zk_build_id)

file(GLOB ZK_ADMIN_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/gui/admin/*.cpp ${PROJECT_SOURCE_DIR}/src/gui/admin/*.h)
list(REMOVE_ITEM ZK_ADMIN_SOURCES ${PROJECT_SOURCE_DIR}/src/gui/admin/main.cpp)
# The parameters dialog lies with the panels but only this program shows it.
add_library(zorek_lyn36_admin STATIC ${ZK_ADMIN_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/gui/devices/device_parameters_dialog.cpp
  ${PROJECT_SOURCE_DIR}/src/gui/devices/device_parameters_dialog.h)
set_target_properties(zorek_lyn36_admin PROPERTIES
  AUTOMOC ON
  AUTOUIC ON
  AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/src/gui/design
  AUTOUIC_OPTIONS "--tr;QObject::tr")
# Tests include the dialogs' headers, and with them the forms' classes.
target_include_directories(zorek_lyn36_admin PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/zorek_lyn36_admin_autogen/include)
target_link_libraries(zorek_lyn36_admin PUBLIC
  zorek_lyn36_administration zorek_lyn36_panels zorek_lyn36_locales_qt zorek_lyn36_core Qt6::Widgets)
zk_hidden_visibility(zorek_lyn36_admin)
add_dependencies(zorek_lyn36_admin zk_form_texts)

add_executable(admin src/gui/admin/main.cpp)
target_link_libraries(admin PRIVATE zorek_lyn36_admin)
set_target_properties(admin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# The lock library lies beside it in the build tree, in the private directory
# once installed; it loads the outside libraries by their paths.
zk_installed_run_path(admin "$ORIGIN" "$ORIGIN/${ZK_PRIVATE_LIBDIR_FROM_LIBEXEC}")
if(TARGET zorek_sim)
  add_dependencies(admin ftd2xx zorek_ox9162 zorek_ox952)
endif()
install(TARGETS admin RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zorek_lyn36)
