// The entry dialog: language and scope from the per-user document, the
// choice stored without losing anything else of it, failures shown and
// nothing overwritten.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "core/configuration.h"
#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/lyn36_library.h"
#include "devices/buses.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/admin_main.h"
#include "gui/admin/entry_dialog.h"
#include "support/modal_watcher.h"
#include "support/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

// A per-user document with other library parameters and a device.
std::string document_with_language(const std::string& language_record) {
    // The language record is placed before parameter 351 and the device alias, so the saving tests
    // can check that those are kept beside it.
    return "use_local_scope: false\n"
           "library:\n" +
           language_record +
           "  - {param: 351, num: 2.5, alnum: \"kept\", type: 3}\n"
           "devices:\n"
           "  - device_type: WENO-8257\n"
           "    unique_identifier: usb1_0403C250S1\n"
           "    readable_unique_identifier: \"sn:S1\"\n"
           "    serial_number: S1\n"
           "    aliases:\n"
           "      - name: kept alias\n"
           "        parameters:\n"
           "          - {param: 280, num: 4, alnum: \"\", type: 1}\n";
}

// Fixture whose per-user and machine-wide directories lie in a fresh temporary directory.
class EntryDialogTest : public ::testing::Test {
public:
    void SetUp() override {
        setenv("ZOREK_LYN36_USER_DIR", user_directory().c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        // The application object is shared by every test in the process, so its language is reset
        // here; the value checked afterwards is then the one the dialog itself set.
        AdminApplication::instance().language_id = -1;
    }

    std::string user_directory() const { return directory.path() + "/user"; }
    std::string data_file() const { return user_directory() + "/" + configuration_data_file; }
    // The two files the storage keeps for the per-user scope: the data file, whose bytes come from
    // encode_configuration, and a plain copy.
    std::string plain_file() const { return user_directory() + "/" + configuration_plain_file; }

    // Writes through ConfigurationStorage so that the files are in the form the dialog reads.
    void write_per_user(const std::string& text) {
        ConfigurationStorage storage;
        storage.write(per_user_scope, text);
    }
    // Replaces only the data file with raw bytes, bypassing the storage, so that tests can make it
    // unreadable.
    void write_data_file(const std::string& bytes) {
        fs::create_directories(user_directory());
        directory.write("user/" + std::string(configuration_data_file), bytes);
    }
    std::unique_ptr<Configuration> stored() {
        // Static, because the returned Configuration keeps a pointer to the storage and must be
        // able to use it after this call returns; a missing document parses as empty text.
        static ConfigurationStorage storage;
        auto document = std::make_unique<Configuration>(&storage);
        std::istringstream text(storage.read(per_user_scope).value_or(""));
        document->parse(text);
        return document;
    }
    // Every file under the per-user directory with its bytes.
    std::map<std::string, std::string> user_files() const {
        // A snapshot in which directories appear as "<dir>"; comparing two snapshots shows whether
        // any file or directory was created, removed or changed. A missing directory yields an
        // empty map, and the error code keeps exists from throwing.
        std::map<std::string, std::string> files;
        std::error_code ignored;
        if (!fs::exists(user_directory(), ignored)) return files;
        for (const auto& item : fs::recursive_directory_iterator(user_directory())) {
            std::ifstream stream(item.path(), std::ios::binary);
            files[item.path().string()] =
                item.is_directory() ? "<dir>" : std::string(std::istreambuf_iterator<char>(stream), {});
        }
        return files;
    }

    // Presses a button of the dialog, answering the boxes it shows with OK.
    std::vector<SeenBox> press(QPushButton* button) {
        // Boxes are recorded in the order they appear while the click runs; an empty result means
        // the button showed none.
        std::vector<SeenBox> seen;
        ModalWatcher watcher(answer_boxes(seen, QMessageBox::AcceptRole));
        QTest::mouseClick(button, Qt::LeftButton);
        return seen;
    }

    static void save_screenshot(QWidget& widget, const char* name) {
        const fs::path folder = fs::path(ZK_SCREENSHOTS_DIR);
        fs::create_directories(folder);
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / name).string())));
    }

    TemporaryDirectory directory;
};

// With no per-user document the dialog starts in Czech at index 0 with the machine-wide scope, and
// stores that index on the application.
TEST_F(EntryDialogTest, a_first_start_shows_czech_and_the_machine_wide_scope) {
    EntryDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Admin - základní konfigurace"));
    EXPECT_EQ(dialog.language->currentText(), QString::fromUtf8("čeština"));
    EXPECT_EQ(dialog.language->count(), 2);
    EXPECT_EQ(dialog.language->itemText(1), QString::fromUtf8("english"));
    EXPECT_TRUE(dialog.global_config->isChecked());
    EXPECT_FALSE(dialog.local_config->isChecked());
    EXPECT_EQ(dialog.global_config->text(), QString::fromUtf8("Globální konfigurace"));
    EXPECT_EQ(AdminApplication::instance().language_id, 0);
    // Fixed size, no grip, application-modal.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_GE(dialog.language->minimumWidth(), 100);
    save_screenshot(dialog, "entry-cs.png");
}

TEST_F(EntryDialogTest, english_relabels_the_dialog_at_once_and_exit_stores_nothing) {
    EntryDialog dialog;
    dialog.show();
    // Changing the combo box sets the application's language at once, before any save, and every
    // label is checked in English.
    dialog.language->setCurrentIndex(1);
    EXPECT_EQ(AdminApplication::instance().language_id, 1);
    const std::vector<std::pair<QString, QString>> texts = {
        {dialog.windowTitle(), "Admin - basic configuration"}, {dialog.local_config->text(), "Local configuration"},
        {dialog.global_config->text(), "Global configuration"}, {dialog.label->text(), "Language:"},
        {dialog.btn_configure->text(), "Configure"},          {dialog.btn_save->text(), "Save"},
        {dialog.btn_exit->text(), "Exit"},
    };
    for (const auto& [shown, wanted] : texts) EXPECT_EQ(shown, wanted);
    save_screenshot(dialog, "entry-en.png");

    QTest::mouseClick(dialog.btn_exit, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Exit rejects the dialog and creates nothing, not even the per-user directory.
    EXPECT_TRUE(user_files().empty());
    // The language belongs to the shared application, so it is set back to Czech for the tests
    // that follow.
    dialog.language->setCurrentIndex(0); // Czech again for the next case
}

TEST_F(EntryDialogTest, the_close_button_stores_nothing) {
    EntryDialog dialog;
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(user_files().empty());
}

TEST_F(EntryDialogTest, save_stores_scope_and_language_and_keeps_the_rest) {
    struct Case {
        const char* name;
        const char* language_record; // as stored before
        Parameter saved;
    };
    const std::vector<Case> cases = {
        {"no language stored", "", {language_parameter, 1.0, "", 1}},
        // A record holding a text only gets a number; its text stays.
        {"a text only", "  - {param: 350, num: 0, alnum: \"cs\", type: 2}\n", {language_parameter, 1.0, "cs", 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_per_user(document_with_language(c.language_record));
        EntryDialog dialog;
        dialog.show();
        dialog.local_config->setChecked(true);
        dialog.language->setCurrentIndex(1);
        // Save shows no box and leaves the dialog open; only Configure or Exit closes it.
        EXPECT_TRUE(press(dialog.btn_save).empty());
        EXPECT_TRUE(dialog.isVisible());

        const auto document = stored();
        EXPECT_TRUE(document->use_local_scope);
        EXPECT_EQ(document->library.at(language_parameter), c.saved);
        // Parameter 351 and the device's alias parameter must come back unchanged, so the save
        // rewrites the document rather than writing a new one.
        EXPECT_EQ(document->library.at(351), (Parameter{351, 2.5, "kept", 3}));
        ASSERT_EQ(document->devices.size(), 1u);
        EXPECT_EQ(document->devices[0]->aliases.at("kept alias").at(280).num, 4.0);
        dialog.language->setCurrentIndex(0);
    }
}

// End to end: a driver library with its own configuration reads the per-user document and reports
// language 1 as a number with type parameter_has_number.
TEST_F(EntryDialogTest, the_saved_language_reaches_the_driver_library_as_a_number) {
    EntryDialog dialog;
    dialog.language->setCurrentIndex(1);
    EXPECT_TRUE(press(dialog.btn_save).empty());
    // Set back to Czech for the next test, because the language is application-wide.
    dialog.language->setCurrentIndex(0);

    ConfigurationStorage storage;
    Configuration configuration(&storage);
    Lyn36Library library(&configuration, make_buses());
    library.reload_configuration();
    double number = -1;
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    library.get_parameter(0, language_parameter, &number, text, &type);
    EXPECT_EQ(number, 1.0);
    EXPECT_EQ(type, parameter_has_number);
}

// Only a numeric record that names an existing locale selects it. 1 and 1.9 both select english,
// so the fraction does not round up to 2. 7, -1, NaN and 1e300 name no locale and fall back to
// Czech. A text-only record is ignored even when its text is "english", and so is a missing
// record.
TEST_F(EntryDialogTest, only_a_stored_language_a_locale_has_is_selected) {
    struct Case {
        const char* record;
        QString selected;
    };
    const std::vector<Case> cases = {
        {"  - {param: 350, num: 1, alnum: \"\", type: 1}\n", "english"},
        {"  - {param: 350, num: 1.9, alnum: \"\", type: 1}\n", "english"},
        {"  - {param: 350, num: 7, alnum: \"\", type: 1}\n", QString::fromUtf8("čeština")},
        {"  - {param: 350, num: -1, alnum: \"\", type: 1}\n", QString::fromUtf8("čeština")},
        {"  - {param: 350, num: .nan, alnum: \"\", type: 1}\n", QString::fromUtf8("čeština")},
        {"  - {param: 350, num: 1e300, alnum: \"\", type: 1}\n", QString::fromUtf8("čeština")},
        {"  - {param: 350, num: 1, alnum: \"english\", type: 2}\n", QString::fromUtf8("čeština")},
        {"", QString::fromUtf8("čeština")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        write_per_user(document_with_language(c.record));
        EntryDialog dialog;
        EXPECT_EQ(dialog.language->currentText(), c.selected);
        dialog.language->setCurrentIndex(0);
    }
}

// Per-user data files the dialog cannot read whole.
const std::vector<std::pair<const char*, std::function<std::string()>>>& unreadable_files() {
    // Built once and returned by reference; each generator makes the bytes fresh for its case.
    static const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
        {"0 bytes", [] { return std::string(); }},
        {"3 bytes", [] { return std::string("abc"); }},
        {"a flipped byte",
         [] {
             std::string file = encode_configuration(document_with_language(""));
             // Flipping one bit in the middle of an encoded, otherwise valid document gives a file
             // the dialog has to reject.
             file[file.size() / 2] ^= 0x01;
             return file;
         }},
        {"malformed YAML", [] { return encode_configuration("use_local_scope: [true\n"); }},
        {"a missing key", [] { return encode_configuration("use_local_scope: true\nlibrary: []\n"); }},
        {"a scalar document", [] { return encode_configuration("just text\n"); }},
    };
    return cases;
}

TEST_F(EntryDialogTest, an_unreadable_document_is_never_overwritten) {
    for (const auto& [name, bytes] : unreadable_files()) {
        SCOPED_TRACE(name);
        // The document written first selects English. Seeing Czech then shows that the dialog
        // takes no language from what remains of it after the data file is replaced.
        write_per_user(document_with_language("  - {param: 350, num: 1, alnum: \"\", type: 1}\n"));
        write_data_file(bytes());
        const auto before = user_files();
        {
            EntryDialog dialog;
            dialog.show();
            // As without a document.
            EXPECT_EQ(dialog.language->currentText(), QString::fromUtf8("čeština"));
            EXPECT_TRUE(dialog.global_config->isChecked());
            // Save and Configure must each show exactly one critical plain-text box with no title,
            // and each must still leave every file as it was.
            for (QPushButton* button : {dialog.btn_save, dialog.btn_configure}) {
                const std::vector<SeenBox> seen = press(button);
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
                EXPECT_TRUE(seen[0].title.isEmpty());
                EXPECT_EQ(seen[0].format, Qt::PlainText);
                EXPECT_TRUE(seen[0].text.startsWith(QString::fromUtf8("Nelze uložit: ")))
                    << seen[0].text.toStdString();
                // The message names the data file, or shortens its path with an ellipsis.
                EXPECT_TRUE(seen[0].text.contains("zorek_daq.dat") || seen[0].text.contains(QString::fromUtf8("…")))
                    << seen[0].text.toStdString();
            }
            // "Configure" goes on all the same.
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        // The dialog has already been destroyed here, so nothing written on closing could escape
        // this check.
        EXPECT_EQ(user_files(), before);
    }
}

// When the per-user directory or its plain copy cannot be written, Save shows the system's reason
// in English, keeps the dialog open and leaves every file unchanged.
TEST_F(EntryDialogTest, an_unwritable_per_user_directory_changes_nothing) {
    struct Case {
        const char* name;
        std::function<void(EntryDialogTest&)> prepare;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a path through a regular file",
         [](EntryDialogTest& t) {
             t.directory.write("plain", "a file");
             // Creating the per-user directory below a regular file fails with "Not a directory".
             setenv("ZOREK_LYN36_USER_DIR", (t.directory.path() + "/plain/user").c_str(), 1);
         },
         "Not a directory"},
        {"the plain copy is a directory",
         [](EntryDialogTest& t) {
             t.write_per_user(document_with_language(""));
             fs::remove(t.plain_file());
             // With a directory in place of the plain copy, writing that copy fails with "Is a
             // directory".
             fs::create_directory(t.plain_file());
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        const auto before = user_files();
        {
            EntryDialog dialog;
            dialog.show();
            dialog.language->setCurrentIndex(1); // the reason in English
            const std::vector<SeenBox> seen = press(dialog.btn_save);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(seen[0].text.startsWith("Can't save: ")) << seen[0].text.toStdString();
            EXPECT_TRUE(seen[0].text.contains(c.reason)) << seen[0].text.toStdString();
            EXPECT_TRUE(dialog.isVisible());
            dialog.language->setCurrentIndex(0);
        }
        EXPECT_EQ(user_files(), before);
        // The first case moved ZOREK_LYN36_USER_DIR, so SetUp is run again to restore it and the
        // language before the next case.
        SetUp();
    }
}

// The start-up hands the chosen scope to the main window's step.
TEST_F(EntryDialogTest, configure_hands_the_chosen_scope_to_the_main_window) {
    struct Case {
        const char* name;
        bool local;
        bool unreadable;
        int scope;
    };
    const std::vector<Case> cases = {
        {"per-user", true, false, per_user_scope},
        {"machine-wide", false, false, machine_wide_scope},
        {"per-user after a failed save", true, true, per_user_scope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable) write_data_file("abc");
        std::vector<SeenBox> seen;
        // The extra handler drives only the entry dialog, choosing the scope and clicking
        // Configure; for any other modal it returns false, and answer_boxes accepts it as a box.
        ModalWatcher watcher(answer_boxes(seen, QMessageBox::AcceptRole, [&](QWidget* modal) {
            auto* dialog = qobject_cast<EntryDialog*>(modal);
            if (!dialog) return false;
            (c.local ? dialog->local_config : dialog->global_config)->setChecked(true);
            dialog->btn_configure->click();
            return true;
        }));
        int handed = -1;
        const int code = run_with_application([&](int scope) {
            handed = scope;
            return 7;
        });
        EXPECT_EQ(code, 7);
        EXPECT_EQ(handed, c.scope);
        // Only the case with the broken data file shows a box: its failed save.
        EXPECT_EQ(seen.size(), c.unreadable ? 1u : 0u);
        if (!c.unreadable) {
            // The stored scope is checked only where the save could succeed.
            EXPECT_EQ(stored()->use_local_scope, c.local);
        }
        // Removing the per-user directory gives each case a start without a document.
        fs::remove_all(user_directory());
    }
}

// Exit in the entry dialog ends the program with 0; the main-window step is never called and no
// file is written.
TEST_F(EntryDialogTest, leaving_the_entry_dialog_ends_with_0_without_the_main_window) {
    ModalWatcher watcher([](QWidget* modal) {
        auto* dialog = qobject_cast<EntryDialog*>(modal);
        if (!dialog) return false;
        dialog->btn_exit->click();
        return true;
    });
    bool called = false;
    EXPECT_EQ(run_with_application([&](int) {
                  called = true;
                  return 7;
              }),
              0);
    EXPECT_FALSE(called);
    EXPECT_TRUE(user_files().empty());
}

} // namespace
