# zk_build_tool(target): a program the build runs; never instrumented by a
# sanitizer build's flags.
function(zk_build_tool target)
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()

# The widgets of the parameters dialogs:
#   zorek_lyn36_panels   the panels, the container, the embedded dialog and the
#                        images (object files; the module and the
#                        administration program compile them in)
#   zorek_lyn36_widgets  the module the driver loads for its dialog: the
#                        application object, the panel factory and the dialog.
#                        It links no core code (a second copy would bring its
#                        own catalogs, log and loaders): core headers give it
#                        types, inline functions and virtual calls only.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)

# The images, drawn by our tool into the build tree.
add_executable(zk_draw_images ${PROJECT_SOURCE_DIR}/resources/images/draw_images.cpp)
target_link_libraries(zk_draw_images PRIVATE Qt6::Gui)
# A build step, never a product: a sanitizer build must not instrument it
# (Qt's own painting threads are not instrumented and would be reported).
zk_build_tool(zk_draw_images)
set(ZK_IMAGES_DIR ${PROJECT_BINARY_DIR}/images)
set(ZK_IMAGE_FILES)
foreach(name close exit add pci usb alias device_available device_occupied device_disconnected device_unknown)
  list(APPEND ZK_IMAGE_FILES ${ZK_IMAGES_DIR}/${name}.png)
endforeach()
add_custom_command(
  OUTPUT ${ZK_IMAGE_FILES} ${ZK_IMAGES_DIR}/images.qrc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZK_IMAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:zk_draw_images> ${ZK_IMAGES_DIR}
  DEPENDS zk_draw_images
  COMMENT "Drawing the images"
  VERBATIM)
set(ZK_IMAGES_CPP ${ZK_IMAGES_DIR}/qrc_images.cpp)
add_custom_command(
  OUTPUT ${ZK_IMAGES_CPP}
  COMMAND Qt6::rcc --name images --output ${ZK_IMAGES_CPP} ${ZK_IMAGES_DIR}/images.qrc
  DEPENDS ${ZK_IMAGES_DIR}/images.qrc ${ZK_IMAGE_FILES} Qt6::rcc
  COMMENT "Embedding the images"
  VERBATIM)

# Every translatable form text needs its Czech translation.
add_executable(zk_form_texts_check ${PROJECT_SOURCE_DIR}/scripts/form_texts_check.cpp)
target_link_libraries(zk_form_texts_check PRIVATE Qt6::Core)
zk_build_tool(zk_form_texts_check)
file(GLOB ZK_FORMS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/gui/design/*.ui)
set(ZK_FORM_TEXTS_STAMP ${ZK_TRANSLATIONS_DIR}/form_texts.checked)
add_custom_command(
  OUTPUT ${ZK_FORM_TEXTS_STAMP}
  COMMAND zk_form_texts_check ${ZK_TRANSLATIONS_DIR}/cs_cz.ts ${ZK_FORMS}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZK_FORM_TEXTS_STAMP}
  DEPENDS zk_form_texts_check ${ZK_TRANSLATIONS_DIR}/cs_cz.ts ${ZK_FORMS}
  COMMENT "Checking the Czech translations of the form texts"
  VERBATIM)
add_custom_target(zk_form_texts ALL DEPENDS ${ZK_FORM_TEXTS_STAMP})
add_dependencies(zk_form_texts zk_catalogs)

# Headers too: AUTOUIC finds the forms a header includes only in the sources.
file(GLOB ZK_PANEL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/gui/devices/*.cpp ${PROJECT_SOURCE_DIR}/src/gui/devices/*.h)
# The administration program's own parameters dialog is built into it alone.
list(REMOVE_ITEM ZK_PANEL_SOURCES
  ${PROJECT_SOURCE_DIR}/src/gui/devices/device_parameters_dialog.cpp
  ${PROJECT_SOURCE_DIR}/src/gui/devices/device_parameters_dialog.h
  ${PROJECT_SOURCE_DIR}/src/gui/devices/widget_application.cpp
  ${PROJECT_SOURCE_DIR}/src/gui/devices/widget_exports.cpp
  ${PROJECT_SOURCE_DIR}/src/gui/devices/widget_application.h
  ${PROJECT_SOURCE_DIR}/src/gui/devices/widget_exports.h)
add_library(zorek_lyn36_panels OBJECT ${ZK_PANEL_SOURCES} ${ZK_FORMS} ${ZK_IMAGES_CPP})
set_target_properties(zorek_lyn36_panels PROPERTIES
  AUTOMOC ON
  AUTOUIC ON
  AUTOUIC_SEARCH_PATHS ${PROJECT_SOURCE_DIR}/src/gui/design
  AUTOUIC_OPTIONS "--tr;QObject::tr")
target_include_directories(zorek_lyn36_panels PUBLIC
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_BINARY_DIR}/generated
  ${CMAKE_CURRENT_BINARY_DIR}/zorek_lyn36_panels_autogen/include)
target_compile_definitions(zorek_lyn36_panels PUBLIC
  QT_NO_EMIT)  # emit is a method name in the core (configuration documents)
target_link_libraries(zorek_lyn36_panels PUBLIC Qt6::Widgets)
# The module links no core code: the undefined-behaviour sanitizer's dynamic
# type checks would need the core's type information in it.
target_compile_options(zorek_lyn36_panels PRIVATE -fno-sanitize=vptr)
zk_hidden_visibility(zorek_lyn36_panels)
add_dependencies(zorek_lyn36_panels zk_form_texts)

add_library(zorek_lyn36_widgets SHARED
  src/gui/devices/widget_application.cpp
  src/gui/devices/widget_exports.cpp)
target_link_libraries(zorek_lyn36_widgets PRIVATE zorek_lyn36_panels Qt6::Widgets)
target_compile_options(zorek_lyn36_widgets PRIVATE -fno-sanitize=vptr)
zk_shared_object(zorek_lyn36_widgets VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/src/gui/devices/widgets.map)
target_link_options(zorek_lyn36_widgets PRIVATE "LINKER:-z,nodelete")
