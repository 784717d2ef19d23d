// The main window's buttons: enabling, refresh, deletes, aliases, device
// information, the tester, import and export, and the dialogs they open.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <optional>
#include <string>

#include "core/generic_device.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/configuration_file_dialog.h"
#include "gui/admin/error_box.h"
#include "gui/admin/error_identification_dialog.h"
#include "gui/admin/main_window.h"
#include "gui/admin/versions_dialog.h"
#include "administration/versions_text.h"
#include "gui/admin/wait_cursor.h"
#include "gui/devices/device_parameters_dialog.h"

namespace {

QString tr_text(const char* text) { return QString::fromUtf8(translate_message(text)); }

// The path a file dialog chose, or nothing when it was cancelled.
std::optional<std::string> chosen_path(QWidget* parent, FileDialogMode mode) {
    auto dialog = make_configuration_file_dialog(parent, mode);
    // Cancelling or selecting nothing gives no path. Only the first selected file is used.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    // encodeName gives the path in the local file system's 8-bit encoding.
    return QFile::encodeName(dialog->selectedFiles().first()).toStdString();
}

} // namespace

bool MainWindow::ask_question(const char* text) {
    // Only Yes counts as agreement.
    QMessageBox box(QMessageBox::Question, QString(), tr_text(text), QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::devices_currentChanged() {
    guarded([&] {
        // Every button starts disabled. Each is enabled below only when the current row allows it.
        for (QPushButton* button : {btn_delete_device, btn_add_alias, btn_delete_alias, btn_configure_alias,
                                    btn_dev_info, btn_tester})
            button->setEnabled(false);
        QStandardItem* item = current_item();
        if (!item) return;
        const int kind = item->data(item_kind_role).toInt();
        QStandardItem* device_row = device_item_of(item);
        // Null for bus rows and for devices the library no longer holds.
        ConfiguredDevice* entry = entry_of_item(device_row);
        btn_delete_device->setEnabled(kind == device_item && entry);
        btn_delete_alias->setEnabled(kind == alias_item && entry);
        // A typeless entry allows at most deletion.
        if (!entry || !entry->type) return;
        const bool usable = entry->type->is_usable_type();
        // The state stored at the last rebuild, not a fresh query.
        const int state = device_row->data(item_state_role).toInt();
        const bool available = state == ConfiguredDevice::state_available;
        btn_add_alias->setEnabled(usable);
        btn_dev_info->setEnabled(usable && available);
        // The tester is started with an alias name, so it needs an alias row on an available
        // device.
        btn_tester->setEnabled(kind == alias_item && usable && available);
        if (kind == alias_item) btn_configure_alias->setEnabled(usable);
    });
}

void MainWindow::on_btn_refresh_clicked() {
    guarded([&] {
        // The reload replaces what the window holds: changes not saved are asked about first.
        if (modified && !ask_save_modified()) return;
        // A failed load has already shown its error. The tree is left as it was.
        if (!load_configuration()) return;
        // The reload replaced the entries: the tree is rebuilt whatever the scan does.
        WaitCursor cursor;
        Lyn36Library::AcquireDevicesCache cache(library);
        // Counted so that a failing scan still marks the window modified if it added devices
        // before failing.
        const size_t before = library.device_entries().size();
        std::optional<std::string> failure;
        try {
            library.add_found_devices();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        rebuild_tree();
        // A scan that succeeds always marks the window modified. A failing one does so only if
        // entries grew, for example from 3 to 5.
        if (!failure || library.device_entries().size() > before) modified = true;
        // The error is shown after the rebuilt tree is in place.
        if (failure) show_error_text(*failure);
    });
}

void MainWindow::on_btn_delete_device_clicked() {
    guarded([&] {
        if (!ask_question("Delete selected device?")) return;
        QStandardItem* item = current_item();
        ConfiguredDevice* entry = entry_of_item(item);
        // Confirmation comes before the row is checked; a row that is not a device then does
        // nothing.
        if (!entry) return;
        library.remove_device(entry);
        // Only that row is removed, with no rebuild. item is deleted by this call.
        model.removeRow(item->row(), item->parent() ? item->parent()->index() : QModelIndex());
        modified = true;
    });
}

void MainWindow::on_btn_delete_all_devices_clicked() {
    guarded([&] {
        if (!ask_question("Delete all devices?")) return;
        library.remove_all_devices();
        modified = true;
        rebuild_tree();
    });
}

void MainWindow::on_btn_add_alias_clicked() {
    guarded([&] {
        QStandardItem* device_row = device_item_of(current_item());
        ConfiguredDevice* entry = entry_of_item(device_row);
        if (!entry) return;
        // The library picks the new alias's name. The loop below finds its row by that name.
        const std::string name = library.add_default_alias(*entry);
        build_alias_items(*entry, device_row);
        modified = true;
        for (int row = 0; row < device_row->rowCount(); ++row) {
            QStandardItem* child = device_row->child(row);
            if (alias_name_of_item(child) != name) continue;
            devices->setCurrentIndex(child->index());
            // Opens the editor so the default name can be replaced at once.
            devices->edit(child->index());
            break;
        }
    });
}

void MainWindow::on_btn_delete_alias_clicked() {
    guarded([&] {
        if (!ask_question("Delete selected alias?")) return;
        QStandardItem* item = current_item();
        ConfiguredDevice* entry = nullptr;
        std::string name;
        alias_of_item(item, entry, name);
        if (!entry) return;
        // The alias is removed by name from the entry itself, then only its row is dropped.
        entry->remove_alias(name);
        // The parent is never null here, because entry is non-null only for alias rows.
        model.removeRow(item->row(), item->parent()->index());
        modified = true;
    });
}

void MainWindow::on_btn_configure_alias_clicked() {
    guarded([&] {
        ConfiguredDevice* entry = nullptr;
        std::string name;
        alias_of_item(current_item(), entry, name);
        if (!entry) return;
        DeviceParametersDialog dialog(this, entry, name);
        // Only an accepted dialog marks the window modified.
        if (dialog.exec() == QDialog::Accepted) modified = true;
    });
}

void MainWindow::on_btn_dev_info_clicked() {
    guarded([&] {
        ConfiguredDevice* entry = entry_of_item(device_item_of(current_item()));
        if (!entry) return;
        std::string text;
        QMessageBox::Icon icon = QMessageBox::Information;
        // An entry with no instance goes straight to the warning below.
        if (entry->instance) {
            WaitCursor cursor;
            try {
                // The instance is kept open by opened while info_text runs.
                GenericDevice::ScopeOpener opened(*entry->instance);
                text = entry->instance->info_text();
            } catch (const Error& e) {
                text = e.what();
                icon = QMessageBox::Critical;
            }
        }
        // Covers no instance, an empty info_text, and an error with an empty message.
        if (text.empty()) {
            text = translate_message("Device type does not provide information.");
            icon = QMessageBox::Warning;
        }
        QMessageBox box(icon, QString(), QString::fromUtf8(text), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
}

void MainWindow::start_tester(const std::string& alias) {
    const QString path = QDir(program_directory).filePath(QStringLiteral("tester"));
    const std::string path_bytes = QFile::encodeName(path).toStdString();
    const QFileInfo program(path);
    // On the display and platform this program was started with, the alias last.
    std::vector<std::string> arguments = AdminApplication::instance().display_options;
    arguments.push_back(alias);
    // A missing or non-executable file and a failed start give the same error naming the path.
    if (!program.isFile() || !program.isExecutable() ||
        !start_process_with_arguments(path_bytes.c_str(), arguments))
        show_error_text(printf_to_string(translate_message("The program %s could not be started."),
                                         path_bytes.c_str()));
}

void MainWindow::on_btn_tester_clicked() {
    guarded([&] {
        // Unsaved changes are asked about first. A cancel or a failed save stops the start.
        if (modified && !ask_save_modified()) return;
        ConfiguredDevice* entry = nullptr;
        std::string name;
        alias_of_item(current_item(), entry, name);
        if (!entry) return;
        start_tester(name);
    });
}

void MainWindow::on_btn_error_identification_clicked() {
    guarded([&] {
        ErrorIdentificationDialog dialog(this);
        dialog.exec();
    });
}

void MainWindow::on_btn_drivers_info_clicked() {
    guarded([&] {
        VersionsDialog dialog(this);
        dialog.txt->setPlainText(QString::fromUtf8(versions_text(library)));
        dialog.exec();
    });
}

void MainWindow::on_btn_export_clicked() {
    guarded([&] {
        const auto path = chosen_path(this, FileDialogMode::save);
        // Only writes the file; the tree and the modified flag stay as they were.
        if (path) library.export_configuration(*path);
    });
}

void MainWindow::on_btn_import_clicked() {
    guarded([&] {
        const auto path = chosen_path(this, FileDialogMode::open);
        if (!path) return;
        library.import_configuration(*path);
        rebuild_tree();
        // The imported configuration is not in the scope yet: closing must ask.
        modified = true;
    });
}
