/*
 * Builds Import and Export's file dialog, not the native one, with a configuration filter first
 * and an all-files filter, switching the accept and file modes between save and open.
 */
#include "gui/admin/configuration_file_dialog.h"

#include <QtCore/QStringList>

#include "core/translations.h"
#include "core/utilities.h"

std::unique_ptr<QFileDialog> make_configuration_file_dialog(QWidget* parent, FileDialogMode mode) {
    const bool save = mode == FileDialogMode::save;
    auto dialog = std::make_unique<QFileDialog>(
        parent, QString::fromUtf8(translate_message(save ? "Save file" : "Open file")));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters(QStringList{
        QString::fromUtf8(printf_to_string(translate_message("Configuration (*.%s)"), configuration_file_suffix)),
        QString::fromUtf8(translate_message("All (*)")),
    });
    // A name typed without a suffix gets the configuration suffix, so "lab" is saved as
    // "lab.admincfg".
    dialog->setDefaultSuffix(QString::fromLatin1(configuration_file_suffix));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    return dialog;
}
