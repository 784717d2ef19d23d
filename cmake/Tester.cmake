# The tester: a small application of the driver library, started by the
# administration program with an alias. It links the driver library and Qt
# Widgets only, as an application does, and carries its own Czech catalogs.
set(ZK_TESTER_DIR ${PROJECT_SOURCE_DIR}/src/gui/tester)

set(ZK_TESTER_QRC ${ZK_TRANSLATIONS_DIR}/tester_translations.qrc)
file(WRITE ${ZK_TESTER_QRC}.in
  "<RCC>\n  <qresource prefix=\"/tester_translations\">\n"
  "    <file alias=\"cs_cz.qm\">${ZK_TRANSLATIONS_DIR}/cs_cz.qm</file>\n"
  "    <file alias=\"qt_cs.qm\">${ZK_QTBASE_CS_QM}</file>\n  </qresource>\n</RCC>\n")
configure_file(${ZK_TESTER_QRC}.in ${ZK_TESTER_QRC} COPYONLY)
set(ZK_TESTER_QRC_CPP ${ZK_TRANSLATIONS_DIR}/qrc_tester_translations.cpp)
add_custom_command(
  OUTPUT ${ZK_TESTER_QRC_CPP}
  COMMAND Qt6::rcc --name tester_translations --output ${ZK_TESTER_QRC_CPP} ${ZK_TESTER_QRC}
  DEPENDS ${ZK_TESTER_QRC} ${ZK_TRANSLATIONS_DIR}/cs_cz.qm ${ZK_QTBASE_CS_QM} Qt6::rcc
  COMMENT "Embedding the tester's translations"
  VERBATIM)

# Its form's texts need their Czech translations too.
set(ZK_TESTER_FORM_STAMP ${ZK_TRANSLATIONS_DIR}/tester_form_texts.checked)
add_custom_command(
  OUTPUT ${ZK_TESTER_FORM_STAMP}
  COMMAND zk_form_texts_check ${ZK_TRANSLATIONS_DIR}/cs_cz.ts ${ZK_TESTER_DIR}/Tester.ui
  COMMAND ${CMAKE_COMMAND} -E touch ${ZK_TESTER_FORM_STAMP}
  DEPENDS zk_form_texts_check ${ZK_TRANSLATIONS_DIR}/cs_cz.ts ${ZK_TESTER_DIR}/Tester.ui
  COMMENT "Checking the Czech translations of the tester's form"
  VERBATIM)
add_custom_target(zk_tester_form_texts ALL DEPENDS ${ZK_TESTER_FORM_STAMP})
add_dependencies(zk_tester_form_texts zk_catalogs)

# The window, also for the tests that show it in their own process.
add_library(zk_tester_window STATIC
  ${ZK_TESTER_DIR}/tester_window.cpp ${ZK_TESTER_DIR}/tester_window.h ${ZK_TESTER_DIR}/Tester.ui
  ${ZK_TESTER_QRC_CPP})
set_target_properties(zk_tester_window PROPERTIES
  AUTOUIC ON
  AUTOUIC_OPTIONS "--tr;QObject::tr")
target_include_directories(zk_tester_window PUBLIC ${ZK_TESTER_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(zk_tester_window PUBLIC zorek_lyn36 Qt6::Widgets)
target_compile_options(zk_tester_window PRIVATE -fno-sanitize=vptr)
add_dependencies(zk_tester_window zk_tester_form_texts zk_catalogs)

add_executable(tester ${ZK_TESTER_DIR}/main.cpp ${PROJECT_SOURCE_DIR}/src/gui/devices/display_probe.cpp)
target_include_directories(tester PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tester PRIVATE zk_tester_window ${CMAKE_DL_LIBS})
target_compile_options(tester PRIVATE -fno-sanitize=vptr)
# Beside the driver library in the build tree; installed beside the
# administration program, reaching the driver library's directory.
file(RELATIVE_PATH ZK_LIBDIR_FROM_LIBEXEC ${CMAKE_INSTALL_FULL_LIBEXECDIR}/zorek_lyn36 ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(tester PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
zk_installed_run_path(tester "$ORIGIN" "$ORIGIN/${ZK_LIBDIR_FROM_LIBEXEC}")
install(TARGETS tester RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zorek_lyn36)
