# zk_build_id: the header zorek_lyn36_build_id.h, in a directory of its own so
# that only the code naming the build includes it; checked at every build.
set(ZK_BUILD_ID_DIR ${PROJECT_BINARY_DIR}/generated/build_id)
set(ZK_BUILD_ID_HEADER ${ZK_BUILD_ID_DIR}/zorek_lyn36_build_id.h)
add_custom_target(zk_build_id
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${ZK_BUILD_ID_HEADER}
          -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildId.cmake
  BYPRODUCTS ${ZK_BUILD_ID_HEADER}
  COMMENT "Naming the build"
  VERBATIM)
