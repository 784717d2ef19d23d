// The main window's tree and device information over virtual hardware, with
// the outside libraries loaded as the program loads them.
#include <gtest/gtest.h>

#include <QtWidgets/QMessageBox>

#include <cstdint>

#include "administration_fixture.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/main_window.h"
#include "support/child_process.h"
#include "support/modal_watcher.h"
#include "zorek_sim/control.h"

namespace {


// The tree and button checks all run in language 1, with the fixture's four found entries in
// place.
class MainWindowHardware : public AdministrationTest {
protected:
    void SetUp() override {
        AdministrationTest::SetUp();
        if (HasFatalFailure()) return;
        // The message texts compared below are those of language 1.
        AdminApplication::instance().language_id = 1;
        activate_language_by_id(AdminApplication::instance().locales, 1);
        library().add_found_devices();
        ASSERT_EQ(library().device_entries().size(), 4u);
    }
    void TearDown() override {
        // The window is destroyed before the base teardown, so it never outlives what the fixture
        // sets up.
        window.reset();
        AdministrationTest::TearDown();
    }
    // The stored per-user scope, selected for programs the test starts.
    void store() {
        // The window and any child process load from this stored per-user scope, switched to
        // local.
        library().save_configuration(per_user_scope);
        Configuration per_user(&storage);
        per_user.load(per_user_scope);
        per_user.use_local_scope = true;
        per_user.save(per_user_scope);
    }
    MainWindow& open_window() {
        window = std::make_unique<MainWindow>();
        window->scope = per_user_scope;
        window->show();
        // The tree is rebuilt only when the configuration loads.
        if (window->load_configuration()) window->rebuild_tree();
        return *window;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowHardware, the_tree_shows_free_held_absent_and_unknown_devices_under_one_enumeration) {
    load_hardware(true); // the other process sees the same hardware
    ASSERT_TRUE(library().rename_alias(entry(3), "MRV-4267AL_1", "held"));
    entry(2).add_alias("b");
    entry(2).add_alias("B");
    store();
    ChildProcess holder(ZK_DEVICE_HOLDER, {"held"});
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.read_line(), std::optional<std::string>("open"));
    // S1 is removed from the simulated bus, so its configured entry is absent when the window
    // opens.
    ASSERT_EQ(zk_sim_remove_device("S1"), ZK_SIM_OK) << zk_sim_refusal(); // the WENO-8257 is configured, absent

    // Loading the configuration and building the tree with every entry's state costs exactly one
    // scan per counter.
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
    // bus is the top-level row (0 USB, 1 PCI), row the device under it, entry the index in
    // device_entries, and state and aliases what that row should show.
    struct Row {
        int bus, row;
        size_t entry;
        int state;
        std::vector<std::string> aliases;
    };
    const auto& entries = w.lyn36().device_entries();
    ASSERT_EQ(entries.size(), 4u);
    // States: absent WENO-8257 0, unknown type 3, free card 1, held card 2. Alias rows are in byte
    // order, so "B" comes before "MRV-4267AL_0", which comes before "b".
    for (const Row& row : std::vector<Row>{{0, 0, 0, 0, {"WENO-8257_0"}},
                                           {0, 1, 1, 3, {}},
                                           {1, 0, 2, 1, {"B", "MRV-4267AL_0", "b"}},
                                           {1, 1, 3, 2, {"held"}}}) {
        SCOPED_TRACE(row.entry);
        ASSERT_LT(row.row, model.item(row.bus)->rowCount());
        QStandardItem* device = model.item(row.bus)->child(row.row);
        const ConfiguredDevice& entry = *entries.at(row.entry);
        const std::string text = entry.device_type + " (" + entry.readable_unique_identifier + ")";
        // The row text only has to begin with the type and readable identifier; more may follow
        // it.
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
    // For the unknown type, every alias and device action stays disabled.
    for (QPushButton* button : {w.btn_add_alias, w.btn_delete_alias, w.btn_configure_alias, w.btn_dev_info, w.btn_tester})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    // Held elsewhere: no information and no tester, but its aliases can change.
    w.devices->setCurrentIndex(model.item(1)->child(1)->child(0)->index());
    EXPECT_TRUE(w.btn_add_alias->isEnabled());
    EXPECT_TRUE(w.btn_configure_alias->isEnabled());
    EXPECT_FALSE(w.btn_dev_info->isEnabled());
    EXPECT_FALSE(w.btn_tester->isEnabled());
    holder.close_input();
    // Closing its input lets the holder release the card and exit with 0.
    EXPECT_EQ(holder.wait(), 0);
}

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
        std::vector<SeenBox> boxes;
        {
            // The watcher answers each box with the accept role and records it, and it is gone
            // before the checks, at the end of this scope.
            ModalWatcher watcher(answer_boxes(boxes, QMessageBox::AcceptRole));
            w.btn_dev_info->click();
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, row.icon);
        EXPECT_EQ(boxes[0].format, Qt::PlainText);
        if (row.icon == QMessageBox::Warning) {
            EXPECT_EQ(boxes[0].text, QStringLiteral("Device type does not provide information."));
        } else {
            // The information box holds 16 bytes of plain text that begin with the type name.
            EXPECT_EQ(boxes[0].text.toStdString().size(), 16u) << boxes[0].text.toStdString();
            EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("WENO-8257")));
        }
        // Another library instance can open it afterwards.
        ConfiguredDevice* same = nullptr;
        // The fixture's own library finds its entry with the same identifier; opening and closing
        // that entry without an exception shows the information request left the device free.
        for (const auto& held : library().device_entries())
            if (held->unique_identifier == w.entry_of_item(device)->unique_identifier) same = held.get();
        ASSERT_NE(same, nullptr);
        ASSERT_FALSE(same->aliases.empty());
        EXPECT_NO_THROW(library().open_device(*same, same->aliases.begin()->first));
        EXPECT_NO_THROW(library().close_device(*same));
    }
}

} // namespace
