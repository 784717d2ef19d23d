#include "api/parameters_dialog_step.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <memory>

#include "core/error.h"
#include "core/file_logger.h"
#include "core/translations.h"

namespace {

[[noreturn]] void refuse(const char* reason) {
    const Error refusal(3, "%s", translate_message(reason));
    main_log().log("parameters dialog refused: %s", refusal.what());
    throw refusal;
}

bool display_configured() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The caller's application object, or one of ours for the scope's lifetime.
class ApplicationScope {
public:
    ApplicationScope() {
        QCoreApplication* existing = QCoreApplication::instance();
        if (existing) {
            if (!qobject_cast<QApplication*>(existing)) refuse("the application object is not a widget application");
            if (existing->thread() != QThread::currentThread()) refuse("the application object runs on another thread");
            return;
        }
        if (!display_configured()) refuse("no display available");
        own_ = std::make_unique<QApplication>(argc_, argv_);
    }

private:
    // QApplication keeps references to both for its whole life.
    int argc_ = 1;
    char empty_[1] = {'\0'};
    char* argv_[2] = {empty_, nullptr};
    std::unique_ptr<QApplication> own_;
};

} // namespace

ParametersDialogWindow& parameters_dialog_window() {
    static ParametersDialogWindow window;
    return window;
}

bool run_parameters_dialog(ConfiguredDevice& entry, bool& save_permanently) {
    ApplicationScope application;
    ParametersDialogWindow& window = parameters_dialog_window();
    if (!window) refuse("parameters dialog not available");
    return window(entry, save_permanently);
}
