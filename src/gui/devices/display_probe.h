#pragma once
// Whether the platform Qt would use can reach its display, asked without Qt:
// Qt ends the process when its platform plugin cannot connect. No Qt type
// here, so that a program can ask before it makes any Qt object.

// platform: the -platform argument, or null (then QT_QPA_PLATFORM, else
// Qt's default). xcb and wayland are tried by opening and closing one
// connection through their client libraries; other platforms are trusted.
bool display_reachable(const char* platform = nullptr);
