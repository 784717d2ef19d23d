// tester ALIAS: shows what the driver library says about one alias and, once
// it is open, its digital inputs and single readings, until "Close".
#include <QApplication>
#include <QLibraryInfo>
#include <cstdio>
#include <string>

#include "gui/devices/display_probe.h"
#include "tester_window.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tester ALIAS\n");
        return 2;
    }
    // Taken literally, even when it looks like an option.
    const std::string alias = argv[1];
    // Qt sees no options of the command line, but its variables count.
    char* program_only[] = {argv[0], nullptr};
    const std::string problem = display_problem(
        display_request(1, program_only, QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()));
    if (!problem.empty()) {
        std::fprintf(stderr, "tester: %s (set DISPLAY or use QT_QPA_PLATFORM=offscreen)\n", problem.c_str());
        return 1;
    }
    // Qt sees only the program name: the alias is not an option of Qt's.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    apply_configured_language();
    TesterWindow window(alias);
    window.show();
    application.exec();
    return window.exit_code();
}
