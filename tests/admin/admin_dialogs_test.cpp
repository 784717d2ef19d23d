// The administration program's dialogs for error codes, versions and an
// alias's parameters, offscreen in the program's application object.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/configured_device.h"
#include "core/error.h"
#include "core/translations.h"
#include "devices/usb/usb_model_table.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/error_code_validator.h"
#include "gui/admin/error_identification_dialog.h"
#include "administration/error_legend.h"
#include "gui/admin/versions_dialog.h"
#include "gui/devices/device_parameters_dialog.h"
#include "box_pictures.h"
#include "support/modal_watcher.h"
#include "support/temporary_directory.h"

namespace {

// Switches the application's active language by numeric id; tests whose expected texts are in
// English use id 1.
void use_language(double id) { activate_language_by_id(AdminApplication::instance().locales, id); }

// Creates the screenshot directory configured at build time if needed, then stores the widget's
// picture there as a PNG named after the test case.
void save_screenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(ZK_SCREENSHOTS_DIR);
    widget.grab().save(QString::fromStdString(std::string(ZK_SCREENSHOTS_DIR) + "/" + name + ".png"));
}

// The validator accepts decimal integers of the signed 32-bit range only, and parse_error_code
// turns them into their unsigned 32-bit pattern.
TEST(ErrorCodeField, takes_whole_numbers_of_the_signed_32_bit_range_only) {
    ErrorCodeValidator validator;
    struct Row {
        const char* text;
        QValidator::State state;
        unsigned int code;
    };
    // Empty and a lone minus are Intermediate so the user can keep typing; -2 maps to 2^32 - 2 =
    // 4294967294, and every text that is not Acceptable parses to 0.
    for (const Row& row : std::vector<Row>{{"", QValidator::Intermediate, 0},
                                           {"-", QValidator::Intermediate, 0},
                                           {"0", QValidator::Acceptable, 0},
                                           {"23006", QValidator::Acceptable, 23006},
                                           {"-2", QValidator::Acceptable, 4294967294u},
                                           {"2147483647", QValidator::Acceptable, 2147483647u},
                                           {"-2147483648", QValidator::Acceptable, 2147483648u},
                                           {"2147483648", QValidator::Invalid, 0},
                                           {"9999999999", QValidator::Invalid, 0},
                                           {"23,006", QValidator::Invalid, 0},
                                           {"23 006", QValidator::Invalid, 0},
                                           {"+5", QValidator::Invalid, 0},
                                           {"1.5", QValidator::Invalid, 0},
                                           {"0x10", QValidator::Invalid, 0}}) {
        QString text = QString::fromUtf8(row.text);
        // validate takes the cursor position by reference; its value does not matter for these
        // rows.
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), row.state) << row.text;
        EXPECT_EQ(parse_error_code(text), row.code) << row.text;
    }
}

// Each test starts and ends in language 1, so a language switch in one test does not carry into
// the next; directory is a fresh temporary directory for each test.
class AdminDialogs : public ::testing::Test {
protected:
    void SetUp() override { use_language(1); }
    void TearDown() override { use_language(1); }
    TemporaryDirectory directory;
};

TEST_F(AdminDialogs, convert_shows_text_and_function_in_the_active_language) {
    ErrorIdentificationDialog dialog;
    // Types a code, presses Convert and returns the shown text and function name as a pair.
    const auto convert = [&](const char* code) {
        dialog.error_code->setText(QString::fromLatin1(code));
        dialog.btn_convert->click();
        return std::make_pair(dialog.error_text->toPlainText().toStdString(), dialog.error_function->text().toStdString());
    };
    EXPECT_EQ(convert("23006"), std::make_pair(std::string("wrong name"), std::string("Zk_Init_Driver")));
    EXPECT_EQ(convert("46010"), std::make_pair(std::string("given parameter has value NULL"), std::string("Zk_Get_Parameters")));
    // An unknown code, an empty field and a negative code all show N/A in both places.
    EXPECT_EQ(convert("999"), std::make_pair(std::string("N/A"), std::string("N/A")));
    EXPECT_EQ(convert(""), std::make_pair(std::string("N/A"), std::string("N/A")));
    EXPECT_EQ(convert("-2"), std::make_pair(std::string("N/A"), std::string("N/A")));
    save_screenshot(dialog, "error-identification-en");

    // Grouped or too large numbers cannot be typed.
    dialog.error_code->clear();
    // keyClicks passes each keystroke through the validator, so the comma is refused and only the
    // digits remain.
    QTest::keyClicks(dialog.error_code, "23,006");
    EXPECT_EQ(dialog.error_code->text(), QStringLiteral("23006"));
    dialog.error_code->clear();
    QTest::keyClicks(dialog.error_code, "2147483648");
    // The final digit would push the value past 2147483647, so it is refused and the first nine
    // digits stay.
    EXPECT_EQ(dialog.error_code->text(), QStringLiteral("214748364"));

    // A dialog built after the switch takes its texts from language 0.
    use_language(0);
    ErrorIdentificationDialog czech;
    czech.error_code->setText(QStringLiteral("23006"));
    czech.btn_convert->click();
    EXPECT_EQ(czech.error_text->toPlainText().toStdString(), translate_message("wrong name"));
    // Guards against the translation being identical to the English text, which would make the
    // previous check pass trivially.
    EXPECT_NE(czech.error_text->toPlainText(), QStringLiteral("wrong name"));
    EXPECT_EQ(czech.error_function->text(), QStringLiteral("Zk_Init_Driver"));
    EXPECT_EQ(czech.windowTitle().toStdString(), "Identifikace chyby");
    save_screenshot(czech, "error-identification-cs");
}

// Reads a file's bytes; a file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Chooses path in the file dialog (empty: cancels it) and records the boxes.
// The dialog may take a tick to follow a path into its directory, so the
// watcher accepts until the dialog is gone.
ModalWatcher::Action choose_file(const std::string& path, std::vector<SeenBox>& boxes) {
    // Held by a shared pointer so every copy of the lambda shares one flag, and the title and
    // starting directory are checked on the first call only.
    auto first = std::make_shared<bool>(true);
    return answer_boxes(boxes, QMessageBox::AcceptRole, [path, first](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        // Returns false for any modal that is not a file dialog.
        if (!files) return false;
        if (*first) {
            EXPECT_EQ(files->windowTitle(), QString::fromUtf8(translate_message("Save as")));
            EXPECT_EQ(files->directory().absolutePath(), QDir::currentPath());
            *first = false;
        }
        return choose_in_file_dialog(files, path);
    });
}

TEST_F(AdminDialogs, generate_writes_the_legend_where_the_user_chooses) {
    const std::filesystem::path legend = std::filesystem::path(directory.path()) / "legend.txt";
    // The first pass cancels with an empty path, the second chooses the legend file.
    for (const std::string& path : {std::string(), legend.string()}) {
        ErrorIdentificationDialog dialog;
        std::vector<SeenBox> boxes;
        ModalWatcher watcher(choose_file(path, boxes));
        dialog.btn_generate->click();
        // Nothing is written after a cancel, and the file exists after a choice; in neither case
        // did a message box appear.
        EXPECT_EQ(std::filesystem::exists(legend), !path.empty()) << "cancelled: nothing written";
        EXPECT_TRUE(boxes.empty());
    }
    // The file holds exactly the legend text, byte for byte.
    EXPECT_EQ(contents(legend), errors_legend_text());
}

// The file dialog refuses paths it can tell are bad; the write reports the
// rest with the system's reason, in the catalog's words where it has them.
TEST_F(AdminDialogs, a_legend_that_cannot_be_written_says_why_in_the_active_language) {
    // A regular file called "file" makes "file/legend.txt" fail with "Not a directory"; the
    // directory "taken", holding "kept", makes a write onto it fail with "Is a directory".
    std::ofstream(std::filesystem::path(directory.path()) / "file") << "x";
    const std::string taken = directory.path() + "/taken";
    std::filesystem::create_directory(taken);
    std::ofstream(taken + "/kept") << "kept";
    struct Case {
        double language;
        std::string path;
        std::string text; // before the path
        const char* picture;
    };
    // Each expected message is the prefix followed by the path; the language 0 row checks that
    // both the prefix and the system's reason are translated.
    const std::vector<Case> cases{
        {1, taken, "Can't save: Is a directory: ", "legend-failed-en"},
        {0, taken, "Nelze uložit: Je to adresář: ", "legend-failed-cs"},
        {1, directory.path() + "/file/legend.txt", "Can't save: Not a directory: ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        use_language(c.language);
        ErrorIdentificationDialog dialog;
        std::vector<SeenBox> boxes;
        {
            // Rows with a picture name also save a screenshot of the box.
            ModalWatcher watcher(c.picture ? picture_boxes(c.picture, boxes, QMessageBox::AcceptRole)
                                           : answer_boxes(boxes, QMessageBox::AcceptRole));
            // Calls the write directly, bypassing the file dialog, which would refuse these paths.
            dialog.write_legend(c.path);
        }
        // Each failure shows exactly one box, a critical one in plain text.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(), c.text + c.path);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].format, Qt::PlainText);
    }
    // The failed writes leave the existing files unchanged.
    EXPECT_EQ(contents(taken + "/kept"), "kept");
    EXPECT_EQ(contents(directory.path() + "/file"), "x");
}

TEST_F(AdminDialogs, the_versions_dialog_shows_its_text_read_only_and_closes_with_ok_or_escape) {
    // Enter is expected to accept the dialog and Escape to reject it.
    for (const int key : {int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        VersionsDialog dialog;
        dialog.txt->setPlainText(QStringLiteral("zorek_lyn36: 3.10-unknown\n"));
        EXPECT_TRUE(dialog.txt->isReadOnly());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Versions"));
        // While exec blocks, the watcher sends the key to the modal dialog once it appears.
        ModalWatcher watcher([key](QWidget* modal) {
            QTest::keyClick(modal, Qt::Key(key));
            return true;
        });
        EXPECT_EQ(dialog.exec(), key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted);
    }
}

// A WENO-8257 entry whose type prototype comes from the model table.
struct WenoEntry {
    // Walks the model table up to the entry with a null factory and keeps the last device whose
    // type name matches.
    WenoEntry() {
        for (const UsbModelRow* row = usb_model_table; row->factory; ++row) {
            auto device = row->factory();
            if (std::string(device->type_name()) == "WENO-8257") prototype = std::move(device);
        }
        // entry.type points into prototype, so entry is valid only while this WenoEntry lives.
        entry.type = prototype.get();
        entry.device_type = "WENO-8257";
    }
    std::unique_ptr<GenericDevice> prototype;
    ConfiguredDevice entry;
};

TEST_F(AdminDialogs, parameters_change_only_on_ok) {
    WenoEntry weno;
    ParameterMap& alias = weno.entry.aliases["a"];
    // The alias starts with record 0 only, which gives a known state to compare against.
    alias[0] = {0, 1, "", parameter_has_number};
    const ParameterMap alias_before = alias;
    const ParameterMap defaults_before = weno.prototype->parameter_map();

    // Tries three ways of rejecting; Defaults is clicked first, so the defaults it loads must not
    // leak into the alias or the prototype either.
    for (const char* way : {"cancel", "escape", "close"}) {
        SCOPED_TRACE(way);
        DeviceParametersDialog dialog(nullptr, &weno.entry, "a");
        dialog.btn_defaults->click();
        ModalWatcher watcher([&](QWidget* modal) {
            // In this dialog btn_close cancels it.
            if (std::string(way) == "cancel") static_cast<DeviceParametersDialog*>(modal)->btn_close->click();
            else if (std::string(way) == "escape") QTest::keyClick(modal, Qt::Key_Escape);
            else modal->close();
            return true;
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(weno.entry.aliases.at("a"), alias_before);
        EXPECT_EQ(weno.prototype->parameter_map(), defaults_before);
    }

    // A record the alias lacks shows the type's default and is stored with its number bit.
    ASSERT_EQ(alias.count(75), 0u);
    DeviceParametersDialog dialog(nullptr, &weno.entry, "a");
    ModalWatcher watcher([](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Enter);
        return true;
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << "Enter is OK";
    ASSERT_EQ(weno.entry.aliases.at("a").count(75), 1u);
    const Parameter stored = weno.entry.aliases.at("a").at(75);
    // The stored value is the type's default for record 75, expected here to be 3.
    EXPECT_EQ(stored.num, 3);
    EXPECT_EQ(stored.type, parameter_has_number);
    // Accepting writes only to the alias and leaves the prototype's defaults unchanged.
    EXPECT_EQ(weno.prototype->parameter_map(), defaults_before);
    save_screenshot(dialog, "device-parameters-en");
}

TEST_F(AdminDialogs, an_alias_without_a_map_gets_one_only_from_ok) {
    WenoEntry weno;
    {
        // Opening the dialog for an alias that has no map yet must not create one.
        DeviceParametersDialog dialog(nullptr, &weno.entry, "new");
        ModalWatcher watcher([](QWidget* modal) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return true;
        });
        // Only the alias's absence afterwards is checked, not the value exec returns.
        dialog.exec();
    }
    EXPECT_EQ(weno.entry.aliases.count("new"), 0u);
    DeviceParametersDialog dialog(nullptr, &weno.entry, "new");
    // Clicking OK without running exec is enough to store the new map.
    dialog.btn_ok->click();
    EXPECT_EQ(weno.entry.aliases.count("new"), 1u);
}

} // namespace
