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

// Qt's options of the display and platform among a program's arguments, as
// Qt reads them ("-platform", "-display", "-platformpluginpath", with one
// dash or two), each with its value, in their order and written with one
// dash: what a program hands on to another program it starts.
std::vector<std::string> display_options(int argc, char** argv);

// The request a program's arguments and environment make; the arguments are
// read as Qt reads them, and not changed. plugins_directory: Qt's plugin
// directory, or "" (then no plugin is looked for, as in the driver library).
DisplayRequest display_request(int argc, char** argv, const std::string& plugins_directory = {});

// Turns an English text into the caller's language.
using DisplayTextTranslator = const char* (*)(const char* english);

// Why Qt could not use the request ("no display available: ..."), or "" when
// it can: in English, or as translate gives it. xcb and wayland are tried by
// opening and closing one connection through their client libraries;
// offscreen and minimal need only their plugin; any other platform (a frame
// buffer, EGL, VNC, ...) is refused, since Qt ends the process when what it
// needs is missing.
std::string display_problem(const DisplayRequest& request, DisplayTextTranslator translate = nullptr);

// platform: the -platform argument, or null (then QT_QPA_PLATFORM, else
// Qt's default); DISPLAY for xcb; plugins are not looked for.
bool display_reachable(const char* platform = nullptr);
