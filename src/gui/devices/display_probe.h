#pragma once
// Whether Qt could use its platform and display, asked without Qt: Qt ends
// the process when its platform plugin is missing or cannot connect. No Qt
// type here, so that a program (or the driver library) can ask before it
// makes any Qt object.
#include <string>
#include <vector>

// What Qt would be asked for: its standard options and the environment.
struct DisplayRequest {
    // "-platform" (or "--platform"), else QT_QPA_PLATFORM, else "": Qt's own
    // default. May be a ";"-separated list of "name" or "name:options";
    // Qt takes the first that works.
    std::string platform;
    // "-display" (or "--display"): the X display xcb connects to; "" for DISPLAY.
    std::string display;
    // Where the platform plugins are looked for; empty: not checked.
    std::vector<std::string> plugin_directories;
};

// The request a program's arguments and environment make; the arguments are
// read as Qt reads them, and not changed. plugins_directory: Qt's plugin
// directory, or "" (then no plugin is looked for, as in the driver library).
DisplayRequest display_request(int argc, char** argv, const std::string& plugins_directory = {});

// Why Qt could not use the request, in English ("no display available: ..."),
// or "" when it can. xcb and
// wayland are tried by opening and closing one connection through their
// client libraries; other platforms need only their plugin.
std::string display_problem(const DisplayRequest& request);

// platform: the -platform argument, or null (then QT_QPA_PLATFORM, else
// Qt's default); DISPLAY for xcb; plugins are not looked for.
bool display_reachable(const char* platform = nullptr);
