/*
 * Looks up a typed error code and shows its translated message and function, or N/A where the
 * decoder gives none, and writes the errors legend to a file the user picks. A failure in either
 * action is shown in a critical box instead of leaving the slot.
 */
#include "gui/admin/error_identification_dialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QFileDialog>
#include <exception>
#include <ios>

#include "core/configuration_storage.h"
#include "core/translations.h"
#include "gui/admin/error_box.h"
#include "administration/error_legend.h"

namespace {

QString translated_or_na(const char* text) {
    return text ? QString::fromUtf8(translate_message(text)) : QStringLiteral("N/A");
}

} // namespace

ErrorIdentificationDialog::ErrorIdentificationDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    error_code->setValidator(&validator);
}

void ErrorIdentificationDialog::on_btn_convert_clicked() {
    try {
        // A text that is not a whole number in range is decoded as code 0.
        const DecodedError decoded = decode_error_code(parse_error_code(error_code->text()));
        error_text->setPlainText(translated_or_na(decoded.message));
        error_function->setText(translated_or_na(decoded.function));
    } catch (const std::exception& failure) {
        show_critical(this, std::string(translate_message("Error:")) + " " + failure.what());
    }
}

void ErrorIdentificationDialog::on_btn_generate_clicked() {
    try {
        QFileDialog dialog(this, QString::fromUtf8(translate_message("Save as")), QDir::currentPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        // encodeName turns the chosen name into the bytes the file system expects for the path.
        write_legend(QFile::encodeName(dialog.selectedFiles().front()).toStdString());
    } catch (const std::exception& failure) {
        show_critical(this, std::string(translate_message("Error:")) + " " + failure.what());
    }
}

void ErrorIdentificationDialog::write_legend(const std::string& path) {
    // Stream failures are reported with the catalog's reason; other exceptions pass on to
    // on_btn_generate_clicked's handler.
    try {
        write_errors_legend(path);
    } catch (const std::ios_base::failure& e) {
        // The system's reason in the catalog's words, as for the configuration's files.
        show_critical(this,
                      std::string(translate_message("Can't save:")) + " " + write_failure_reason(e) + ": " + path);
    }
}
