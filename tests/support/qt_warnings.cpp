#include "support/qt_warnings.h"

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace {

// What the offscreen platform says about its own limits, not about the program.
bool from_the_test_platform(const QString& message) {
    return message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void failing_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || from_the_test_platform(message)) return;
    ADD_FAILURE() << "Qt message: " << message.toStdString();
}

} // namespace

void fail_tests_on_qt_warnings() { qInstallMessageHandler(failing_handler); }
