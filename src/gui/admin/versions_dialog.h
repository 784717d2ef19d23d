#pragma once
// "Versions": the text of versions_text, read-only, with one OK button.
#include <QtWidgets/QDialog>

#include "ui_VersionsDialog.h"

class VersionsDialog : public QDialog, public Ui::VersionsDialog {
public:
    explicit VersionsDialog(QWidget* parent = nullptr) : QDialog(parent) { setupUi(this); }
};
