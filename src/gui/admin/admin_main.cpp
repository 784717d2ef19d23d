#include "gui/admin/admin_main.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <QtCore/QLibraryInfo>

#include "core/outside_libraries.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/entry_dialog.h"
#include "gui/admin/error_box.h"
#include "gui/devices/display_probe.h"

namespace {

// Steps 3 to 6, with the application object in place.
int run_dialogs(const MainWindowStep& main_window) {
    register_admin_meta_types();
    // It stays, hidden, until the main window is gone.
    EntryDialog entry;
    if (entry.exec() != QDialog::Accepted) return 0;
    return main_window ? main_window(entry.chosen_scope()) : 0;
}

} // namespace

int run_with_application(const MainWindowStep& main_window) {
    try {
        return run_dialogs(main_window);
    } catch (const std::exception& e) {
        report_escaped_failure(e.what());
    } catch (...) {
        report_escaped_failure("unknown exception");
    }
    return 1;
}

std::string qt_display_problem(int argc, char** argv) {
    // Qt's own directories are known before any Qt object exists.
    const std::string plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
    return display_problem(display_request(argc, argv, plugins));
}

int run_admin(int argc, char** argv, const MainWindowStep& main_window) {
    // Qt ends the process when its platform cannot start: asked before any Qt object.
    if (const std::string problem = qt_display_problem(argc, argv); !problem.empty()) {
        std::fprintf(stderr, "admin: %s (set DISPLAY or use -platform offscreen)\n", problem.c_str());
        return 1;
    }
    load_shared_libraries();
    std::unique_ptr<AdminApplication> application;
    try {
        application = std::make_unique<AdminApplication>(argc, argv);
    } catch (const std::exception& e) {
        report_escaped_failure(e.what());
        return 1;
    }
    return run_with_application(main_window);
}
