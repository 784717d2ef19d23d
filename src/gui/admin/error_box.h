#pragma once
// The program's message boxes: modal, parented to their window, an empty
// title and plain text.
#include <QtWidgets/QMessageBox>

#include <string>

// A critical box showing text; waits until the user closes it.
void show_critical(QWidget* parent, const std::string& text);

// A failure nothing else caught: logged, written to standard error and, with
// an application object, shown in a critical "Error:" box.
void report_escaped_failure(const char* what, QWidget* parent = nullptr);
