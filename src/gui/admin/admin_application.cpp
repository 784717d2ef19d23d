#include "gui/admin/admin_application.h"

#include <exception>

#include "gui/admin/error_box.h"

AdminApplication::AdminApplication(int& argc, char** argv) : QApplication(argc, argv), locales(this) {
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
