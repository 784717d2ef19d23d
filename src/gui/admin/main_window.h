#pragma once
// The administration program's main window: buses, configured devices with
// their states and aliases as a tree, and the actions on them, all on a
// library instance of its own working on the chosen configuration scope.
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/lyn36_library.h"
#include "gui/admin/devices_item_delegate.h"
#include "ui_MainWindow.h"

class DevicesProvider;

// The data roles of the tree's items.
inline constexpr int item_kind_role = Qt::UserRole;      // ItemKind
inline constexpr int item_value_role = Qt::UserRole + 1; // device: ConfiguredDevice*, alias: std::string
inline constexpr int item_state_role = Qt::UserRole + 2; // device: its state (0 to 3)

enum ItemKind { bus_item = 0, device_item = 1, alias_item = 2 };

class MainWindow : public QMainWindow, public Ui::MainWindow {
    Q_OBJECT

public:
    // extra_providers (not owned) join the window's library: tests hand in
    // their hardware this way.
    explicit MainWindow(QWidget* parent = nullptr, std::vector<DevicesProvider*> extra_providers = {});
    ~MainWindow() override;

    void rebuild_tree();
    // The bus rows, each with no children yet; buses without providers are left out.
    void build_bus_items(QList<QStandardItem*>& items);
    void build_alias_items(ConfiguredDevice& entry, QStandardItem* device_row);
    void show_error(const std::exception& e);
    // The warning that an alias name is refused, the old name staying.
    void show_alias_refusal(AliasNameProblem problem);
    // False when the user cancels or the chosen save fails: nothing is lost.
    bool ask_save_modified();
    bool load_configuration();
    // How a save ended. Before writing, a data file that changed since this
    // window read it (another program saved) is asked about: reload it,
    // dropping the window's changes; overwrite it; or cancel.
    enum class SaveOutcome { saved, failed, reloaded, cancelled };
    SaveOutcome save_checked();
    // save_checked() == saved.
    bool save_configuration();
    // The entry of a device row while the library still holds it, else null.
    ConfiguredDevice* entry_of_item(QStandardItem* item) const;
    std::string alias_name_of_item(QStandardItem* item) const;
    void alias_of_item(QStandardItem* item, ConfiguredDevice*& entry, std::string& name) const;

    Lyn36Library& lyn36() { return library; }
    QStandardItemModel& tree_model() { return model; }
    DevicesItemDelegate& item_delegate() { return delegate; }

    bool modified = false;
    int scope = per_user_scope;
    // Where the tester program is looked for: this program's directory.
    QString program_directory;

public Q_SLOTS:
    void closeEvent(QCloseEvent* event) override;
    void devices_currentChanged();
    void devices_itemChanged(QStandardItem* item);
    void on_btn_refresh_clicked();
    void on_btn_delete_all_devices_clicked();
    void on_btn_delete_device_clicked();
    void on_btn_add_alias_clicked();
    void on_btn_delete_alias_clicked();
    void on_btn_configure_alias_clicked();
    void on_btn_dev_info_clicked();
    void on_btn_tester_clicked();
    void on_btn_error_identification_clicked();
    void on_btn_drivers_info_clicked();
    void on_btn_save_clicked();
    void on_btn_import_clicked();
    void on_btn_export_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a slot's body; whatever escapes it is shown and the window goes on.
    template <class Body>
    void guarded(Body&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            show_error(e);
        } catch (...) {
            show_error_text("unknown exception");
        }
    }
    void show_error_text(const std::string& what);
    bool ask_question(const char* text);
    // The question about a data file another program changed.
    SaveOutcome ask_about_changed_file();
    QStandardItem* current_item() const;
    QStandardItem* device_item_of(QStandardItem* item) const;
    void start_tester(const std::string& alias);

    ConfigurationStorage storage;
    Configuration configuration{&storage};
    Lyn36Library library;
    QStandardItemModel model{this};
    DevicesItemDelegate delegate{this};
    bool in_item_changed = false; // devices_itemChanged's own changes
    // The scope's data file as this window last read or wrote it.
    std::optional<std::string> known_data_bytes;
    bool data_bytes_known = false;
};

// The main-window step of the program's start-up.
int run_main_window(int scope);
