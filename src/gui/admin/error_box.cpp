/*
 * Shows modal critical boxes, and reports uncaught failures by logging and printing first, showing
 * a box only once a Qt application exists.
 */
#include "gui/admin/error_box.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <cstdio>

#include "core/file_logger.h"
#include "core/translations.h"

void show_critical(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString(), QString::fromStdString(text), QMessageBox::Ok, parent);
    // Plain text keeps a message holding < or & from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void report_escaped_failure(const char* what, QWidget* parent) {
    main_log().log("admin: %s", what);
    std::fprintf(stderr, "admin: %s\n", what);
    if (QCoreApplication::instance())
        show_critical(parent, std::string(translate_message("Error:")) + " " + what);
}
