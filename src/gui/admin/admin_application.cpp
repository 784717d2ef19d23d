#include "gui/admin/admin_application.h"

#include <exception>

#include "gui/admin/error_box.h"
#include "gui/devices/display_probe.h"
#include "gui/devices/panel_factory.h"

// The images lie in a static archive: nothing would pull their registration
// into the program. Q_INIT_RESOURCE must be used outside any namespace.
static void init_images_resource() { Q_INIT_RESOURCE(images); }

AdminApplication::AdminApplication(int& argc, char** argv)
    : AdminApplication(argc, argv, ::display_options(argc, argv)) {}

AdminApplication::AdminApplication(int& argc, char** argv, std::vector<std::string> options)
    : QApplication(argc, argv), locales(this), display_options(std::move(options)) {
    init_images_resource();
    // "Configure alias" shows the program's own panels.
    GenericDevice::register_parameters_panel_factory(create_panel);
    if (Locale* czech = locales.find("cs_CZ")) czech->activate();
}

AdminApplication::~AdminApplication() = default;

AdminApplication& AdminApplication::instance() { return *static_cast<AdminApplication*>(QCoreApplication::instance()); }

bool AdminApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report_escaped_failure(e.what(), activeModalWidget());
    } catch (...) {
        report_escaped_failure("unknown exception", activeModalWidget());
    }
    return false;
}

void register_admin_meta_types() {
    qRegisterMetaType<ConfiguredDevice*>("ConfiguredDevice *");
    qRegisterMetaType<Locale*>("Locale *");
    qRegisterMetaType<std::string>("std::string");
}
