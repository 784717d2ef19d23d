// The main window's tree and device information over virtual hardware, with
// the outside libraries loaded as the program loads them.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>

#include <cstdint>
#include <filesystem>

#include "administration_fixture.h"
#include "devices/buses.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/main_window.h"
#include "gui/admin/versions_dialog.h"
#include "administration/versions_text.h"
#include "gui/devices/device_parameters_dialog.h"
#include "support/child_process.h"
#include "support/modal_watcher.h"
#include "zorek_sim/control.h"

namespace {

// Fixture with a main window over the simulated hardware. It switches the application to English
// and adds the found devices, giving four library entries. The window belongs to the fixture.
class MainWindowHardware : public AdministrationTest {
protected:
    void SetUp() override {
        AdministrationTest::SetUp();
        // If the base SetUp failed fatally, no devices are added.
        if (HasFatalFailure()) return;
        AdminApplication::instance().language_id = 1;
        // Both the stored language index and the active translation are set to English, so the
        // dialogs' texts can be compared in English.
        activate_language_by_id(AdminApplication::instance().locales, 1);
        library().add_found_devices();
        // By the tree test, the entries are: 0 the WENO-8257 module and 1 a type the library
        // cannot drive, both on USB, and 2 and 3 two MRV-4267AL cards on PCI.
        ASSERT_EQ(library().device_entries().size(), 4u);
    }
    void TearDown() override {
        // The window is destroyed before the base fixture tears down.
        window.reset();
        AdministrationTest::TearDown();
    }
    // The stored per-user scope, selected for programs the test starts.
    void store() {
        // The library's configuration is saved into the per-user scope, which is then marked as
        // the one in use, so that a program started by the test reads the same devices and
        // aliases.
        library().save_configuration(per_user_scope);
        Configuration per_user(&storage);
        per_user.load(per_user_scope);
        per_user.use_local_scope = true;
        per_user.save(per_user_scope);
    }
    MainWindow& open_window() {
        window = std::make_unique<MainWindow>();
        // The scope is set before loading, and the tree is rebuilt only if the load succeeds.
        window->scope = per_user_scope;
        window->show();
        if (window->load_configuration()) window->rebuild_tree();
        return *window;
    }

    // The row of an alias of the device with unique identifier, or null.
    QStandardItem* alias_row(const std::string& unique_identifier, const std::string& alias) {
        QStandardItemModel& model = window->tree_model();
        for (int bus = 0; bus < model.rowCount(); ++bus)
            for (int d = 0; d < model.item(bus)->rowCount(); ++d) {
                QStandardItem* device = model.item(bus)->child(d);
                const ConfiguredDevice* shown = window->entry_of_item(device);
                if (!shown || shown->unique_identifier != unique_identifier) continue;
                for (int a = 0; a < device->rowCount(); ++a)
                    if (device->child(a)->text().toStdString() == alias) return device->child(a);
            }
        return nullptr;
    }
    // "Configure alias" on an alias row, the dialog handled by answer.
    void configure(QStandardItem* row, const std::function<void(DeviceParametersDialog&)>& answer) {
        ASSERT_NE(row, nullptr);
        window->devices->setCurrentIndex(row->index());
        ASSERT_TRUE(window->btn_configure_alias->isEnabled());
        bool shown = false;
        std::vector<SeenBox> boxes;
        {
            ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole, [&](QWidget* modal) {
                auto* dialog = dynamic_cast<DeviceParametersDialog*>(modal);
                if (!dialog) return false;
                shown = true;
                answer(*dialog);
                return true;
            }));
            window->btn_configure_alias->click();
        }
        EXPECT_TRUE(shown);
        for (const SeenBox& box : boxes) ADD_FAILURE() << box.text.toStdString();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowHardware, the_tree_shows_free_held_absent_and_unknown_devices_under_one_enumeration) {
    load_hardware(true); // the other process sees the same hardware
    ASSERT_TRUE(library().rename_alias(entry(3), "MRV-4267AL_1", "held"));
    // The aliases are listed in byte order of their names, capitals first, which is why "B" comes
    // before "MRV-4267AL_0" and "b" in the expected rows.
    entry(2).add_alias("b");
    entry(2).add_alias("B");
    store();
    // The helper opens the alias "held" in another process and prints "open" once it holds the
    // card; waiting for that line makes the card busy before the window enumerates.
    ChildProcess holder(ZK_DEVICE_HOLDER, {"held"});
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.read_line(), std::optional<std::string>("open"));
    ASSERT_EQ(zk_sim_remove_device("S1"), ZK_SIM_OK) << zk_sim_refusal(); // the WENO-8257 is configured, absent

    // Opening the window enumerates each of the three access libraries exactly once.
    const Enumerations start = enumerations();
    MainWindow& w = open_window();
    const Enumerations after = enumerations();
    EXPECT_EQ(after.ox9162 - start.ox9162, 1u);
    EXPECT_EQ(after.ox952 - start.ox952, 1u);
    EXPECT_EQ(after.d2xx - start.d2xx, 1u);

    QStandardItemModel& model = w.tree_model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.item(0)->text(), QStringLiteral("USB"));
    EXPECT_EQ(model.item(1)->text(), QStringLiteral("PCI"));
    struct Row {
        int bus, row;
        size_t entry;
        int state;
        std::vector<std::string> aliases;
    };
    const auto& entries = w.lyn36().device_entries();
    ASSERT_EQ(entries.size(), 4u);
    // One row per entry, in tree order: the absent module, the type the library cannot drive, the
    // free card with three aliases, and the held card.
    for (const Row& row : std::vector<Row>{{0, 0, 0, 0, {"WENO-8257_0"}},
                                           {0, 1, 1, 3, {}},
                                           {1, 0, 2, 1, {"B", "MRV-4267AL_0", "b"}},
                                           {1, 1, 3, 2, {"held"}}}) {
        SCOPED_TRACE(row.entry);
        ASSERT_LT(row.row, model.item(row.bus)->rowCount());
        QStandardItem* device = model.item(row.bus)->child(row.row);
        const ConfiguredDevice& entry = *entries.at(row.entry);
        const std::string text = entry.device_type + " (" + entry.readable_unique_identifier + ")";
        // The row text begins with the type and the readable identifier in parentheses, and may go
        // on after them.
        EXPECT_TRUE(device->text().toStdString().starts_with(text)) << device->text().toStdString();
        EXPECT_EQ(device->data(item_kind_role).toInt(), device_item);
        EXPECT_EQ(w.entry_of_item(device), &entry);
        EXPECT_EQ(device->data(item_state_role).toInt(), row.state);
        std::vector<std::string> aliases;
        for (int a = 0; a < device->rowCount(); ++a) aliases.push_back(device->child(a)->text().toStdString());
        EXPECT_EQ(aliases, row.aliases);
    }
    // A type the library cannot drive: only its row can go.
    w.devices->setCurrentIndex(model.item(0)->child(1)->index());
    EXPECT_TRUE(w.btn_delete_device->isEnabled());
    for (QPushButton* button : {w.btn_add_alias, w.btn_delete_alias, w.btn_configure_alias, w.btn_dev_info, w.btn_tester})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    // Held elsewhere: no information and no tester, but its aliases can change.
    w.devices->setCurrentIndex(model.item(1)->child(1)->child(0)->index());
    EXPECT_TRUE(w.btn_add_alias->isEnabled());
    EXPECT_TRUE(w.btn_configure_alias->isEnabled());
    EXPECT_FALSE(w.btn_dev_info->isEnabled());
    EXPECT_FALSE(w.btn_tester->isEnabled());
    // Closing the helper's input lets it release the card and end with 0.
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
}

// The module's information is a 16-byte text beginning with its type, while the card's type only
// warns. Afterwards the fixture's own library can open and close each device, which shows that the
// window did not keep it open.
TEST_F(MainWindowHardware, device_information_shows_the_text_or_warns_and_leaves_the_device_free) {
    store();
    MainWindow& w = open_window();
    struct Row {
        const char* name;
        int bus, row;
        QMessageBox::Icon icon;
    };
    for (const Row& row : std::vector<Row>{{"WENO-8257", 0, 0, QMessageBox::Information},
                                           {"MRV-4267AL", 1, 0, QMessageBox::Warning}}) {
        SCOPED_TRACE(row.name);
        QStandardItem* device = w.tree_model().item(row.bus)->child(row.row);
        ASSERT_EQ(w.entry_of_item(device)->device_type, row.name);
        w.devices->setCurrentIndex(device->index());
        ASSERT_TRUE(w.btn_dev_info->isEnabled());
        const std::vector<SeenBox> boxes = click_answering(w.btn_dev_info);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, row.icon);
        EXPECT_EQ(boxes[0].format, Qt::PlainText);
        if (row.icon == QMessageBox::Warning) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("Device type does not provide information."));
        } else {
            EXPECT_EQ(boxes[0].text.toStdString().size(), 16u) << boxes[0].text.toStdString();
            EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("WENO-8257")));
        }
        // Another library instance can open it afterwards.
        ConfiguredDevice* same = nullptr;
        // The device is looked up in the fixture's library by unique identifier and opened under
        // its first alias.
        for (const auto& held : library().device_entries())
            if (held->unique_identifier == w.entry_of_item(device)->unique_identifier) same = held.get();
        ASSERT_NE(same, nullptr);
        ASSERT_FALSE(same->aliases.empty());
        EXPECT_NO_THROW(library().open_device(*same, same->aliases.begin()->first));
        EXPECT_NO_THROW(library().close_device(*same));
    }
}

// Between the tree's refresh and the click the module goes away and the card
// is taken by another process: the error, and nothing left open.
TEST_F(MainWindowHardware, device_information_on_a_device_gone_or_taken_meanwhile_shows_the_error) {
    load_hardware(true); // the other process sees the same hardware
    ASSERT_TRUE(library().rename_alias(entry(2), "MRV-4267AL_0", "held"));
    store();
    MainWindow& w = open_window();
    // The module is row 0 of the USB bus and the card is row 0 of the PCI bus.
    QStandardItem* module = w.tree_model().item(0)->child(0);
    QStandardItem* card = w.tree_model().item(1)->child(0);
    ASSERT_EQ(w.entry_of_item(module)->device_type, weno);
    ASSERT_EQ(w.entry_of_item(card)->device_type, mrv);
    ASSERT_EQ(module->data(item_state_role).toInt(), ConfiguredDevice::state_available);
    ASSERT_EQ(card->data(item_state_role).toInt(), ConfiguredDevice::state_available);

    // Both changes happen after the tree was built, so the tree still shows both devices as
    // available and the failure only appears on the click.
    ASSERT_EQ(zk_sim_remove_device("S1"), ZK_SIM_OK) << zk_sim_refusal();
    ChildProcess holder(ZK_DEVICE_HOLDER, {"held"});
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.read_line(), std::optional<std::string>("open"));

    for (QStandardItem* device : {module, card}) {
        SCOPED_TRACE(w.entry_of_item(device)->device_type);
        w.devices->setCurrentIndex(device->index());
        ASSERT_TRUE(w.btn_dev_info->isEnabled()) << "the tree still shows it available";
        const std::vector<SeenBox> boxes = click_answering(w.btn_dev_info);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].format, Qt::PlainText);
        EXPECT_FALSE(boxes[0].text.isEmpty());
        if (device == card) {
            // Why the card cannot be opened, in the access library's words.
            EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("OX9162_Open: card")) &&
                        boxes[0].text.contains(QStringLiteral("is open in another process")))
                << boxes[0].text.toStdString();
        }
        const ConfiguredDevice* entry = w.entry_of_item(device);
        ASSERT_NE(entry, nullptr);
        // Either the window never made an instance, or the instance it made is closed.
        EXPECT_TRUE(!entry->instance || !entry->instance->opened) << "not left open";
    }
    holder.close_input();
    EXPECT_EQ(holder.wait(), 0);
}

// Two aliases of one card and a configured module that is not connected.
TEST_F(MainWindowHardware, configure_alias_changes_one_alias_on_ok_only_and_a_fresh_library_opens_it_so) {
    ConfiguredDevice& card = entry(2);
    ASSERT_EQ(card.device_type, mrv);
    const std::string edited = card.aliases.begin()->first;
    // A second alias is added to the card, and its stored values are kept so the test can show
    // that editing the first alias leaves it alone.
    const std::string other = library().add_default_alias(card);
    const std::string card_id = card.unique_identifier;
    const std::string module_id = entry(0).unique_identifier;
    ASSERT_EQ(entry(0).device_type, weno);
    store();
    ParameterMap other_before;
    const std::unique_ptr<Configuration> before = stored(per_user_scope);
    for (const auto& device : before->devices)
        if (device->unique_identifier == card_id) other_before = device->aliases.at(other);
    // Removing the module lets the last step configure an alias of a device that is not connected.
    ASSERT_EQ(zk_sim_remove_device("S1"), ZK_SIM_OK) << zk_sim_refusal();
    MainWindow& w = open_window();
    ConfiguredDevice* shown = w.entry_of_item(alias_row(card_id, edited)->parent());
    ASSERT_NE(shown, nullptr);
    const ParameterMap edited_before = shown->aliases.at(edited);
    // A copy of the type's own map, to show that editing an alias never changes the type's
    // defaults.
    const ParameterMap prototype_before = shown->type->parameter_map();

    // "Load defaults" and every way out but OK change nothing.
    for (const char* way : {"cancel", "escape", "close"}) {
        SCOPED_TRACE(way);
        configure(alias_row(card_id, edited), [&](DeviceParametersDialog& dialog) {
            dialog.btn_defaults->click();
            if (std::string(way) == "cancel") dialog.btn_close->click();
            else if (std::string(way) == "escape") QTest::keyClick(&dialog, Qt::Key_Escape);
            else dialog.close();
        });
        EXPECT_EQ(shown->aliases.at(edited), edited_before);
        EXPECT_EQ(shown->type->parameter_map(), prototype_before);
        EXPECT_FALSE(w.modified);
    }

    // The delay of range 5 and the initialisation mode, then OK.
    configure(alias_row(card_id, edited), [](DeviceParametersDialog& dialog) {
        // The delay field must be enabled once the initialisation mode is chosen, which the next
        // assertion checks.
        auto* mode = dialog.findChild<QRadioButton*>(QStringLiteral("init_use_parameters"));
        auto* delay = dialog.findChild<QLineEdit*>(QStringLiteral("range5"));
        ASSERT_TRUE(mode && delay);
        mode->click();
        ASSERT_TRUE(delay->isEnabled());
        delay->selectAll();
        QTest::keyClicks(delay, QStringLiteral("9")); // typed, as the panel keeps untouched values exact
        dialog.btn_ok->click();
    });
    EXPECT_TRUE(w.modified);
    // OK marks the window modified but still leaves the type's map untouched; Save below writes it
    // and clears the mark.
    EXPECT_EQ(shown->type->parameter_map(), prototype_before);
    w.btn_save->click();
    EXPECT_FALSE(w.modified);

    std::unique_ptr<Configuration> saved = stored(per_user_scope);
    const ConfiguredDevice* saved_card = nullptr;
    for (const auto& device : saved->devices)
        if (device->unique_identifier == card_id) saved_card = device.get();
    ASSERT_NE(saved_card, nullptr);
    const ParameterMap& values = saved_card->aliases.at(edited);
    // The typed 9 is stored as parameter 75, as a number.
    EXPECT_EQ(values.at(75), (Parameter{75, 9.0, "", parameter_has_number}));
    EXPECT_EQ(values.at(0), (Parameter{0, 1.0, "", parameter_has_number}));
    EXPECT_EQ(saved_card->aliases.at(other), other_before) << "the other alias is as it was";

    // A library that reads the saved scope opens the alias with its values.
    Configuration fresh_configuration(&storage);
    Lyn36Library fresh(&fresh_configuration, make_buses());
    fresh.reload_configuration();
    ConfiguredDevice* opened = fresh.find_entry_by_name(edited);
    ASSERT_NE(opened, nullptr);
    ASSERT_NO_THROW(fresh.open_device(*opened, edited));
    for (const auto& [id, value] : std::vector<std::pair<unsigned int, double>>{{75, 9.0}, {0, 1.0}}) {
        double number = -1;
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        fresh.get_parameter(static_cast<unsigned int>(opened->id), id, &number, text, &type);
        EXPECT_EQ(number, value) << id;
    }
    // Closed, so no open device is left behind.
    fresh.close_device(*opened);

    // The module's alias without the module; OK without changes, by Enter, still counts as an edit.
    ASSERT_NE(alias_row(module_id, "WENO-8257_0"), nullptr);
    ASSERT_EQ(alias_row(module_id, "WENO-8257_0")->parent()->data(item_state_role).toInt(),
              ConfiguredDevice::state_not_connected);
    configure(alias_row(module_id, "WENO-8257_0"),
              [](DeviceParametersDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Enter); });
    EXPECT_TRUE(w.modified);
    w.modified = false;
}

// Saves a picture of the widget as <name>.png among the screenshots.
void save_screenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(ZK_SCREENSHOTS_DIR);
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(std::string(ZK_SCREENSHOTS_DIR) + "/" + name + ".png")));
}

// For each language a new window is opened. The versions dialog must show the translated title and
// the same text as versions_text for the window's library, and the parameters dialog the
// translated title and cancel label; cancelling leaves the window unmodified.
TEST_F(MainWindowHardware, the_versions_and_parameters_dialogs_speak_the_active_language) {
    const std::string card_id = entry(2).unique_identifier;
    const std::string alias = entry(2).aliases.begin()->first;
    store();
    struct Row {
        double language;
        const char *suffix, *versions, *parameters, *cancel;
    };
    for (const Row& row : {Row{1, "en", "Versions", "Device parameters", "Cancel"},
                           Row{0, "cs", "Verze", "Parametry zařízení", "Zrušit"}}) {
        SCOPED_TRACE(row.suffix);
        // The language is activated before the window is made, so the window and its dialogs are
        // built in it.
        activate_language_by_id(AdminApplication::instance().locales, row.language);
        MainWindow& w = open_window();
        QString title, text;
        {
            ModalWatcher watcher([&](QWidget* modal) {
                auto* dialog = dynamic_cast<VersionsDialog*>(modal);
                if (!dialog) return false;
                title = dialog->windowTitle();
                text = dialog->txt->toPlainText();
                save_screenshot(*dialog, std::string("versions-") + row.suffix);
                dialog->accept();
                return true;
            });
            w.btn_drivers_info->click();
        }
        EXPECT_EQ(title, QString::fromUtf8(row.versions));
        EXPECT_EQ(text.toStdString(), versions_text(w.lyn36()));
        EXPECT_TRUE(text.contains(QStringLiteral("libzorek_ox9162.so: 1.0\n"))) << text.toStdString();
        configure(alias_row(card_id, alias), [&](DeviceParametersDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(row.parameters));
            EXPECT_EQ(dialog.btn_close->text(), QString::fromUtf8(row.cancel));
            save_screenshot(dialog, std::string("device-parameters-mrv-") + row.suffix);
            dialog.btn_close->click();
        });
        EXPECT_FALSE(w.modified);
        // The window is destroyed so that the next row builds a new one in the other language.
        window.reset();
    }
    // English is active again afterwards, as SetUp left it.
    activate_language_by_id(AdminApplication::instance().locales, 1);
}

} // namespace
