// The administration program's main window offscreen, on test hardware in
// temporary configuration scopes: the device tree, editing, the buttons'
// enabling, the unsaved-changes question, the actions and their failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "core/configuration_encoding.h"
#include "core/configuration_storage.h"
#include "core/translations.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/admin_main.h"
#include "gui/admin/entry_dialog.h"
#include "gui/admin/main_window.h"
#include "gui/admin/versions_dialog.h"
#include "box_pictures.h"
#include "support/fake_hardware.h"
#include "support/modal_watcher.h"
#include "support/temporary_directory.h"
#include "../support/wait_until.h"

namespace {

// Tests switch languages case by case through this helper; it stores the id on the application and
// activates the matching locale, so later windows build their texts in that language. In these
// cases 1 gives the English texts and 0 the Czech ones.
void use_language(int id) {
    AdminApplication::instance().language_id = id;
    activate_language_by_id(AdminApplication::instance().locales, id);
}

// Reads the whole file as raw bytes, so tests can compare a file before and after an action byte
// for byte. A missing or unreadable file gives an empty string, because the failed stream yields
// no characters.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Test hardware whose scan can fail with something that is not an Error.
class ExplodingHardware : public FakeHardware {
public:
    // The base scan runs before the throw, so the fake's own bookkeeping is already done when the
    // exception leaves the scan.
    void scan() override {
        FakeHardware::scan();
        if (explode) throw std::runtime_error("x");
    }
    // Off by default. A test sets it, checks what the window shows, then clears it and scans
    // again.
    bool explode = false;
};

class MainWindowTest : public ::testing::Test {
public:
    // Each test runs inside its own temporary directory. The per-user and system locations are
    // pointed at its "user" and "system" subdirectories, so deleting "user" later empties the
    // per-user scope. English is set as the starting language.
    void SetUp() override {
        previous = std::filesystem::current_path();
        // Changing the current directory matters to the tester test: a tester written straight
        // into the temporary directory then sits in the current directory, and that test checks it
        // is never started from there.
        std::filesystem::current_path(directory.path());
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
        use_language(1);
    }
    // The window goes first, while the language and the current directory are still as the test
    // left them. The language is then set back to English and the original directory restored.
    void TearDown() override {
        window.reset();
        use_language(1);
        std::filesystem::current_path(previous);
    }

    // A window on the per-user scope, loaded and shown as the program does.
    MainWindow& open_window() {
        // The fake hardware is the window's only devices provider, so every scan the window makes
        // goes to it. The fixture owns the window through the unique_ptr, and a later call
        // replaces any earlier window.
        window = std::make_unique<MainWindow>(nullptr, std::vector<DevicesProvider*>{&hardware});
        window->scope = per_user_scope;
        window->show();
        // The tree is rebuilt only after a successful load. After a failed load the model stays
        // empty, with not even bus rows, which the damaged-scope test relies on.
        if (window->load_configuration()) window->rebuild_tree();
        return *window;
    }
    // Stores what a refresh finds with these serials present, then leaves
    // present as given.
    void configure(const std::vector<std::string>& serials) {
        // Each serial becomes a present device with id "id-" plus the serial. For example, "S1"
        // becomes {"id-S1", "S1"}.
        hardware.present.clear();
        for (const std::string& serial : serials) hardware.present.push_back({"id-" + serial, serial});
        MainWindow& w = open_window();
        // A refresh adds every present device and gives each an alias, and the save writes them to
        // the per-user data file. Because this is a void helper, a failing ASSERT here returns
        // only from the helper.
        w.on_btn_refresh_clicked();
        ASSERT_TRUE(w.save_configuration());
        // The window is dropped so that the next open_window reads the saved file rather than
        // reusing the state held in memory.
        window.reset();
    }
    std::filesystem::path data_file() const {
        // This is the file that tests damage, overwrite behind the window's back, or replace with
        // a directory.
        return *configuration_directory(per_user_scope) / configuration_data_file;
    }
    // The first top-level row. These tests treat it as the bus that holds the fake devices; its
    // text is "EXTRA".
    QStandardItem* bus_row() { return window->tree_model().item(0); }
    QStandardItem* device_row(int i) { return bus_row()->child(i); }
    // Making a row current is what drives the buttons' enabling and what the delete and tester
    // actions act on.
    void select(QStandardItem* item) { window->devices->setCurrentIndex(item->index()); }
    // The devices and aliases a fresh window shows from the stored scope.
    std::vector<std::string> stored_rows() {
        // A second window is built but never shown. It only loads the stored scope, so the rows it
        // lists are the file's content, independent of whatever the test window holds in memory.
        MainWindow stored(nullptr, {&hardware});
        stored.scope = per_user_scope;
        std::vector<std::string> rows;
        // A failed load returns a marker row, so comparing the result against an expected list
        // fails and shows why.
        if (!stored.load_configuration()) return {"<unreadable>"};
        for (const auto& entry : stored.lyn36().device_entries()) {
            rows.push_back(entry->readable_unique_identifier);
            // Aliases are indented by two spaces under their device, giving lists such as
            // {"fake:0", "  FAKE_0"}.
            for (const auto& [alias, parameters] : entry->aliases) rows.push_back("  " + alias);
        }
        return rows;
    }
    std::vector<std::string> shown_rows();
    void edit_three_ways();

    // Members are destroyed in reverse order. The window goes first, then the hardware it points
    // to, and the temporary directory last, so the window never outlives its devices provider or
    // its files.
    TemporaryDirectory directory;
    std::filesystem::path previous;
    ExplodingHardware hardware;
    std::unique_ptr<MainWindow> window;
};

// Chooses path in a file dialog and records the boxes; the dialog may take a
// tick to follow a path, so the watcher accepts until it is gone.
ModalWatcher::Action choose_file(const std::string& path, std::vector<SeenBox>& boxes, QString& title) {
    // On a message box this behaves like answer_boxes, accepting and recording it. On a file
    // dialog it records the dialog's title and hands the path to the dialog; any other modal is
    // left unhandled.
    return answer_boxes(boxes, QMessageBox::AcceptRole, [path, &title](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files) return false;
        title = files->windowTitle();
        return choose_in_file_dialog(files, path);
    });
}

TEST_F(MainWindowTest, the_tree_shows_buses_devices_with_states_and_aliases_in_byte_order) {
    // Two devices are stored first. Only S1 is present when the window opens again, so the tree
    // shows one device in each state.
    configure({"S1", "S2"});
    {
        MainWindow& w = open_window();
        ConfiguredDevice& first = *w.lyn36().device_entries().at(0);
        // FAKE_0 is renamed to "b", and "B" and "_a" are added. In byte order 'B' (0x42) comes
        // before '_' (0x5F), which comes before 'b' (0x62), so the tree must list B, _a, b.
        ASSERT_TRUE(w.lyn36().rename_alias(first, "FAKE_0", "b"));
        first.add_alias("B");
        first.add_alias("_a");
        ASSERT_TRUE(w.save_configuration());
        window.reset();
    }
    hardware.present = {{"id-S1", "S1"}}; // S2 is absent now
    // Opening the window must scan exactly once; the count is taken before open_window so the
    // difference can be checked.
    const int scans_before = hardware.scans;
    MainWindow& w = open_window();
    EXPECT_EQ(hardware.scans, scans_before + 1) << "one scan per rebuild";
    QStandardItemModel& model = w.tree_model();
    ASSERT_GE(model.rowCount(), 1);
    EXPECT_EQ(bus_row()->text(), QStringLiteral("EXTRA"));
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(model.item(row)->data(item_kind_role).toInt(), bus_item);
        EXPECT_FALSE(model.item(row)->isEditable());
    }
    EXPECT_FALSE(bus_row()->icon().isNull());
    const auto& entries = w.lyn36().device_entries();
    struct Row {
        const char* text;
        int state;
        std::vector<const char*> aliases;
    };
    // The present S1 has state 1 and the absent S2 has state 0. S2 keeps its original alias
    // FAKE_1.
    const std::vector<Row> expected{{"FAKE (fake:S1)", 1, {"B", "_a", "b"}}, {"FAKE (fake:S2)", 0, {"FAKE_1"}}};
    ASSERT_EQ(bus_row()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QStandardItem* device = device_row(i);
        EXPECT_EQ(device->text().toStdString(), expected[i].text);
        EXPECT_EQ(device->data(item_kind_role).toInt(), device_item);
        // The value role holds a pointer to the same entry object the library holds, not to a
        // copy, and entry_of_item resolves a row to that same pointer.
        EXPECT_EQ(device->data(item_value_role).value<ConfiguredDevice*>(), entries.at(i).get());
        EXPECT_EQ(w.entry_of_item(device), entries.at(i).get());
        EXPECT_EQ(device->data(item_state_role).toInt(), expected[i].state);
        EXPECT_FALSE(device->icon().isNull());
        EXPECT_FALSE(device->isEditable());
        ASSERT_EQ(device->rowCount(), static_cast<int>(expected[i].aliases.size()));
        for (int a = 0; a < device->rowCount(); ++a) {
            QStandardItem* alias = device->child(a);
            EXPECT_EQ(alias->text().toStdString(), expected[i].aliases[a]);
            EXPECT_EQ(alias->data(item_kind_role).toInt(), alias_item);
            EXPECT_EQ(w.alias_name_of_item(alias), expected[i].aliases[a]);
            EXPECT_TRUE(alias->isEditable());
            EXPECT_EQ(w.entry_of_item(alias), nullptr) << "an alias row carries no entry";
        }
    }
    // The first device row is expanded after the rebuild. The window has not been edited, so it
    // must not report unsaved changes.
    EXPECT_TRUE(w.devices->isExpanded(device_row(0)->index()));
    EXPECT_FALSE(w.modified);
}

TEST_F(MainWindowTest, an_empty_scope_shows_only_the_bus_rows_and_a_damaged_one_an_error_and_no_rows) {
    MainWindow& w = open_window();
    ASSERT_GE(w.tree_model().rowCount(), 1);
    // An empty scope still produces the bus rows, but none of them has any device under it.
    for (int row = 0; row < w.tree_model().rowCount(); ++row) EXPECT_EQ(w.tree_model().item(row)->rowCount(), 0);
    window.reset();

    std::filesystem::create_directories(data_file().parent_path());
    // The data file now holds bytes that cannot be loaded as a configuration.
    std::ofstream(data_file(), std::ios::binary) << "damaged";
    std::vector<SeenBox> boxes;
    // The watcher is installed before the window opens, because the error box appears during the
    // load inside open_window.
    ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole));
    MainWindow& damaged = open_window();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error: "))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    // The failed load skipped rebuild_tree, so not even the bus rows appear.
    EXPECT_EQ(damaged.tree_model().rowCount(), 0);
}

TEST_F(MainWindowTest, refresh_adds_found_devices_and_sets_modified_even_when_nothing_is_new) {
    MainWindow& w = open_window();
    // Two devices appear in a scope that stores none. The refresh gives them the aliases FAKE_0
    // and FAKE_1 in order.
    hardware.present = {{"id-0", "0"}, {"id-1", "1"}};
    w.on_btn_refresh_clicked();
    ASSERT_EQ(bus_row()->rowCount(), 2);
    EXPECT_EQ(device_row(0)->child(0)->text(), QStringLiteral("FAKE_0"));
    EXPECT_EQ(device_row(1)->child(0)->text(), QStringLiteral("FAKE_1"));
    EXPECT_TRUE(w.modified);
    w.on_btn_save_clicked();
    EXPECT_FALSE(w.modified);
    // The second refresh finds the same two devices and adds nothing, yet it still sets the flag.
    // The row count stays 2.
    w.on_btn_refresh_clicked();
    EXPECT_EQ(bus_row()->rowCount(), 2);
    EXPECT_TRUE(w.modified);
}

TEST_F(MainWindowTest, the_three_deletes_ask_and_change_nothing_on_no_and_reach_the_saved_file_on_yes) {
    // Each case starts from three stored devices, fake:0 to fake:2, each with its own alias.
    configure({"0", "1", "2"});
    struct Case {
        const char* name;
        void (MainWindow::*slot)();
        std::function<QStandardItem*(MainWindowTest&)> target;
        const char* question;
        std::vector<std::string> after_yes;
    };
    // Deleting device 1 keeps the others' aliases FAKE_0 and FAKE_2 unchanged. Deleting its alias
    // leaves fake:1 with no aliases. Deleting all devices leaves nothing.
    const std::vector<Case> cases{
        {"device", &MainWindow::on_btn_delete_device_clicked, [](MainWindowTest& t) { return t.device_row(1); },
         "Delete selected device?", {"fake:0", "  FAKE_0", "fake:2", "  FAKE_2"}},
        {"alias", &MainWindow::on_btn_delete_alias_clicked,
         [](MainWindowTest& t) { return t.device_row(1)->child(0); }, "Delete selected alias?",
         {"fake:0", "  FAKE_0", "fake:1", "fake:2", "  FAKE_2"}},
        {"all", &MainWindow::on_btn_delete_all_devices_clicked, [](MainWindowTest& t) { return t.device_row(0); },
         "Delete all devices?", {}},
    };
    const std::vector<std::string> all{"fake:0", "  FAKE_0", "fake:1", "  FAKE_1", "fake:2", "  FAKE_2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow& w = open_window();
        // No is answered first and changes nothing, so the same target row is still there for the
        // Yes that follows on the same window.
        for (const auto role : {QMessageBox::NoRole, QMessageBox::YesRole}) {
            select(c.target(*this));
            std::vector<SeenBox> boxes;
            {
                ModalWatcher watcher(answer_boxes(boxes, role));
                (w.*c.slot)();
            }
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.toStdString(), c.question);
            EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
            // Only the Yes answer may set the flag, and each answer must raise exactly one
            // question box.
            EXPECT_EQ(w.modified, role == QMessageBox::YesRole);
        }
        // The save writes the result, and stored_rows reads it back from a fresh window.
        w.on_btn_save_clicked();
        EXPECT_EQ(stored_rows(), c.after_yes);
        window.reset();
        // The per-user scope is wiped and rebuilt with three devices, so every case starts from
        // the same stored file; the following assertion guards that.
        std::filesystem::remove_all(directory.path() + "/user");
        configure({"0", "1", "2"});
        ASSERT_EQ(stored_rows(), all);
    }
}

TEST_F(MainWindowTest, enter_edits_an_alias_row_and_never_a_device_or_bus_row) {
    configure({"0"});
    MainWindow& w = open_window();
    struct Case {
        QStandardItem* item;
        bool edits;
    };
    // Bus and device rows must not open an editor on Return; an alias row must.
    for (const Case& c : std::vector<Case>{{bus_row(), false}, {device_row(0), false}, {device_row(0)->child(0), true}}) {
        select(c.item);
        QTest::keyClick(w.devices, Qt::Key_Return);
        // An open editor shows up as an index widget on the row. The delegate's editing flag must
        // agree with it.
        EXPECT_EQ(w.devices->indexWidget(c.item->index()) != nullptr, c.edits) << c.item->text().toStdString();
        EXPECT_EQ(w.item_delegate().editing, c.edits);
        // Escape closes any editor that opened, so the next case starts with no editor.
        if (QWidget* editor = w.devices->indexWidget(c.item->index())) QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_FALSE(w.item_delegate().editing) << "the closed editor clears the flag";
    }
}

TEST_F(MainWindowTest, typing_a_name_and_return_renames_once_whichever_way_the_edit_started) {
    configure({"0"});
    // The edit starts either through the window's key handling (Return) or directly through the
    // view. Both must lead to exactly one rename.
    for (const bool by_enter : {false, true}) {
        SCOPED_TRACE(by_enter ? "started by Enter" : "started by the view");
        MainWindow& w = open_window();
        QStandardItem* alias = device_row(0)->child(0);
        select(alias);
        if (by_enter) {
            QTest::keyClick(w.devices, Qt::Key_Return);
        } else {
            // As a double click or the edit key starts it: not through the window's filter.
            w.devices->edit(alias->index());
        }
        auto* editor = qobject_cast<QLineEdit*>(w.devices->indexWidget(alias->index()));
        ASSERT_NE(editor, nullptr);
        // The old name is selected so that the typed text replaces it instead of being appended.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("typed"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Events are processed so that the editor's commit and close have completed before the
        // checks.
        QCoreApplication::processEvents();
        // The view's "edit: editing failed" fails the test through the message handler.
        EXPECT_EQ(device_row(0)->child(0)->text(), QStringLiteral("typed"));
        EXPECT_EQ(w.devices->indexWidget(device_row(0)->child(0)->index()), nullptr) << "the editor is closed";
        EXPECT_FALSE(w.item_delegate().editing);
        // The library holds the new name too, not only the tree.
        EXPECT_TRUE(w.lyn36().device_entries().at(0)->aliases.count("typed"));
        // The rename set the flag; it is cleared before the window is dropped for the next
        // iteration.
        w.modified = false;
        window.reset();
    }
}

TEST_F(MainWindowTest, the_alias_editor_takes_letters_digits_underscore_and_inner_dashes_only) {
    configure({"0"});
    MainWindow& w = open_window();
    QStandardItem* alias = device_row(0)->child(0);
    QStyleOptionViewItem option;
    // The editor is built straight from the delegate, without any view editing. The unique_ptr
    // owns it and deletes it at the end of the test.
    std::unique_ptr<QWidget> editor(w.item_delegate().createEditor(w.devices->viewport(), option, alias->index()));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(line, nullptr);
    struct Row {
        const char* text;
        QValidator::State state;
    };
    // Letters, digits, underscore and dash pass. Only a leading dash is refused: "-a" is Invalid
    // while "_x-1" and "Z9-" are Acceptable. Empty text is Intermediate, a space or "%" is
    // refused, and so is a non-ASCII letter.
    for (const Row& row : std::vector<Row>{{"a", QValidator::Acceptable},
                                           {"_x-1", QValidator::Acceptable},
                                           {"Z9-", QValidator::Acceptable},
                                           {"", QValidator::Intermediate},
                                           {"-a", QValidator::Invalid},
                                           {"a b", QValidator::Invalid},
                                           {"a%s", QValidator::Invalid},
                                           {"č", QValidator::Invalid}}) {
        QString text = QString::fromUtf8(row.text);
        // validate takes the cursor position by reference; zero is enough for these checks.
        int position = 0;
        EXPECT_EQ(line->validator()->validate(text, position), row.state) << row.text;
    }
}

TEST_F(MainWindowTest, renames_valid_duplicate_and_empty_always_set_modified) {
    configure({"0", "1"});
    struct Case {
        const char* typed;
        const char* shown;
        bool box;
    };
    // "renamed" is accepted. "FAKE_1" belongs to the other device, so it is refused with a warning
    // and FAKE_0 stays. Empty text reverts FAKE_0 without a box. The flag is set in all three
    // cases.
    for (const Case& c : std::vector<Case>{{"renamed", "renamed", false}, {"FAKE_1", "FAKE_0", true}, {"", "FAKE_0", false}}) {
        SCOPED_TRACE(c.typed);
        MainWindow& w = open_window();
        std::vector<SeenBox> boxes;
        ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole));
        QStandardItem* alias = device_row(0)->child(0);
        // Setting the item's text directly bypasses the editor's validator, so the window's own
        // rename handling decides what stays.
        alias->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(alias->text().toStdString(), c.shown);
        EXPECT_EQ(w.alias_name_of_item(alias), c.shown);
        // Exactly one alias of that name is held by the library, whichever way the rename went.
        EXPECT_EQ(w.lyn36().device_entries().at(0)->aliases.count(c.shown), 1u);
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("This alias already exists."));
            EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        }
        EXPECT_TRUE(w.modified);
        window.reset();
    }
}

TEST_F(MainWindowTest, an_alias_the_library_would_not_list_is_refused_and_the_longest_one_stays) {
    configure({"0"});
    // 99 bytes is the longest alias that is accepted; the refusals below must leave this name in
    // place.
    const std::string longest(99, 'L');
    {
        MainWindow& w = open_window();
        std::vector<SeenBox> boxes;
        ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole));
        QStandardItem* alias = device_row(0)->child(0);
        select(alias);
        QTest::keyClick(w.devices, Qt::Key_Return);
        auto* editor = qobject_cast<QLineEdit*>(w.devices->indexWidget(alias->index()));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        // 120 characters are typed, but the editor takes only the first 99.
        QTest::keyClicks(editor, QString(120, QLatin1Char('L')));
        EXPECT_EQ(editor->text().size(), 99) << "the editor stops at the longest name";
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(device_row(0)->child(0)->text().toStdString(), longest);
        // The save clears the flag, so the refresh asks no question. The refresh then lists the
        // alias again and sets the flag, which is cleared before the window is dropped.
        w.btn_save->click();
        EXPECT_FALSE(w.modified);
        w.btn_refresh->click();
        ASSERT_EQ(device_row(0)->rowCount(), 1);
        EXPECT_EQ(device_row(0)->child(0)->text().toStdString(), longest) << "still listed after a refresh";
        EXPECT_TRUE(boxes.empty());
        w.modified = false;
        window.reset();
    }
    struct Case {
        int language;
        std::string typed;
        QString message;
    };
    // 100 bytes is one over the 99-byte limit, and a tab is a control character. Each refusal is
    // checked in English (1) and in Czech (0).
    const std::vector<Case> cases{
        {1, std::string(100, 'M'), QStringLiteral("An alias can hold at most 99 bytes.")},
        {0, std::string(100, 'M'), QString::fromUtf8("Alias může mít nejvýše 99 bajtů.")},
        {1, "a\tb", QStringLiteral("An alias cannot hold control characters.")},
        {0, "a\tb", QString::fromUtf8("Alias nesmí obsahovat řídicí znaky.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        use_language(c.language);
        MainWindow& w = open_window();
        std::vector<SeenBox> boxes;
        {
            // The picture name tells the cases apart by the typed text's length: 100 characters
            // gives "long" and "a\tb" gives "control". The language id gives "cs" or "en".
            const std::string picture = std::string("alias-refused-") + (c.typed.size() > 3 ? "long-" : "control-") +
                                        (c.language == 0 ? "cs" : "en");
            ModalWatcher watcher(picture_boxes(picture, boxes, QMessageBox::AcceptRole));
            // setText bypasses the editor's validator and maximum length, so the refusal must come
            // from the window's own check of the library's limits.
            device_row(0)->child(0)->setText(QString::fromStdString(c.typed));
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        // After the refusal both the tree and the library still hold the 99-byte name.
        EXPECT_EQ(device_row(0)->child(0)->text().toStdString(), longest) << "the old name stays";
        EXPECT_EQ(w.lyn36().device_entries().at(0)->aliases.count(longest), 1u);
        w.modified = false;
        window.reset();
    }
}

TEST_F(MainWindowTest, add_alias_makes_the_new_row_current_and_in_edit) {
    configure({"0"});
    MainWindow& w = open_window();
    // With an alias row current, the new alias goes to that alias's device.
    select(device_row(0)->child(0)); // on an alias: the alias's device gets it
    ASSERT_TRUE(w.btn_add_alias->isEnabled());
    w.btn_add_alias->click();
    QStandardItem* current = w.tree_model().itemFromIndex(w.devices->currentIndex());
    ASSERT_NE(current, nullptr);
    // The lone FAKE_0 is followed by FAKE_1. In edit_three_ways, with two devices stored, the new
    // alias is FAKE_2.
    EXPECT_EQ(current->text(), QStringLiteral("FAKE_1"));
    EXPECT_EQ(current->parent(), device_row(0));
    EXPECT_NE(w.devices->indexWidget(current->index()), nullptr) << "the editor is open";
    EXPECT_TRUE(w.modified);
}

TEST_F(MainWindowTest, the_buttons_follow_the_current_row_kind_and_device_state) {
    // "on" stays present and "off" is absent, which gives a device and alias row in state 1 and in
    // state 0.
    configure({"on", "off"});
    hardware.present = {{"id-on", "on"}};
    MainWindow& w = open_window();
    struct Row {
        const char* name;
        std::function<QStandardItem*(MainWindowTest&)> item;
        // delete device, add alias, delete alias, configure alias, information, tester
        std::array<bool, 6> enabled;
    };
    // Device rows enable delete device and add alias, and information only when the device is
    // present. Alias rows enable add, delete and configure alias always, and information and
    // tester only when the device is present. With no current row or with the bus row current, all
    // six are off.
    const std::vector<Row> rows{
        {"none", [](MainWindowTest&) { return nullptr; }, {false, false, false, false, false, false}},
        {"bus", [](MainWindowTest& t) { return t.bus_row(); }, {false, false, false, false, false, false}},
        {"device, state 1", [](MainWindowTest& t) { return t.device_row(0); }, {true, true, false, false, true, false}},
        {"alias, state 1", [](MainWindowTest& t) { return t.device_row(0)->child(0); },
         {false, true, true, true, true, true}},
        {"device, state 0", [](MainWindowTest& t) { return t.device_row(1); }, {true, true, false, false, false, false}},
        {"alias, state 0", [](MainWindowTest& t) { return t.device_row(1)->child(0); },
         {false, true, true, true, false, false}},
    };
    for (const Row& row : rows) {
        QStandardItem* item = row.item(*this);
        // A null item clears the current index, which covers the case where no row is current.
        w.devices->setCurrentIndex(item ? item->index() : QModelIndex());
        const std::array<bool, 6> actual{w.btn_delete_device->isEnabled(), w.btn_add_alias->isEnabled(),
                                         w.btn_delete_alias->isEnabled(),  w.btn_configure_alias->isEnabled(),
                                         w.btn_dev_info->isEnabled(),      w.btn_tester->isEnabled()};
        EXPECT_EQ(actual, row.enabled) << row.name;
        // These eight buttons stay enabled whatever is current.
        for (QPushButton* always : {w.btn_refresh, w.btn_delete_all_devices, w.btn_save, w.btn_import, w.btn_export,
                                    w.btn_error_identification, w.btn_drivers_info, w.btn_exit})
            EXPECT_TRUE(always->isEnabled()) << row.name;
    }
}

// The tester stand-in records its arguments into a file beside it.
std::string write_tester(const std::string& directory_path) {
    // The script prints each argument on its own line into a temporary file and then renames it.
    // The record therefore appears only when it is complete, and the path returned is that record.
    std::filesystem::create_directories(directory_path);
    const std::string path = directory_path + "/tester";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                           "mv \"$0.args.tmp\" \"$0.args\"\n";
    // The owner gets all rights, including execute, so the window can start the script.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path + ".args";
}

// What the stand-in recorded, waiting for it to run (bounded).
std::string wait_for(const std::string& path) {
    // wait_until stops waiting after a bound and names the awaited thing, so a tester that never
    // runs fails the test instead of hanging it.
    wait_until([&] { return std::filesystem::exists(path); }, "the stand-in's record");
    return contents(path);
}

TEST_F(MainWindowTest, the_closing_and_tester_question_over_every_answer) {
    struct Answer {
        const char* name;
        QMessageBox::ButtonRole role;
        bool save_fails;
        bool goes_on;
        bool written;
    };
    // Cancel neither closes the window nor starts the tester, and writes nothing. Save goes on and
    // writes. A failing save stops. Don't save goes on without writing.
    const std::vector<Answer> answers{
        {"cancel", QMessageBox::RejectRole, false, false, false},
        {"save", QMessageBox::AcceptRole, false, true, true},
        {"save fails", QMessageBox::AcceptRole, true, false, false},
        {"don't save", QMessageBox::DestructiveRole, false, true, false},
    };
    for (const bool tester : {false, true}) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(tester ? "tester, " : "close, ") + answer.name);
            // Every answer starts from a fresh stored scope holding fake:0 with the alias FAKE_0.
            configure({"0"});
            MainWindow& w = open_window();
            const std::string args = write_tester(directory.path() + "/programs");
            w.program_directory = QString::fromStdString(directory.path() + "/programs");
            select(device_row(0)->child(0));
            // "-a" gets in through setText although the editor would refuse a leading dash. The
            // tester must later receive it as one literal argument, recorded as "-a\n".
            device_row(0)->child(0)->setText(QStringLiteral("-a"));
            ASSERT_TRUE(w.modified);
            // Damaged bytes make the save fail. The bytes are read after the damage, so
            // "unchanged" below means still damaged.
            if (answer.save_fails) std::ofstream(data_file(), std::ios::binary) << "damaged";
            const std::string stored_before = contents(data_file());
            std::vector<SeenBox> boxes;
            bool closed = false;
            {
                ModalWatcher watcher(answer_boxes(boxes, answer.role));
                // The tester path and the close path both raise the same unsaved-changes question
                // first. close() returns whether the window actually closed.
                if (tester) w.btn_tester->click();
                else closed = w.close();
            }
            ASSERT_GE(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QStringLiteral("Configuration was modified."));
            EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
            // The damaged file is one changed since the load: asked about (overwrite), then the failure.
            EXPECT_EQ(boxes.size(), answer.save_fails ? 3u : 1u) << "a failed save shows its error";
            if (tester) {
                // Answering the question before starting the tester never closes the window.
                EXPECT_TRUE(w.isVisible());
                if (answer.goes_on) {
                    EXPECT_EQ(wait_for(args), "-a\n");
                } else {
                    EXPECT_FALSE(std::filesystem::exists(args));
                }
            } else {
                EXPECT_EQ(closed, answer.goes_on);
                EXPECT_EQ(w.isVisible(), !answer.goes_on);
            }
            EXPECT_TRUE(w.modified) << "the question's save leaves the flag";
            if (answer.written) {
                // A successful save stored the renamed alias.
                EXPECT_EQ(stored_rows(), (std::vector<std::string>{"fake:0", "  -a"}));
            } else {
                EXPECT_EQ(contents(data_file()), stored_before);
            }
            w.modified = false;
            window.reset();
            // Both the scope and the programs directory are removed, so the next answer's tester
            // record cannot come from an earlier run.
            std::filesystem::remove_all(directory.path() + "/user");
            std::filesystem::remove_all(directory.path() + "/programs");
        }
    }
}

TEST_F(MainWindowTest, the_tester_starts_from_the_program_directory_only_and_a_failed_start_is_shown) {
    configure({"0"});
    MainWindow& w = open_window();
    select(device_row(0)->child(0));
    // The program directory exists only as a path with no tester in it, so the start must fail.
    w.program_directory = QString::fromStdString(directory.path() + "/empty");
    // A tester in the current directory is never taken.
    const std::string stray = write_tester(directory.path());
    // click_answering clicks the button and returns the boxes it answered.
    const std::vector<SeenBox> boxes = click_answering(w.btn_tester);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    // The error names the full path under the program directory, showing that this is the only
    // place the tester is looked for.
    EXPECT_EQ(boxes[0].text.toStdString(),
              "Error: The program " + directory.path() + "/empty/tester could not be started.");
    EXPECT_FALSE(std::filesystem::exists(stray));

    // Once a tester exists in the program directory, it is started with the current alias as its
    // only argument.
    const std::string args = write_tester(directory.path() + "/programs");
    w.program_directory = QString::fromStdString(directory.path() + "/programs");
    w.btn_tester->click();
    EXPECT_EQ(wait_for(args), "FAKE_0\n");

    // An imported name with a blank and a conversion is one argument, taken literally.
    std::filesystem::remove(args);
    // setText again bypasses the validator. The name holds a blank and a "%s" and must reach the
    // tester unsplit and unformatted.
    device_row(0)->child(0)->setText(QStringLiteral("a b%s"));
    // Clearing the flag keeps the tester click from first raising the unsaved-changes question.
    w.modified = false;
    // The renamed row is made current again, so the tester takes the new name.
    select(device_row(0)->child(0));
    w.btn_tester->click();
    EXPECT_EQ(wait_for(args), "a b%s\n");
}

TEST_F(MainWindowTest, device_information_without_text_warns_and_leaves_the_device_closed) {
    configure({"0"});
    MainWindow& w = open_window();
    select(device_row(0));
    const std::vector<SeenBox> boxes = click_answering(w.btn_dev_info);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Device type does not provide information."));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // The warning is plain text, so it is not read as rich text.
    EXPECT_EQ(boxes[0].format, Qt::PlainText);
    // The device instance exists, but asking for information left it unopened, and no edit was
    // recorded.
    ASSERT_TRUE(w.lyn36().device_entries().at(0)->instance);
    EXPECT_FALSE(w.lyn36().device_entries().at(0)->instance->opened);
    EXPECT_FALSE(w.modified);
}

TEST_F(MainWindowTest, export_writes_the_suffixed_file_and_import_shows_it_in_an_empty_scope) {
    configure({"0", "1"});
    const std::string exported = directory.path() + "/x";
    {
        MainWindow& w = open_window();
        std::vector<SeenBox> boxes;
        QString title;
        {
            ModalWatcher watcher(choose_file(exported, boxes, title));
            // Export writes the window's configuration to a chosen file. The name typed, "x", is
            // written as "x.admincfg", and the bare "x" does not exist afterwards.
            w.btn_export->click();
        }
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(title, QStringLiteral("Save file"));
        EXPECT_TRUE(std::filesystem::exists(exported + ".admincfg"));
        EXPECT_FALSE(std::filesystem::exists(exported));
        EXPECT_FALSE(w.modified);
        window.reset();
    }
    // The per-user scope is wiped, so the new window opens empty and the import must supply both
    // devices.
    std::filesystem::remove_all(directory.path() + "/user");
    MainWindow& w = open_window();
    ASSERT_EQ(bus_row()->rowCount(), 0);
    std::vector<SeenBox> boxes;
    QString title;
    {
        ModalWatcher watcher(choose_file(exported + ".admincfg", boxes, title));
        w.btn_import->click();
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(title, QStringLiteral("Open file"));
    ASSERT_EQ(bus_row()->rowCount(), 2);
    EXPECT_EQ(device_row(0)->text(), QStringLiteral("FAKE (fake:0)"));
    EXPECT_EQ(device_row(1)->child(0)->text(), QStringLiteral("FAKE_1"));
    EXPECT_TRUE(w.modified) << "an import is an edit the scope lacks";
    // The import changes only the window's state; the scope's data file appears only on Save.
    EXPECT_FALSE(std::filesystem::exists(data_file())) << "nothing reaches the scope before Save";
}

TEST_F(MainWindowTest, a_damaged_import_changes_nothing) {
    configure({"0"});
    MainWindow& w = open_window();
    // The flag is set beforehand, so the check can show that a failed import keeps it as it was.
    w.modified = true;
    const std::string damaged = directory.write("damaged.admincfg", "not a configuration");
    ConfiguredDevice* before = w.lyn36().device_entries().at(0).get();
    std::vector<SeenBox> boxes;
    QString title;
    {
        ModalWatcher watcher(choose_file(damaged, boxes, title));
        w.btn_import->click();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error: "))) << boxes[0].text.toStdString();
    // The error either names the chosen path or contains an ellipsis, which the check accepts in
    // its place.
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(damaged)) || boxes[0].text.contains(QStringLiteral("…")));
    ASSERT_EQ(w.lyn36().device_entries().size(), 1u);
    // The entry held before is still the one held, so the failed import replaced nothing, and the
    // device row still points at it.
    EXPECT_EQ(w.lyn36().device_entries().at(0).get(), before);
    EXPECT_EQ(w.entry_of_item(device_row(0)), before);
    EXPECT_TRUE(w.modified);
}

TEST_F(MainWindowTest, an_unusable_import_or_export_path_shows_the_error_and_changes_nothing) {
    configure({"0"});
    // A regular file named "file" means that "file/x" runs through a file, so exporting there
    // cannot succeed.
    std::ofstream(directory.path() + "/file") << "x";
    // The content is encoded like a configuration but its text is cut off, so it cannot be parsed.
    const std::string malformed = directory.write("malformed.admincfg", encode_configuration("devices: [\n"));
    // A valid copy of the stored data, which the watcher deletes between the file dialog and the
    // read.
    const std::string vanishing = directory.write("vanishing.admincfg", contents(data_file()));
    struct Row {
        const char* name;
        bool import;
        std::string path;      // typed into the file dialog
        std::string reported;  // the path the error names
    };
    // For exports the reported path carries the added ".admincfg" suffix, because that is the file
    // the window tries to write.
    for (const Row& row : std::vector<Row>{
             {"malformed", true, malformed, malformed},
             {"gone once chosen", true, vanishing, vanishing},
             {"through a file", false, directory.path() + "/file/x", directory.path() + "/file/x.admincfg"},
             {"missing directory", false, directory.path() + "/missing/x", directory.path() + "/missing/x.admincfg"}}) {
        SCOPED_TRACE(row.name);
        MainWindow& w = open_window();
        // Each path is tried with the flag clear and then set; the failure must leave it exactly
        // as it was in both rounds.
        for (const bool modified : {false, true}) {
            w.modified = modified;
            ConfiguredDevice* before = w.lyn36().device_entries().at(0).get();
            std::vector<SeenBox> boxes;
            QString title;
            {
                ModalWatcher::Action choose = choose_file(row.path, boxes, title);
                // The wrapper copies the file-choosing action and runs it first. It removes the
                // vanishing file only once the file dialog has been handled.
                ModalWatcher watcher([&, choose](QWidget* modal) {
                    const bool handled = choose(modal);
                    // The file goes between the dialog and the read.
                    if (qobject_cast<QFileDialog*>(modal) && row.path == vanishing) std::filesystem::remove(vanishing);
                    return handled;
                });
                (row.import ? w.btn_import : w.btn_export)->click();
            }
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error: "))) << boxes[0].text.toStdString();
            EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(row.reported)) ||
                        boxes[0].text.contains(QStringLiteral("…")))
                << boxes[0].text.toStdString();
            EXPECT_EQ(w.modified, modified);
            ASSERT_EQ(w.lyn36().device_entries().size(), 1u);
            EXPECT_EQ(w.lyn36().device_entries().at(0).get(), before);
            EXPECT_EQ(w.entry_of_item(device_row(0)), before);
            if (!row.import) {
                // A failed export creates no file at the reported path.
                EXPECT_FALSE(std::filesystem::exists(row.reported));
            }
            // The vanishing file is written again, so the second round has a file to choose and
            // lose.
            if (row.path == vanishing) std::ofstream(vanishing) << contents(data_file());
        }
        window.reset();
    }
    // The export never created the missing directory and never wrote into the plain file.
    EXPECT_FALSE(std::filesystem::exists(directory.path() + "/missing"));
    EXPECT_EQ(contents(directory.path() + "/file"), "x");
}

TEST_F(MainWindowTest, a_save_that_fails_while_writing_shows_the_reason_and_keeps_modified) {
    configure({"0"});
    MainWindow& w = open_window();
    device_row(0)->child(0)->setText(QStringLiteral("renamed"));
    ASSERT_TRUE(w.modified);
    const std::string before = contents(data_file());
    // The sorted file names of the data file's directory, used to show that the failed save leaves
    // no extra file behind.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data_file().parent_path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> files_before = listing();
    std::vector<SeenBox> boxes;
    {
        // The write fails midway, as on a full disk: a file size limit.
        const auto old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Files may now grow to only 16 bytes, while the hard limit is kept so that the old soft
        // limit can be restored afterwards.
        const rlimit small{16, old_limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        {
            ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole));
            w.btn_save->click();
        }
        // The limit and the handler are restored right after the click, before any assertion can
        // return.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error: "))) << boxes[0].text.toStdString();
    // "File too large" is the system's text for EFBIG, so the message carries the actual reason
    // for the failure.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("File too large"))) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(w.modified);
    // Neither the stored bytes nor the directory listing changed.
    EXPECT_EQ(contents(data_file()), before);
    EXPECT_EQ(listing(), files_before) << "no temporary file left";
    // The next save goes through.
    w.btn_save->click();
    EXPECT_FALSE(w.modified);
    EXPECT_EQ(stored_rows(), (std::vector<std::string>{"fake:0", "  renamed"}));
}

// Another program saves the scope while the window holds it: the alias the
// window shows as FAKE_0 is "from-app" in the file now. The file's time is put
// back, so only its bytes tell.
void save_from_another_program(const std::filesystem::path& data_file) {
    const auto time = std::filesystem::last_write_time(data_file);
    ConfigurationStorage storage;
    // The stored text is read through the same storage the program uses, and the first FAKE_0 in
    // it is found.
    std::string text = storage.read(per_user_scope).value();
    const size_t at = text.find("FAKE_0");
    ASSERT_NE(at, std::string::npos) << text;
    // Six characters, the length of "FAKE_0", are replaced with "from-app".
    text.replace(at, 6, "from-app");
    storage.write(per_user_scope, text);
    std::filesystem::last_write_time(data_file, time);
}

TEST_F(MainWindowTest, a_save_after_another_program_saved_asks_to_reload_overwrite_or_cancel) {
    struct Answer {
        const char* name;
        QString button;
        std::vector<std::string> stored; // after the answer
        const char* shown;
        bool modified;
    };
    // Cancel is matched by Qt's own translated text for the standard button, so the match holds in
    // the current language.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    // Reload shows the other program's name and leaves nothing unsaved. Overwrite stores this
    // window's rename. Cancel keeps the file as the other program wrote it, keeps the rename in
    // the window, and keeps the flag set.
    const std::vector<Answer> answers{
        {"reload", QStringLiteral("Reload"), {"fake:0", "  from-app"}, "from-app", false},
        {"overwrite", QStringLiteral("Overwrite"), {"fake:0", "  renamed"}, "renamed", false},
        {"cancel", cancel, {"fake:0", "  from-app"}, "renamed", true},
    };
    for (const bool by_closing : {false, true}) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(by_closing ? "closing, " : "save button, ") + answer.name);
            configure({"0"});
            MainWindow& w = open_window();
            device_row(0)->child(0)->setText(QStringLiteral("renamed"));
            save_from_another_program(data_file());
            std::vector<SeenBox> boxes;
            bool closed = false;
            {
                // The closing question is answered with Save, the next one as the case says.
                ModalWatcher watcher([&, first = true](QWidget* modal) mutable {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    if (!box) return false;
                    boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
                    const QString wanted = by_closing && first ? QStringLiteral("Save") : answer.button;
                    first = false;
                    for (QAbstractButton* button : box->buttons())
                        if (button->text() == wanted) {
                            button->click();
                            return true;
                        }
                    // If the wanted button is missing, the test records a failure and rejects the
                    // box, so the modal loop still ends.
                    ADD_FAILURE() << "no button " << wanted.toStdString();
                    box->reject();
                    return true;
                });
                if (by_closing) closed = w.close();
                else w.btn_save->click();
            }
            // Closing raises two boxes and the save button raises one; the last box is always the
            // question about the other program's save.
            ASSERT_EQ(boxes.size(), by_closing ? 2u : 1u);
            const SeenBox& asked = boxes.back();
            EXPECT_EQ(asked.text, QStringLiteral("Another program has saved the configuration since it was read here."));
            EXPECT_EQ(asked.icon, QMessageBox::Warning);
            EXPECT_EQ(stored_rows(), answer.stored);
            if (by_closing) {
                // The window closes unless the changed-file question was cancelled.
                EXPECT_EQ(closed, std::string(answer.name) != "cancel") << "cancel keeps the window open";
            } else {
                EXPECT_EQ(device_row(0)->child(0)->text().toStdString(), answer.shown);
                EXPECT_EQ(w.modified, answer.modified);
            }
            // Saved or reloaded, the window knows the file again: no question.
            if (std::string(answer.name) != "cancel" && !by_closing) {
                std::vector<SeenBox> later;
                ModalWatcher watcher(answer_boxes(later, QMessageBox::AcceptRole));
                w.btn_save->click();
                EXPECT_TRUE(later.empty());
            }
            w.modified = false;
            window.reset();
            std::filesystem::remove_all(directory.path() + "/user");
        }
    }
}

TEST_F(MainWindowTest, the_changed_file_question_in_both_languages) {
    for (const auto& [language, name, text] :
         std::vector<std::tuple<int, std::string, QString>>{
             {0, "changed-file-cs", QString::fromUtf8("Jiný program mezitím uložil konfiguraci, kterou zde máte načtenou.")},
             {1, "changed-file-en", QStringLiteral("Another program has saved the configuration since it was read here.")}}) {
        // The rename and the other program's save repeat the setup of the test above, once in each
        // language.
        use_language(language);
        configure({"0"});
        MainWindow& w = open_window();
        device_row(0)->child(0)->setText(QStringLiteral("renamed"));
        save_from_another_program(data_file());
        std::vector<SeenBox> boxes;
        {
            // RejectRole cancels the question, so the window keeps its edit and its flag.
            ModalWatcher watcher(picture_boxes(name, boxes, QMessageBox::RejectRole));
            w.btn_save->click();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_TRUE(w.modified);
        w.modified = false;
        window.reset();
        std::filesystem::remove_all(directory.path() + "/user");
    }
}

TEST_F(MainWindowTest, failed_writes_and_reads_say_so_in_both_languages_with_the_reason_from_the_catalog) {
    struct Case {
        int language;
        const char* picture;
        bool save; // else an import of a missing file
        QString head;
    };
    // Saving fails because a directory stands where the plain file should be written. Importing
    // fails on a file that cannot be read. Each case is checked in both languages, with the reason
    // in the catalog's words.
    const std::vector<Case> cases{
        {1, "save-failed-en", true, QStringLiteral("Error: cannot write the configuration: Is a directory: ")},
        {0, "save-failed-cs", true, QString::fromUtf8("Chyba: nelze zapsat konfiguraci: Je to adresář: ")},
        {1, "import-failed-en", false, QStringLiteral("Error: cannot read the configuration: Permission denied: ")},
        {0, "import-failed-cs", false, QString::fromUtf8("Chyba: nelze přečíst konfiguraci: Přístup odepřen: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        use_language(c.language);
        configure({"0"});
        MainWindow& w = open_window();
        // A second file beside the data file. The save case replaces it with a directory, so the
        // write fails there.
        const std::filesystem::path plain = data_file().parent_path() / configuration_plain_file;
        std::vector<SeenBox> boxes;
        if (c.save) {
            std::filesystem::remove(plain);
            std::filesystem::create_directory(plain);
            ModalWatcher watcher(picture_boxes(c.picture, boxes, QMessageBox::AcceptRole));
            w.btn_save->click();
        } else {
            // A file of the kernel that cannot be read, whoever runs the test.
            const std::string path = directory.path() + "/unreadable.admincfg";
            std::filesystem::remove(path);
            std::filesystem::create_symlink("/proc/sys/vm/drop_caches", path);
            const auto pictures = picture_boxes(c.picture, boxes, QMessageBox::AcceptRole);
            ModalWatcher watcher([&](QWidget* modal) {
                // The file dialog gets the symlink's path; any message box goes to the
                // picture-taking action.
                if (qobject_cast<QFileDialog*>(modal)) return choose_in_file_dialog(modal, path);
                return pictures(modal);
            });
            w.btn_import->click();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(c.head)) << boxes[0].text.toStdString();
        // This counts the UTF-8 bytes after the first space, the text that follows "Error:" or
        // "Chyba:". Both first words are ASCII, so the character index of the space equals its
        // byte offset, and those bytes must stay within error_message_size - 1.
        EXPECT_LE(boxes[0].text.toUtf8().size() - boxes[0].text.indexOf(QLatin1Char(' ')) - 1,
                  error_message_size - 1)
            << "the error's text fits a text output";
        w.modified = false;
        window.reset();
        std::filesystem::remove_all(directory.path() + "/user");
    }
}

// Answers the boxes in turn with the buttons of these roles, the last for any more.
ModalWatcher::Action answer_in_turn(std::vector<SeenBox>& boxes, std::vector<QMessageBox::ButtonRole> roles) {
    // The number of boxes seen so far picks the role: the first box gets roles[0], the second
    // roles[1], and once the list is exhausted its last role repeats. For example, with {Accept,
    // Reject} a third box also gets Reject.
    return [&boxes, roles](QWidget* modal) {
        return answer_boxes(boxes, roles.at(std::min(boxes.size(), roles.size() - 1)))(modal);
    };
}

// The devices and aliases the window's tree shows, as stored_rows() lists them.
std::vector<std::string> MainWindowTest::shown_rows() {
    std::vector<std::string> rows;
    // Each device row becomes its entry's identifier, or "<no entry>" if the row resolves to none,
    // followed by its alias rows. This is the same shape stored_rows uses, so the two can be
    // compared.
    for (int i = 0; i < bus_row()->rowCount(); ++i) {
        const ConfiguredDevice* entry = window->entry_of_item(device_row(i));
        rows.push_back(entry ? entry->readable_unique_identifier : "<no entry>");
        for (int a = 0; a < device_row(i)->rowCount(); ++a) rows.push_back("  " + device_row(i)->child(a)->text().toStdString());
    }
    return rows;
}

// Three edits: an alias added to the first device (FAKE_2), its first alias
// renamed, the second device deleted.
void MainWindowTest::edit_three_ways() {
    // The first device is made current and given a new alias.
    select(device_row(0));
    window->btn_add_alias->click();
    // Escape closes the editor the new alias opened, so its name stays FAKE_2.
    if (QWidget* editor = window->devices->indexWidget(window->devices->currentIndex()))
        QTest::keyClick(editor, Qt::Key_Escape);
    // A name before FAKE_2 in byte order: the tree keeps a renamed row in place.
    device_row(0)->child(0)->setText(QStringLiteral("A_renamed"));
    select(device_row(1));
    // The second device is made current and deleted, with Yes answered to the question.
    click_answering(window->btn_delete_device, QMessageBox::YesRole);
}

TEST_F(MainWindowTest, refresh_asks_before_dropping_unsaved_edits_and_each_answer_keeps_or_drops_them) {
    // The stored state is two devices with one alias each. The edited state is the first device
    // with its renamed alias and FAKE_2, and the second device gone.
    const std::vector<std::string> stored{"fake:0", "  FAKE_0", "fake:1", "  FAKE_1"};
    const std::vector<std::string> edited{"fake:0", "  A_renamed", "  FAKE_2"};
    struct Answer {
        const char* name;
        std::vector<QMessageBox::ButtonRole> roles; // the refresh question's first
        std::function<void(MainWindowTest&)> before; // what the file meets before the answer
        size_t boxes;
        std::vector<std::string> shown;  // after the answer
        std::vector<std::string> stored; // empty: the file's bytes are as they were
    };
    // Cancel keeps the edits and writes nothing. Save stores the edits. A failed save shows three
    // boxes. Cancelling at the changed-file question leaves the other program's bytes. Don't save
    // reloads the stored rows.
    const std::vector<Answer> answers{
        {"cancel", {QMessageBox::RejectRole}, {}, 1, edited, {}},
        {"save", {QMessageBox::AcceptRole}, {}, 1, edited, edited},
        // The damaged file is one changed since the load: asked about (overwrite), then the failure.
        {"save fails",
         {QMessageBox::AcceptRole},
         [](MainWindowTest& t) { std::ofstream(t.data_file(), std::ios::binary) << "damaged"; },
         3, edited, {}},
        {"save cancelled at the question about another program's save",
         {QMessageBox::AcceptRole, QMessageBox::RejectRole},
         [](MainWindowTest& t) { save_from_another_program(t.data_file()); },
         2, edited, {"fake:0", "  from-app", "fake:1", "  FAKE_1"}},
        {"don't save", {QMessageBox::DestructiveRole}, {}, 1, stored, {}},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        configure({"0", "1"});
        // Only device 0 is present, so the refresh adds nothing, and the rows after a save or a
        // reload are exactly what was stored.
        hardware.present = {{"id-0", "0"}}; // the refresh finds nothing to add
        MainWindow& w = open_window();
        edit_three_ways();
        ASSERT_EQ(shown_rows(), edited);
        ASSERT_TRUE(w.modified);
        // Damaging the file, or saving it from another program, happens after the edits but before
        // the question is answered.
        if (answer.before) answer.before(*this);
        const std::string bytes_before = contents(data_file());
        std::vector<SeenBox> boxes;
        {
            ModalWatcher watcher(answer_in_turn(boxes, answer.roles));
            w.btn_refresh->click();
        }
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Configuration was modified."));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        EXPECT_EQ(boxes.size(), answer.boxes);
        EXPECT_EQ(shown_rows(), answer.shown);
        // Either the edits are kept unsaved, or the refresh ran, and a refresh always sets the
        // flag.
        EXPECT_TRUE(w.modified) << "edits kept, or a refresh done";
        // An empty expected list means the file's bytes must be exactly those read before the
        // click.
        if (answer.stored.empty()) {
            EXPECT_EQ(contents(data_file()), bytes_before);
        } else {
            EXPECT_EQ(stored_rows(), answer.stored);
        }
        w.modified = false;
        window.reset();
        std::filesystem::remove_all(directory.path() + "/user");
    }
}

TEST_F(MainWindowTest, the_refresh_question_in_both_languages) {
    for (const auto& [language, name, text] :
         std::vector<std::tuple<int, std::string, QString>>{
             {0, "refresh-question-cs", QString::fromUtf8("Konfigurace byla změněna.")},
             {1, "refresh-question-en", QStringLiteral("Configuration was modified.")}}) {
        use_language(language);
        configure({"0"});
        MainWindow& w = open_window();
        device_row(0)->child(0)->setText(QStringLiteral("renamed"));
        std::vector<SeenBox> boxes;
        {
            // RejectRole cancels the refresh, so the rename stays in the tree.
            ModalWatcher watcher(picture_boxes(name, boxes, QMessageBox::RejectRole));
            w.btn_refresh->click();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(device_row(0)->child(0)->text(), QStringLiteral("renamed"));
        w.modified = false;
        window.reset();
        std::filesystem::remove_all(directory.path() + "/user");
    }
}

// A directory put in the data file's place after the window read it: Save
// and Refresh report it as a file that cannot be read, never as another
// program's save or as an empty configuration, and leave it as it is.
TEST_F(MainWindowTest, a_directory_at_the_data_files_path_is_a_read_failure_for_save_and_refresh) {
    struct Case {
        int language;
        bool save; // else a refresh without edits
        QString head;
        const char* picture;
    };
    const std::vector<Case> cases{
        {1, true, QStringLiteral("Error: cannot read the configuration: Is a directory: "), "data-file-directory-save-en"},
        {0, true, QString::fromUtf8("Chyba: nelze přečíst konfiguraci: Je to adresář: "), "data-file-directory-save-cs"},
        {1, false, QStringLiteral("Error: cannot read the configuration: Is a directory: "),
         "data-file-directory-refresh-en"},
        {0, false, QString::fromUtf8("Chyba: nelze přečíst konfiguraci: Je to adresář: "),
         "data-file-directory-refresh-cs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        use_language(c.language);
        configure({"0"});
        MainWindow& w = open_window();
        // Only the save case edits; the refresh case runs with no unsaved edits, so no question
        // comes before the read.
        if (c.save) device_row(0)->child(0)->setText(QStringLiteral("renamed"));
        std::filesystem::remove(data_file());
        std::filesystem::create_directory(data_file());
        // A file inside the directory shows that the window neither removes nor replaces the
        // directory.
        std::ofstream(data_file() / "kept") << "kept";
        ConfiguredDevice* entry = w.lyn36().device_entries().at(0).get();
        std::vector<SeenBox> boxes;
        {
            ModalWatcher watcher(picture_boxes(c.picture, boxes, QMessageBox::AcceptRole));
            (c.save ? w.btn_save : w.btn_refresh)->click();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(c.head)) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        // The flag stays as the test left it: set after the rename, clear in the refresh case.
        EXPECT_EQ(w.modified, c.save);
        ASSERT_EQ(bus_row()->rowCount(), 1) << "the tree still shows what was read";
        EXPECT_EQ(w.entry_of_item(device_row(0)), entry);
        // The tree still shows the window's last state, including the unsaved rename in the save
        // case.
        EXPECT_EQ(device_row(0)->child(0)->text(), c.save ? QStringLiteral("renamed") : QStringLiteral("FAKE_0"));
        EXPECT_EQ(contents(data_file() / "kept"), "kept");
        w.modified = false;
        window.reset();
        std::filesystem::remove_all(directory.path() + "/user");
    }
}

// A paste the library would refuse (too long, a tab or line end) is refused
// whole with the words a typed name gets; the old name stays. A paste the
// library takes goes in.
TEST_F(MainWindowTest, pasting_a_name_the_library_refuses_says_so_and_keeps_the_old_name) {
    configure({"0"});
    struct Case {
        int language;
        QString clipboard;
        bool select_all; // else pasted at the end of the old name
        QString message; // empty: the paste goes in
        const char* picture;
    };
    // In the long cases, 100 characters replace the name, or 94 are appended to the six of FAKE_0,
    // which also makes 100, over 99. A tab or a line end is a control character. 99 characters
    // replacing the name, or "_x" appended as "FAKE_0_x", go in.
    const std::vector<Case> cases{
        {1, QString(100, QLatin1Char('M')), true, QStringLiteral("An alias can hold at most 99 bytes."),
         "alias-paste-refused-long-en"},
        {0, QString(100, QLatin1Char('M')), true, QString::fromUtf8("Alias může mít nejvýše 99 bajtů."),
         "alias-paste-refused-long-cs"},
        {1, QString(94, QLatin1Char('M')), false, QStringLiteral("An alias can hold at most 99 bytes."), nullptr},
        {1, QStringLiteral("a\tb"), true, QStringLiteral("An alias cannot hold control characters."),
         "alias-paste-refused-control-en"},
        {0, QStringLiteral("a\tb"), true, QString::fromUtf8("Alias nesmí obsahovat řídicí znaky."),
         "alias-paste-refused-control-cs"},
        {1, QStringLiteral("pasted\n"), true, QStringLiteral("An alias cannot hold control characters."), nullptr},
        {1, QString(99, QLatin1Char('M')), true, QString(), nullptr},
        {1, QStringLiteral("_x"), false, QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard.toStdString());
        use_language(c.language);
        MainWindow& w = open_window();
        QApplication::clipboard()->setText(c.clipboard);
        QStandardItem* alias = device_row(0)->child(0);
        select(alias);
        QTest::keyClick(w.devices, Qt::Key_Return);
        auto* editor = qobject_cast<QLineEdit*>(w.devices->indexWidget(alias->index()));
        ASSERT_NE(editor, nullptr);
        // With everything selected the paste replaces the name; otherwise the cursor moves to the
        // end and the paste is appended.
        if (c.select_all) editor->selectAll();
        else editor->end(false);
        std::vector<SeenBox> boxes;
        {
            // Cases with a picture name take a picture of the refusal; the rest only record and
            // accept.
            ModalWatcher watcher(c.picture ? picture_boxes(c.picture, boxes, QMessageBox::AcceptRole)
                                           : answer_boxes(boxes, QMessageBox::AcceptRole));
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
            // The refusal box may only appear after further event processing, so the test
            // processes events until a box is seen. An accepted paste is committed with Return
            // instead.
            if (!c.message.isEmpty()) {
                wait_until(
                    [&] {
                        QCoreApplication::processEvents();
                        return !boxes.empty();
                    },
                    "the refusal");
            }
            else QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
        }
        // An accepted paste gives the clipboard text, or FAKE_0 followed by it; a refused paste
        // leaves FAKE_0.
        const QString expected = c.message.isEmpty() ? (c.select_all ? c.clipboard : "FAKE_0" + c.clipboard)
                                                     : QStringLiteral("FAKE_0");
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        }
        EXPECT_EQ(device_row(0)->child(0)->text(), expected);
        // The library holds exactly the expected name.
        EXPECT_EQ(w.lyn36().device_entries().at(0)->aliases.count(expected.toStdString()), 1u);
        EXPECT_EQ(w.devices->indexWidget(device_row(0)->child(0)->index()), nullptr) << "the editor is closed";
        EXPECT_FALSE(w.item_delegate().editing);
        w.modified = false;
        window.reset();
    }
}

// A click on the selected alias opens its editor only after the double-click
// interval (long here, so that every step below comes within it). Return
// meanwhile opens the editor at once, and neither it nor a rebuilt tree leaves
// the click's edit waiting to open later (on a row that may be gone). Qt's
// "edit: editing failed" fails the test.
TEST_F(MainWindowTest, an_edit_asked_for_while_a_click_on_the_selected_alias_waits_opens_at_once) {
    configure({"0"});
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    // Ten minutes, so that the click's delayed edit is still waiting throughout the steps below.
    // The old value is put back at the end.
    hints->setMouseDoubleClickInterval(600000);
    struct Order {
        const char* name;
        std::function<void(MainWindow&)> then; // what comes after the click
        QString edited;                        // the row an editor is open on after it
    };
    // Return must open the editor on the clicked alias at once. A refresh with no edits asks no
    // question, rebuilds the tree, and must leave no editor open.
    const std::vector<Order> orders{
        {"Return", [](MainWindow& w) { QTest::keyClick(w.devices, Qt::Key_Return); }, QStringLiteral("FAKE_0")},
        {"Refresh", [](MainWindow& w) { w.btn_refresh->click(); }, QString()},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        MainWindow& w = open_window();
        QStandardItem* alias = device_row(0)->child(0);
        select(alias);
        // A click on the row that is already current schedules an edit that opens only once the
        // double-click interval has passed.
        QTest::mouseClick(w.devices->viewport(), Qt::LeftButton, Qt::NoModifier,
                          w.devices->visualRect(alias->index()).center());
        ASSERT_EQ(w.devices->indexWidget(alias->index()), nullptr) << "the click's edit waits";
        order.then(w);
        QStandardItem* current = w.tree_model().itemFromIndex(w.devices->currentIndex());
        // The editor, if any, is looked up on whichever row is current after the step.
        auto* editor = current ? qobject_cast<QLineEdit*>(w.devices->indexWidget(current->index())) : nullptr;
        if (order.edited.isEmpty()) {
            EXPECT_EQ(editor, nullptr);
        } else {
            ASSERT_NE(editor, nullptr) << "the editor is open at once";
            EXPECT_EQ(current->text(), order.edited);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("typed"));
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(current->text(), QStringLiteral("typed"));
        }
        // The click's edit no longer waits: the view takes the next edit at once
        // (a change of the current row would end the wait on its own).
        QStandardItem* first = device_row(0)->child(0);
        // If the click's edit were still pending, the view would not take a new edit now. The
        // editor must appear at once.
        w.devices->edit(first->index());
        EXPECT_NE(w.devices->indexWidget(first->index()), nullptr);
        w.modified = false;
        window.reset();
    }
    hints->setMouseDoubleClickInterval(interval);
}

TEST_F(MainWindowTest, a_failed_rescan_after_the_reload_leaves_no_row_pointing_at_a_replaced_entry) {
    configure({"0", "1"});
    MainWindow& w = open_window();
    hardware.present.push_back({"id-2", "2"});
    // The fake's next scan fails, after the reload that the refresh performs.
    hardware.scan_failure = 13;
    std::vector<SeenBox> boxes;
    {
        // Every message box is answered Yes, and the extra handler takes no other kind of modal.
        ModalWatcher watcher(answer_boxes(boxes, QMessageBox::YesRole, [](QWidget*) { return false; }));
        w.btn_refresh->click();
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_TRUE(boxes.back().text.startsWith(QStringLiteral("Error: ")));
        EXPECT_TRUE(w.modified) << "devices were added";
        // Every row is valid: each click reads only entries the library holds.
        ASSERT_EQ(bus_row()->rowCount(), 3);
        for (int i = 0; i < bus_row()->rowCount(); ++i) {
            EXPECT_EQ(w.entry_of_item(device_row(i)), w.lyn36().device_entries().at(i).get());
            // Making each device and alias current exercises the button enabling, which reads the
            // entry behind each row.
            select(device_row(i));
            select(device_row(i)->child(0));
        }
        select(device_row(0));
        // Deleting the first device with Yes answered leaves two entries.
        w.btn_delete_device->click();
    }
    EXPECT_EQ(w.lyn36().device_entries().size(), 2u);
}

TEST_F(MainWindowTest, a_scan_failing_with_any_exception_is_shown_and_the_window_goes_on) {
    configure({"0"});
    MainWindow& w = open_window();
    hardware.explode = true;
    const std::vector<SeenBox> boxes = click_answering(w.btn_refresh);
    ASSERT_GE(boxes.size(), 1u);
    // The standard exception's text appears after "Error: " in a critical box.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Error: x"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    hardware.explode = false;
    // With the exception turned off, the next refresh works: the one device is present and has
    // state 1.
    w.btn_refresh->click();
    ASSERT_EQ(bus_row()->rowCount(), 1);
    EXPECT_EQ(device_row(0)->data(item_state_role).toInt(), 1);
}

TEST_F(MainWindowTest, the_question_and_its_cancel_button_are_czech_in_czech) {
    use_language(0);
    configure({"0"});
    MainWindow& w = open_window();
    // The button texts are Czech too, not only the boxes.
    EXPECT_EQ(w.btn_refresh->text(), QStringLiteral("Obnovit"));
    device_row(0)->child(0)->setText(QStringLiteral("jiny"));
    QStringList buttons;
    QString text;
    {
        ModalWatcher watcher([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            text = box->text();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            // The standard Cancel button is clicked, so close() must report that the window stayed
            // open.
            box->button(QMessageBox::Cancel)->click();
            return true;
        });
        EXPECT_FALSE(w.close());
    }
    EXPECT_EQ(text, QString::fromUtf8("Konfigurace byla změněna."));
    // Save, Don't save and Cancel all carry Czech texts.
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Uložit")));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Neukládat")));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("Zrušit"))) << buttons.join(QStringLiteral(", ")).toStdString();
    // The rename set the flag; it is cleared before the window is destroyed in TearDown.
    w.modified = false;
}

TEST_F(MainWindowTest, screenshots_in_both_languages) {
    configure({"0", "1"});
    // Device 0 is present and device 1 is absent, so the pictures show both states.
    hardware.present = {{"id-0", "0"}};
    for (const auto& [language, name] : std::vector<std::pair<int, std::string>>{{0, "main-window-cs"}, {1, "main-window-en"}}) {
        use_language(language);
        MainWindow& w = open_window();
        // The window fits its layout, and the tree shows every row it lists.
        EXPECT_GE(w.height(), w.minimumSizeHint().height());
        EXPECT_GT(w.tree_model().rowCount(), 0);
        // Walks every row, descending only into expanded rows, and requires each to be drawn fully
        // inside the viewport.
        std::function<void(const QModelIndex&)> check_rows = [&](const QModelIndex& parent) {
            for (int row = 0; row < w.tree_model().rowCount(parent); ++row) {
                const QModelIndex index = w.tree_model().index(row, 0, parent);
                const QRect shown = w.devices->visualRect(index);
                EXPECT_TRUE(shown.isValid() && w.devices->viewport()->rect().contains(shown))
                    << index.data().toString().toStdString() << " is out of sight";
                if (w.devices->isExpanded(index)) check_rows(index);
            }
        };
        check_rows(QModelIndex());
        // The width is checked against a fixed lower bound.
        EXPECT_GE(w.width(), 443) << "the buttons' texts may need more";
        // The pictures go to a directory set by the build, which is created if needed. grab()
        // renders the window to a pixmap, and save() reports whether the PNG was written.
        std::filesystem::create_directories(ZK_SCREENSHOTS_DIR);
        const QString file = QString::fromStdString(std::string(ZK_SCREENSHOTS_DIR) + "/" + name + ".png");
        EXPECT_TRUE(w.grab().save(file));
        window.reset();
    }
}

TEST_F(MainWindowTest, the_tree_legend_and_exit_button_show_their_images) {
    configure({"0"});
    MainWindow& w = open_window();
    // Each resource path must load a non-null pixmap.
    for (const char* path : {":/images/usb.png", ":/images/pci.png", ":/images/alias.png", ":/images/exit.png",
                             ":/images/device_available.png", ":/images/device_occupied.png",
                             ":/images/device_disconnected.png", ":/images/device_unknown.png"})
        EXPECT_FALSE(QPixmap(QString::fromLatin1(path)).isNull()) << path;
    // The second top-level row carries an icon that renders at 16 pixels. The message names it
    // USB.
    EXPECT_FALSE(w.tree_model().item(1)->icon().pixmap(16).isNull()) << "USB";
    EXPECT_FALSE(device_row(0)->icon().pixmap(16).isNull());
    EXPECT_FALSE(w.label_2->pixmap().isNull());
    EXPECT_FALSE(w.btn_exit->icon().isNull());
}

TEST_F(MainWindowTest, the_dialog_buttons_open_their_dialogs_and_a_type_without_panels_gives_an_error) {
    configure({"0"});
    MainWindow& w = open_window();
    select(device_row(0)->child(0));
    QStringList titles;
    std::vector<SeenBox> boxes;
    // Any dialog has its title recorded and is rejected. For the versions dialog, its text's
    // opening is checked first. Message boxes fall through to answer_boxes.
    ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole, [&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) return false;
        titles << dialog->windowTitle();
        if (auto* versions = dynamic_cast<VersionsDialog*>(dialog)) {
            EXPECT_TRUE(versions->txt->toPlainText().startsWith(QStringLiteral("zorek_lyn36: ")));
        }
        dialog->reject();
        return true;
    }));
    w.btn_error_identification->click();
    w.btn_drivers_info->click();
    // The two buttons open their dialogs in click order: error identification, then versions.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Error identification"), QStringLiteral("Versions")}));
    ASSERT_TRUE(w.btn_configure_alias->isEnabled());
    w.btn_configure_alias->click();
    // The FAKE type has no configuration panel, so configuring its alias shows one error box and
    // records no edit.
    ASSERT_EQ(boxes.size(), 1u) << "the FAKE type has no panel";
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(w.modified);
}

TEST_F(MainWindowTest, the_program_shows_the_main_window_after_configure_and_ends_when_it_closes) {
    // The entry dialog is answered with its configure button, which leads on to the main window.
    ModalWatcher watcher([](QWidget* modal) {
        auto* dialog = qobject_cast<EntryDialog*>(modal);
        if (!dialog) return false;
        dialog->btn_configure->click();
        return true;
    });
    bool shown = false;
    QTimer poll;
    // Every 10 ms the timer looks for a visible main window among the top-level widgets, records
    // that it was seen, and closes it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* main = qobject_cast<MainWindow*>(top);
            if (!main || !main->isVisible()) continue;
            shown = true;
            main->close();
        }
    });
    poll.start(10);
    // Closing the main window must end the program with exit code 0, after the window has been
    // shown.
    EXPECT_EQ(run_with_application(run_main_window), 0);
    EXPECT_TRUE(shown);
}

} // namespace
