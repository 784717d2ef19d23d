// tester [-platform P] [-display D] [-platformpluginpath DIR] ALIAS: shows
// what the driver library says about one alias and, once it is open, its
// digital inputs and single readings, until "Close". The options are Qt's,
// as the administration program hands on those it was given.
#include <QApplication>
#include <QLibraryInfo>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/devices/display_probe.h"
#include "tester_window.h"

int main(int argc, char** argv) {
    // The alias is always the last argument, taken literally even when it
    // looks like an option; everything before it must be Qt's options.
    std::vector<char*> qt_arguments(argv, argv + std::max(argc - 1, 1));
    const int option_count = static_cast<int>(display_options(argc - 1, argv).size());
    if (argc < 2 || option_count != argc - 2) {
        std::fprintf(stderr, "usage: tester [-platform P] [-display D] [-platformpluginpath DIR] ALIAS\n");
        return 2;
    }
    const std::string alias = argv[argc - 1];
    int qt_argc = argc - 1;
    qt_arguments.push_back(nullptr);
    const std::string problem = display_problem(display_request(
        qt_argc, qt_arguments.data(), QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()));
    if (!problem.empty()) {
        std::fprintf(stderr, "tester: %s (set DISPLAY or use QT_QPA_PLATFORM=offscreen)\n", problem.c_str());
        return 1;
    }
    QApplication application(qt_argc, qt_arguments.data());
    apply_configured_language();
    TesterWindow window(alias);
    window.show();
    application.exec();
    return window.exit_code();
}
