/*
 * Gives the calling thread a widget application object for the dialogs. zk_widgets_enter accepts a
 * QApplication already running on this thread and refuses any other application object. With no
 * application object, it creates one only when a display is reachable, and hands it back as the
 * token that zk_widgets_leave deletes. Each refusal returns 1, with its reason copied by refuse.
 */
#include "gui/devices/widget_application.h"

#include "gui/devices/display_probe.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

int refuse(const char* text, char* reason, size_t size) {
    if (reason && size > 0) {
        // The text is cut to size - 1 bytes so the zero always fits; with size 4, "no token"
        // becomes "no ".
        const size_t length = std::min(std::strlen(text), size - 1);
        std::memcpy(reason, text, length);
        reason[length] = '\0';
    }
    return 1;
}

// An application object of ours, with the arguments it refers to for its whole life.
struct OwnApplication {
    int argc = 1;
    char empty[1] = {'\0'};
    char* argv[2] = {empty, nullptr};
    // Declared after argc and argv so they are initialised first; QApplication keeps referring to
    // both.
    QApplication application{argc, argv};
};

} // namespace

extern "C" __attribute__((visibility("default"))) int zk_widgets_enter(void** token, char* reason, size_t size) {
    if (!token) return refuse("no token", reason, size);
    *token = nullptr;
    QCoreApplication* existing = QCoreApplication::instance();
    if (existing) {
        if (!qobject_cast<QApplication*>(existing))
            return refuse("the application object is not a widget application", reason, size);
        if (existing->thread() != QThread::currentThread())
            return refuse("the application object runs on another thread", reason, size);
        // The token stays null: the caller's object is not ours to destroy, and zk_widgets_leave
        // then deletes a null pointer, which does nothing.
        return 0;
    }
    // Qt would end the host's process on a display it cannot reach.
    if (!display_reachable()) return refuse("no display available", reason, size);
    *token = new (std::nothrow) OwnApplication;
    return *token ? 0 : refuse("out of memory", reason, size);
}

extern "C" __attribute__((visibility("default"))) void zk_widgets_leave(void* token) {
    delete static_cast<OwnApplication*>(token);
}
