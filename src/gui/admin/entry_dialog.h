#pragma once
// The first window of the administration program: which configuration to
// administer and the interface language, stored in the per-user document.
#include <QtWidgets/QDialog>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "ui_EntryDialog.h"

class EntryDialog : public QDialog, public Ui::EntryDialog {
    Q_OBJECT

public:
    explicit EntryDialog(QWidget* parent = nullptr);
    ~EntryDialog() override;

    // Stores the scope and the language into the per-user document, changing
    // nothing else in it. A document that cannot be read whole is never
    // overwritten; every failure is shown in a "Can't save:" box.
    void save_choice();
    // The scope the user chose: per-user 1, machine-wide 0.
    int chosen_scope() const;

private Q_SLOTS:
    void on_btn_configure_clicked();
    void on_btn_save_clicked();
    void on_language_currentIndexChanged(int index);

private:
    void select_configured_language();

    ConfigurationStorage storage;
    Configuration configuration{&storage};
};
