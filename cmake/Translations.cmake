# The translations, built from translations/*.po into the build tree:
#   <lang>.mo  gettext catalog (msgfmt --check-format), compiled into the core
#              as plain bytes, read by our own parser
#   <lang>.qm  Qt translations of the same texts, context "QObject" (po_to_ts,
#              lrelease), a resource ":/translations/<lang>.qm" of the Qt layer
#   qt_cs.qm   Qt's own Czech texts, Qt's qtbase_cs.qm, a resource of the Qt layer
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)

# Debian's qt_cs.qm only names other catalogs to load from disk; qtbase_cs.qm holds the texts.
set(ZK_QT_TRANSLATIONS_DIR "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
set(ZK_QTBASE_CS_QM "${ZK_QT_TRANSLATIONS_DIR}/qtbase_cs.qm")
if(NOT EXISTS "${ZK_QTBASE_CS_QM}")
  message(FATAL_ERROR "Qt's Czech translations are missing: ${ZK_QTBASE_CS_QM} "
                      "(Debian package qt6-translations-l10n)")
endif()

add_executable(zk_po_to_ts ${CMAKE_CURRENT_SOURCE_DIR}/scripts/po_to_ts.cpp)

set(ZK_COMPILE_CATALOG ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CompileCatalog.cmake)
set(ZK_TRANSLATIONS_DIR ${CMAKE_CURRENT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${ZK_TRANSLATIONS_DIR})

set(ZK_CATALOG_FILES)
set(ZK_QT_TRANSLATION_FILES)
set(ZK_CATALOG_OUTPUTS)
foreach(locale cs_CZ en_US)
  string(TOLOWER ${locale} lower)
  set(po ${CMAKE_CURRENT_SOURCE_DIR}/translations/${locale}.po)
  set(out ${ZK_TRANSLATIONS_DIR}/${lower})
  add_custom_command(
    OUTPUT ${out}.mo ${out}.ts ${out}.qm
    COMMAND ${CMAKE_COMMAND} -DPO=${po} -DMO=${out}.mo -DTS=${out}.ts -DQM=${out}.qm
            -DPO_TO_TS=$<TARGET_FILE:zk_po_to_ts> -DMSGFMT=${MSGFMT_EXECUTABLE}
            -DLRELEASE=$<TARGET_FILE:Qt6::lrelease> -P ${ZK_COMPILE_CATALOG}
    DEPENDS ${po} ${ZK_COMPILE_CATALOG} zk_po_to_ts Qt6::lrelease
    COMMENT "Compiling the ${locale} catalog"
    VERBATIM)
  list(APPEND ZK_CATALOG_FILES ${out}.mo)
  list(APPEND ZK_QT_TRANSLATION_FILES ${out}.qm)
  list(APPEND ZK_CATALOG_OUTPUTS ${out}.mo ${out}.ts ${out}.qm)
endforeach()
# One target owns the catalog rule: every target that reads a catalog depends
# on it, so parallel builds never run the rule twice over the same files.
add_custom_target(zk_catalogs DEPENDS ${ZK_CATALOG_OUTPUTS})

# The catalogs as byte arrays: the core reads them without any resource system.
set(ZK_EMBED_FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedFiles.cmake)
set(ZK_CATALOGS_CPP ${ZK_TRANSLATIONS_DIR}/embedded_catalogs.cpp)
string(REPLACE ";" "$<SEMICOLON>" ZK_CATALOG_LIST "${ZK_CATALOG_FILES}")
add_custom_command(
  OUTPUT ${ZK_CATALOGS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ZK_CATALOGS_CPP} -DFILES=${ZK_CATALOG_LIST}
          -DSYMBOL=embedded_catalogs -DHEADER=core/translation_resources.h -P ${ZK_EMBED_FILES}
  DEPENDS ${ZK_CATALOG_FILES} ${ZK_EMBED_FILES}
  COMMENT "Embedding the catalogs"
  VERBATIM)
target_sources(zorek_lyn36_core PRIVATE ${ZK_CATALOGS_CPP})
add_dependencies(zorek_lyn36_core zk_catalogs)

set(ZK_TRANSLATIONS_QRC ${ZK_TRANSLATIONS_DIR}/qt_translations.qrc)
file(WRITE ${ZK_TRANSLATIONS_QRC}.in
  "<RCC>\n  <qresource prefix=\"/translations\">\n")
foreach(file ${ZK_QT_TRANSLATION_FILES})
  get_filename_component(name ${file} NAME)
  file(APPEND ${ZK_TRANSLATIONS_QRC}.in "    <file alias=\"${name}\">${file}</file>\n")
endforeach()
file(APPEND ${ZK_TRANSLATIONS_QRC}.in
  "    <file alias=\"qt_cs.qm\">${ZK_QTBASE_CS_QM}</file>\n  </qresource>\n</RCC>\n")
configure_file(${ZK_TRANSLATIONS_QRC}.in ${ZK_TRANSLATIONS_QRC} COPYONLY)

set(ZK_TRANSLATIONS_CPP ${ZK_TRANSLATIONS_DIR}/qrc_qt_translations.cpp)
add_custom_command(
  OUTPUT ${ZK_TRANSLATIONS_CPP}
  COMMAND Qt6::rcc --name qt_translations --output ${ZK_TRANSLATIONS_CPP} ${ZK_TRANSLATIONS_QRC}
  DEPENDS ${ZK_TRANSLATIONS_QRC} ${ZK_QT_TRANSLATION_FILES} ${ZK_QTBASE_CS_QM} Qt6::rcc
  COMMENT "Embedding the Qt translations"
  VERBATIM)
target_sources(zorek_lyn36_locales_qt PRIVATE ${ZK_TRANSLATIONS_CPP})
add_dependencies(zorek_lyn36_locales_qt zk_catalogs)
