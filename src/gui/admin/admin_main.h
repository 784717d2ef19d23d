#pragma once
// The administration program's start-up: outside libraries, the application
// object, the entry dialog, then the main window on the chosen scope.
#include <functional>

// The main window's part of a run: gets the chosen scope (per-user 1,
// machine-wide 0) once the entry dialog is accepted, returns the exit code.
using MainWindowStep = std::function<int(int scope)>;

// The message when no display can be reached (Qt would abort).
inline constexpr const char* no_display_message = "admin: no display available (set DISPLAY or use -platform offscreen)";

// The platform a Qt application would be given by these arguments ("-platform
// name" or "--platform name"), or null.
const char* platform_argument(int argc, char** argv);

// The entry dialog and main_window, with an AdminApplication in place; a
// failure that escapes them is reported (logged, printed, shown) and is 1.
int run_with_application(const MainWindowStep& main_window);

// The whole program: 0 when the entry dialog is left without "Configure",
// else what main_window returns; 1 without a display or after a failure
// that nothing else caught. An empty main_window returns 0.
int run_admin(int argc, char** argv, const MainWindowStep& main_window);
