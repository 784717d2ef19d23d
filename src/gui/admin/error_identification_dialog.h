#pragma once
// "Error identification": a code returned by a Zk_ function turned into its
// text and function name by the tables alone, and the error legend written
// to a file the user chooses.
#include <QtWidgets/QDialog>
#include <string>

#include "gui/admin/error_code_validator.h"
#include "ui_ErrorIdentificationDialog.h"

class ErrorIdentificationDialog : public QDialog, public Ui::ErrorIdentificationDialog {
    Q_OBJECT

public:
    explicit ErrorIdentificationDialog(QWidget* parent = nullptr);
    // Writes the legend to path; a failure shows "Can't save:" with the
    // system's reason and the path.
    void write_legend(const std::string& path);

private slots:
    void on_btn_convert_clicked();
    void on_btn_generate_clicked();

private:
    ErrorCodeValidator validator;
};
