// The parameters dialog through Zk_Visual_Parameters on virtual hardware: the
// test owns the application object and drives the modal dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QtCore/QDir>
#include <QtCore/QTranslator>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "child_process.h"
#include "core/outside_libraries.h"
#include "gui/locales/qt_translation_resources.h"
#include "modal_driver.h"
#include "support/virtual_card_test.h"

namespace {

// device_id 0 stands for a WENO-8257 module on USB. The overrides become that alias's stored
// parameters.
struct DeviceEntry {
    zk_u32 device_id; // a card; 0: a WENO-8257 module
    const char* alias;
    std::vector<Parameter> overrides = {};
};

class ParametersDialog : public VirtualHardwareTest {
protected:
    static void SetUpTestSuite() { load_shared_libraries(); }

    // The devices on the virtual buses, one alias each, and a library context in English.
    void use(const std::vector<DeviceEntry>& devices) {
        // Cards get slots 1, 2, … on bus 1 in list order, and modules get serials S1, S2, …. The
        // records follow the same order, so each alias maps to its own device.
        std::string fixture = "settings: {timeout_scale: 0.05, abort_on_violation: false}\ncards:\n";
        std::string modules = "modules:\n";
        std::vector<ConfiguredDeviceRecord> records;
        int slot = 0, serial = 0;
        for (const DeviceEntry& d : devices) {
            if (d.device_id) {
                ++slot;
                fixture += "  - {bridge: " + card_bridge(d.device_id) + ", device_id: " + std::to_string(d.device_id) +
                           ", bus: 1, slot: " + std::to_string(slot) + "}\n";
                records.push_back({card_type_name(d.device_id), card_unique_identifier(d.device_id, slot),
                                   "bus:1 slot:" + std::to_string(slot), "", d.alias, d.overrides});
            } else {
                const std::string s = "S" + std::to_string(++serial);
                modules += "  - {model: weno-8257, serial: " + s + ", options: {values: self-describing}}\n";
                records.push_back({"WENO-8257", "usb1_0403C250" + s, "sn:" + s, s, d.alias, d.overrides});
            }
        }
        load_fixture(fixture + modules);
        // A fatal failure inside load_fixture stops the setup here, before any configuration is
        // written.
        if (HasFatalFailure()) return;
        write_configuration(records);
        start_library_context(records.size());
        ASSERT_EQ(Zk_Set_Parameters(0, 350, 1, nullptr, 1, 0), 0);
    }

    // Returns -1 when the call leaves the number untouched. A failing call is reported with its
    // id.
    static double parameter(unsigned int handle, int id) {
        double number = -1;
        char text[ZK_TEXT_SIZE];
        int type = 0;
        EXPECT_EQ(Zk_Get_Parameters(handle, id, &number, text, &type), 0) << id;
        return number;
    }

    // Both files of the per-user scope.
    std::string stored_files() const {
        // Each file is followed by a NUL, so bytes moving from one file to the other still change
        // the result. A missing file counts as empty.
        std::string bytes;
        for (const char* name : {"/user/zorek_daq.dat", "/user/zorek_daq.cfg"}) {
            std::ifstream file(directory.path() + name, std::ios::binary);
            std::stringstream contents;
            contents << file.rdbuf();
            bytes += contents.str() + '\0';
        }
        return bytes;
    }

    // Zk_Visual_Parameters with action run on the dialog once it shows.
    static int run_dialog(unsigned int handle, ModalDriver::Action action) {
        // The driver exists before the modal call, so its action can run once the dialog shows.
        // ran() fails the test if the dialog never appeared.
        ModalDriver driver(std::move(action));
        const int result = Zk_Visual_Parameters(handle);
        EXPECT_TRUE(driver.ran());
        return result;
    }
};

// Throws when no widget has that name, so a renamed widget fails the test and names the widget.
template <class Widget = QWidget>
Widget& child(QDialog& dialog, const char* name) {
    auto* widget = dialog.findChild<Widget*>(name);
    if (!widget) throw std::runtime_error(std::string("no widget ") + name);
    return *widget;
}

// Replaces the text by typing, so the validator checks each key, unlike setText.
void type_into(QDialog& dialog, const char* edit_name, const char* text) {
    auto& edit = child<QLineEdit>(dialog, edit_name);
    edit.selectAll();
    QTest::keyClicks(&edit, text);
}

void save_screenshot(QDialog& dialog, const std::string& name) {
    QDir().mkpath(ZK_SCREENSHOTS_DIR);
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString(std::string(ZK_SCREENSHOTS_DIR) + "/" + name + ".png")));
}

// Card 0x147 is shown as MRV-4267AL. range1 is id 71 and range0 is id 70. Typing 128 leaves 12
// because 128 is over 127. OK applies the values to the open handle and leaves both stored files
// byte for byte.
TEST_F(ParametersDialog, set_only_for_this_connection_applies_without_saving) {
    use({{0x147, "a"}});
    const unsigned int handle = open("a");
    const std::string before = stored_files();
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             EXPECT_EQ(dialog.windowTitle(), "Device parameters");
                             EXPECT_EQ(child<QLabel>(dialog, "alias_name").text(), "a (MRV-4267AL)");
                             EXPECT_EQ(dialog.focusWidget(), &child(dialog, "btn_ok"));
                             EXPECT_FALSE(dialog.testAttribute(Qt::WA_QuitOnClose));
                             child<QAbstractButton>(dialog, "init_use_parameters").click();
                             type_into(dialog, "range1", "42");
                             type_into(dialog, "range0", "128"); // the 8 is refused
                             child<QAbstractButton>(dialog, "btn_ok").click();
                         }),
              0);
    EXPECT_EQ(parameter(handle, 0), 1.0);
    EXPECT_EQ(parameter(handle, 71), 42.0);
    EXPECT_EQ(parameter(handle, 70), 12.0);
    EXPECT_EQ(stored_files(), before);
}

// Two aliases of the same card type. Only "a" gets the saved value; "b" must still read the
// prototype's defaults after the files are read again.
TEST_F(ParametersDialog, save_permanently_changes_only_this_alias) {
    use({{0x147, "a"}, {0x147, "b"}});
    const unsigned int handle = open("a");
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             child<QAbstractButton>(dialog, "init_use_parameters").click();
                             type_into(dialog, "range2", "17");
                             child<QAbstractButton>(dialog, "btn_save_permanently").click();
                         }),
              0);
    EXPECT_EQ(parameter(handle, 72), 17.0);
    start_library_context(2); // reads the stored file again
    const unsigned int again = open("a");
    EXPECT_EQ(parameter(again, 0), 1.0);
    EXPECT_EQ(parameter(again, 72), 17.0);
    const unsigned int other = open("b");
    const ParameterMap defaults = prototype_parameters("MRV-4267AL");
    EXPECT_EQ(parameter(other, 0), defaults.at(0).num);
    EXPECT_EQ(parameter(other, 72), defaults.at(72).num);
}

TEST_F(ParametersDialog, defaults_then_cancel_escape_or_close_change_nothing) {
    use({{0x147, "a", {{0, 1.0, "", 1}, {71, 5.0, "", 1}}}});
    const unsigned int handle = open("a");
    const std::string before = stored_files();
    // Cancel button, Escape key and window close: each must leave as if nothing was clicked.
    const std::function<void(QDialog&)> leave[] = {
        [](QDialog& dialog) { child<QAbstractButton>(dialog, "btn_close").click(); },
        [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](QDialog& dialog) { dialog.close(); },
    };
    for (const auto& way : leave) {
        EXPECT_EQ(run_dialog(handle,
                             [&](QDialog& dialog) {
                                 child<QAbstractButton>(dialog, "btn_defaults").click();
                                 EXPECT_TRUE(child<QAbstractButton>(dialog, "init_use_default").isChecked());
                                 way(dialog);
                             }),
                  0);
        // Id 0 is 1 and id 71 is 5, the alias's overrides, not the defaults shown before leaving.
        EXPECT_EQ(parameter(handle, 0), 1.0);
        EXPECT_EQ(parameter(handle, 71), 5.0);
    }
    EXPECT_EQ(stored_files(), before);
}

// Return on the focused OK button must apply like a click, here applying the defaults that were
// just loaded.
TEST_F(ParametersDialog, enter_sets_for_this_connection) {
    use({{0x147, "a", {{0, 1.0, "", 1}, {71, 5.0, "", 1}}}});
    const unsigned int handle = open("a");
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             child<QAbstractButton>(dialog, "btn_defaults").click();
                             child(dialog, "btn_ok").setFocus();
                             QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
                         }),
              0);
    const ParameterMap defaults = prototype_parameters("MRV-4267AL");
    EXPECT_EQ(parameter(handle, 0), defaults.at(0).num);
    EXPECT_EQ(parameter(handle, 71), defaults.at(71).num);
}

// Card 0x141 gets the no-parameters panel, yet the container's own port_overlap_trim still stores
// id 280.
TEST_F(ParametersDialog, a_card_without_parameters_shows_the_text_and_stores_280) {
    use({{0x141, "a"}});
    const unsigned int handle = open("a");
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             auto& panel = child(dialog, "DevNoParameters");
                             ASSERT_NE(panel.findChild<QLabel*>("label"), nullptr);
                             EXPECT_EQ(panel.findChild<QLabel*>("label")->text().toStdString(),
                                       "This device does not have any parameters.");
                             child<QAbstractButton>(dialog, "port_overlap_trim").click();
                             child<QAbstractButton>(dialog, "btn_ok").click();
                         }),
              0);
    EXPECT_EQ(parameter(handle, 280), 1.0);
}

TEST_F(ParametersDialog, weno_digital_inputs_are_taken) {
    use({{0, "w"}});
    const unsigned int handle = open("w");
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             child<QAbstractButton>(dialog, "include_di").click();
                             child<QAbstractButton>(dialog, "btn_ok").click();
                         }),
              0);
    EXPECT_EQ(parameter(handle, 14), 1.0);
}

// A delay the dialog shows and keeps but the module cannot take (it holds a
// byte) is refused when the module would be programmed, never wrapped.
TEST_F(ParametersDialog, weno_delays_beyond_127_in_the_map_are_error_11) {
    use({{0, "w"}});
    const unsigned int handle = open("w");
    for (int code : configure_channels(handle, {{0, 0}})) ASSERT_EQ(code, 0);
    // Writing the map directly skips the dialog's validator, which would never let 300 into an
    // edit.
    library_context()->library.find_entry(handle).instance->edit_parameter_map([](ParameterMap& map) { map.at(71).num = 300.0; });
    double frequency = 1000, period = 0;
    // Only the remainder modulo 1000 is compared, so any higher part of the returned code is
    // ignored.
    EXPECT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period) % 1000, 11);
}

TEST_F(ParametersDialog, mrh_directions_reach_the_card) {
    use({{0x302, "d"}});
    const unsigned int handle = open("d");
    EXPECT_EQ(run_dialog(handle,
                         [](QDialog& dialog) {
                             child<QAbstractButton>(dialog, "p0_out").click();
                             child<QAbstractButton>(dialog, "p5_out").click();
                             child<QAbstractButton>(dialog, "init_use_parameters").click();
                             child<QAbstractButton>(dialog, "btn_ok").click();
                         }),
              0);
    // p0_out and p5_out set bits 0 and 5: 0x01 | 0x20 = 0x21.
    EXPECT_EQ(sim_get("ox952:1:1", "directions"), 0x21);
}

// A figure without target: the time from the call to the shown dialog, the
// first call of the process (the module loads) and the second.
TEST_F(ParametersDialog, time_to_the_shown_dialog) {
    use({{0x147, "a"}});
    const unsigned int handle = open("a");
    for (const char* call : {"first_call_ms", "second_call_ms"}) {
        const auto start = std::chrono::steady_clock::now();
        double shown_ms = 0;
        EXPECT_EQ(run_dialog(handle,
                             [&](QDialog& dialog) {
                                 shown_ms = std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - start)
                                                .count();
                                 // The dialog is rejected at once, so only the time until it
                                 // showed is measured.
                                 dialog.reject();
                             }),
                  0);
        // The figure goes into the test's recorded properties and onto stdout, and is checked
        // against no limit.
        RecordProperty(call, std::to_string(shown_ms));
        std::printf("%s: %.1f\n", call, shown_ms);
    }
}

// Screenshots of the dialog for the build tree, in English and in Czech.
TEST_F(ParametersDialog, screenshots) {
    use({{0x147, "mrv4x67"}, {0x151, "mrv4367"}, {0, "weno82"}});
    register_qt_translation_resources();
    QTranslator czech;
    ASSERT_TRUE(czech.load(":/translations/cs_cz.qm"));
    for (const char* language : {"en", "cs"}) {
        // Czech is installed only for the second pass and removed after the loop, so later tests
        // see English.
        if (std::string(language) == "cs") QApplication::installTranslator(&czech);
        for (const char* alias : {"mrv4x67", "mrv4367", "weno82"}) {
            const unsigned int handle = open(alias);
            EXPECT_EQ(run_dialog(handle,
                                 [&](QDialog& dialog) {
                                     save_screenshot(dialog, std::string(alias) + "_" + language);
                                     dialog.reject();
                                 }),
                      0);
            // Each handle is closed before the same alias is opened again in the next language
            // pass.
            EXPECT_EQ(Zk_Close_Driver(handle), 0);
        }
    }
    QApplication::removeTranslator(&czech);
}

// A host that made no application object: the module makes one for the
// dialog, and a cancelled dialog changes nothing.
TEST_F(ParametersDialog, a_host_without_an_application_object_gets_one) {
    load_fixture("settings: {abort_on_violation: false}\ncards:\n"
                 "  - {bridge: ox9162, device_id: 0x147, bus: 1, slot: 1}\n",
                 true);
    write_configuration({{card_type_name(0x147), card_unique_identifier(0x147, 1), "bus:1 slot:1", "", "a"}});
    const std::string before = stored_files();
    // Runs a separate process given alias "a". It must print the line "0 1", exit with 0 and leave
    // the stored files unchanged.
    ChildProcess host(ZK_DIALOG_HOST, {"a"});
    const auto answer = host.read_line();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "0 1");
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(stored_files(), before);
}

} // namespace
