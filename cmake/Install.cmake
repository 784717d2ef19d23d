# What `cmake --install` puts where. The outside libraries go into a private
# directory, so our D2XX replacement never shadows another program's; FTDI's
# own libftd2xx.so can take its place there for real modules.
include(CMakePackageConfigHelpers)

set(ZK_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zorek_lyn36)

install(TARGETS zorek_lyn36 EXPORT zorek_lyn36_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zorek_lyn36.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zorek_lyn36_widgets zorek_lyn36_lock LIBRARY DESTINATION ${ZK_PRIVATE_LIBDIR}
  ARCHIVE DESTINATION ${ZK_PRIVATE_LIBDIR}) # the lock is a static library only in a fuzz build
# Their neighbours lie beside them in both places.
zk_installed_run_path(zorek_lyn36_widgets "$ORIGIN")
zk_installed_run_path(zorek_lyn36_lock "$ORIGIN")
if(TARGET zorek_sim)
  install(TARGETS zorek_sim ftd2xx zorek_ox9162 zorek_ox952
    LIBRARY DESTINATION ${ZK_PRIVATE_LIBDIR})
  foreach(target zorek_sim ftd2xx zorek_ox9162 zorek_ox952)
    zk_installed_run_path(${target} "$ORIGIN")
  endforeach()
endif()

# The CMake package: zorek_lyn36::zorek_lyn36, relocatable.
set(ZK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorek_lyn36)
install(EXPORT zorek_lyn36_targets NAMESPACE zorek_lyn36:: DESTINATION ${ZK_CMAKE_DIR})
configure_package_config_file(cmake/zorek_lyn36-config.cmake.in
  ${PROJECT_BINARY_DIR}/package/zorek_lyn36-config.cmake
  INSTALL_DESTINATION ${ZK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/zorek_lyn36-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/zorek_lyn36-config.cmake
  ${PROJECT_BINARY_DIR}/package/zorek_lyn36-config-version.cmake
  DESTINATION ${ZK_CMAKE_DIR})

# pkg-config, its prefix derived from where the file lies.
file(RELATIVE_PATH ZK_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZK_PC_TO_PREFIX "${ZK_PC_TO_PREFIX}")
configure_file(cmake/zorek_lyn36.pc.in ${PROJECT_BINARY_DIR}/package/zorek_lyn36.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/zorek_lyn36.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
