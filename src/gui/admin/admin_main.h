#pragma once
// The administration program's start-up: outside libraries, the application
// object, the entry dialog, then the main window on the chosen scope.
#include <functional>
#include <string>

// The main window's part of a run: gets the chosen scope (per-user 1,
// machine-wide 0) once the entry dialog is accepted, returns the exit code.
using MainWindowStep = std::function<int(int scope)>;

// Why Qt could not start on the display and platform these arguments and the
// environment ask for (Qt would abort), or "".
std::string qt_display_problem(int argc, char** argv);

// The entry dialog and main_window, with an AdminApplication in place; a
// failure that escapes them is reported (logged, printed, shown) and is 1.
int run_with_application(const MainWindowStep& main_window);

// The whole program: 0 when the entry dialog is left without "Configure",
// else what main_window returns; 1 without a usable display or platform
// (Qt's standard options and variables are honoured) or after a failure
// that nothing else caught. An empty main_window returns 0.
int run_admin(int argc, char** argv, const MainWindowStep& main_window);
