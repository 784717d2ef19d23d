#pragma once
// The file dialog of Import and Export: Qt's own dialog (the same on every
// desktop, and reachable by tests), configuration files first.
#include <QtWidgets/QFileDialog>

#include <memory>

inline constexpr const char* configuration_file_suffix = "admincfg";

enum class FileDialogMode { save, open };

// "Save file" keeps Qt's overwrite question; "Open file" takes existing files only.
std::unique_ptr<QFileDialog> make_configuration_file_dialog(QWidget* parent, FileDialogMode mode);
