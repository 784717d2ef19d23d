#include "gui/admin/admin_main.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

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

const char* platform_argument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return argv[i + 1];
    return nullptr;
}

int run_admin(int argc, char** argv, const MainWindowStep& main_window) {
    // Qt ends the process when its platform cannot connect: asked before any Qt object.
    if (!display_reachable(platform_argument(argc, argv))) {
        std::fprintf(stderr, "%s\n", no_display_message);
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
