/*
 * Builds the window's device tree from its own library instance and keeps it in step with edits,
 * loads and saves. rebuild_tree turns the library's bus list and device entries into bus rows with
 * device children and alias grandchildren, each tagged through item_kind_role and item_value_role.
 * Lookups such as entry_of_item check a stored entry pointer against the library's entries before
 * handing it out. Alias renames arrive through devices_itemChanged, which either applies the new
 * name or puts the old text back. Saving compares the scope's stored bytes with those recorded at
 * the last load or save, and asks the user when they differ.
 */
#include "gui/admin/main_window.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cctype>

#include "core/alias_names.h"
#include "core/generic_device.h"
#include "core/translations.h"
#include "core/utilities.h"
#include "devices/buses.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/error_box.h"
#include "gui/admin/wait_cursor.h"

namespace {

// The image of each device state.
constexpr const char* state_icons[] = {
    ":/images/device_disconnected.png",
    ":/images/device_available.png",
    ":/images/device_occupied.png",
    ":/images/device_unknown.png",
};

// Looks the text up in the translations and reads the result as UTF-8.
QString tr_text(const char* text) { return QString::fromUtf8(translate_message(text)); }

// The bus an entry is filed under: its type's information record 9001.
std::string bus_of(const ConfiguredDevice& entry) {
    // An entry without a type, or a type lacking record 9001, gets the empty name. rebuild_tree
    // then finds no bus row for it unless some bus is named empty, and deletes the device row.
    if (!entry.type) return {};
    const auto found = entry.type->info.find(9001);
    return found == entry.type->info.end() ? std::string() : found->second.alnum;
}

std::string lower_case(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Bus names go
    // through here for their icon paths: a bus named USB gives :/images/usb.png.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Why an alias name is refused.
QString alias_refusal(AliasNameProblem problem) {
    // Only too_long gets the size message. Every other value, none included, gets the
    // control-character text.
    if (problem == AliasNameProblem::too_long)
        return QString::fromUtf8(
            printf_to_string(translate_message("An alias can hold at most %d bytes."), static_cast<int>(alias_name_bytes)));
    return tr_text("An alias cannot hold control characters.");
}

} // namespace

MainWindow::MainWindow(QWidget* parent, std::vector<DevicesProvider*> extra_providers)
    : QMainWindow(parent), library(&configuration, make_buses(), std::move(extra_providers)) {
    // The library gets the application's language id before the tree is built for the first time.
    library.set_parameter(0, language_parameter, AdminApplication::instance().language_id, nullptr, 1, 0);
    setupUi(this);
    devices->setModel(&model);
    devices->setItemDelegate(&delegate);
    // Lets eventFilter see the view's key presses, so Return can start an edit.
    devices->installEventFilter(this);
    connect(devices->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::devices_currentChanged);
    connect(&model, &QStandardItemModel::itemChanged, this, &MainWindow::devices_itemChanged);
    // After the refused paste's editor has gone.
    connect(&delegate, &DevicesItemDelegate::alias_refused, this, &MainWindow::show_alias_refusal,
            Qt::QueuedConnection);
    program_directory = QCoreApplication::applicationDirPath();
}

MainWindow::~MainWindow() {
    // The view outlives the members: it must not reach them meanwhile.
    devices->setModel(nullptr);
}

void MainWindow::show_error(const std::exception& e) { show_error_text(e.what()); }

void MainWindow::show_error_text(const std::string& what) {
    show_critical(this, std::string(translate_message("Error:")) + " " + what);
}

void MainWindow::show_alias_refusal(AliasNameProblem problem) {
    QMessageBox box(QMessageBox::Warning, QString(), alias_refusal(problem), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// ---- the tree

void MainWindow::build_bus_items(QList<QStandardItem*>& items) {
    // Only buses with providers get a row. rebuild_tree builds bus_names with the same test in the
    // same order, so an index into one list is an index into the other.
    for (GenericBus* bus : library.bus_list()) {
        if (!bus->has_providers()) continue;
        std::string text = bus->name();
        const auto missing = bus->missing_drivers();
        if (!missing.empty()) {
            std::string names;
            for (const std::string& name : missing) names += " " + name;
            // With the untranslated format, missing drivers a and b give names " a b" and the text
            // "Bus (missing drivers:  a b)", with two spaces after the colon.
            text += " " + printf_to_string(translate_message("(missing drivers: %s)"), names.c_str());
        }
        auto* row = new QStandardItem(QString::fromUtf8(text));
        row->setData(bus_item, item_kind_role);
        row->setIcon(QIcon(QString::fromStdString(printf_to_string(":/images/%s.png", lower_case(bus->name()).c_str()))));
        row->setEditable(false);
        items.append(row);
    }
}

void MainWindow::build_alias_items(ConfiguredDevice& entry, QStandardItem* device_row) {
    // Old alias rows are removed first, so a second call after an alias change rebuilds the list
    // instead of adding to it.
    device_row->removeRows(0, device_row->rowCount());
    QList<QStandardItem*> rows;
    for (const auto& [name, parameters] : entry.aliases) {
        auto* row = new QStandardItem(QIcon(QStringLiteral(":/images/alias.png")), QString::fromUtf8(name));
        row->setData(alias_item, item_kind_role);
        // The name is kept apart from the shown text, so devices_itemChanged can compare the
        // edited text with the name the alias had.
        row->setData(QVariant::fromValue(name), item_value_role);
        rows.append(row);
    }
    // Filled before they are appended: no change reaches the rename handler.
    for (QStandardItem* row : rows) device_row->appendRow(row);
}

void MainWindow::rebuild_tree() {
    // The wait cursor and the devices cache are both held until the whole tree is built.
    WaitCursor cursor;
    Lyn36Library::AcquireDevicesCache cache(library);
    // A click's waiting edit would open on a row that is gone.
    devices->drop_waiting_edit();
    // Clearing deletes every old item, so any item pointer taken from the tree before this is
    // stale afterwards.
    model.clear();
    QList<QStandardItem*> bus_rows;
    build_bus_items(bus_rows);
    std::vector<std::string> bus_names;
    for (GenericBus* bus : library.bus_list())
        if (bus->has_providers()) bus_names.emplace_back(bus->name());
    // The bus rows are not in the model yet. If anything throws, the catch deletes them, together
    // with any device rows already under them, and rethrows.
    try {
        for (const auto& owned : library.device_entries()) {
            ConfiguredDevice& entry = *owned;
            const std::string bus = bus_of(entry);
            std::string text = printf_to_string(translate_message("%s (%s)"), entry.device_type.c_str(),
                                                entry.readable_unique_identifier.c_str());
            auto* row = new QStandardItem();
            row->setEditable(false);
            row->setData(device_item, item_kind_role);
            // A raw pointer to the entry. entry_of_item later confirms it against the library's
            // entries before using it.
            row->setData(QVariant::fromValue(&entry), item_value_role);
            int state = ConfiguredDevice::state_not_connected;
            try {
                state = library.device_state(entry);
                if (entry.instance && !entry.instance->problem_text.empty()) text += " " + entry.instance->problem_text;
            } catch (const Error& e) {
                text += printf_to_string(translate_message(" error: %s"), e.what());
                state = ConfiguredDevice::state_not_connected;
            }
            // Keeps the index within state_icons' four entries. Any other value is treated as not
            // connected.
            if (state < 0 || state > 3) state = ConfiguredDevice::state_not_connected;
            row->setData(state, item_state_role);
            row->setIcon(QIcon(QString::fromLatin1(state_icons[state])));
            row->setText(QString::fromUtf8(text));
            build_alias_items(entry, row);
            // bus_index equals bus_names.size() when the bus has no row; that device row is
            // deleted instead of shown.
            const auto bus_index = std::find(bus_names.begin(), bus_names.end(), bus) - bus_names.begin();
            if (bus_index < static_cast<std::ptrdiff_t>(bus_names.size())) bus_rows[bus_index]->appendRow(row);
            else delete row;
        }
    } catch (...) {
        qDeleteAll(bus_rows);
        throw;
    }
    // Each bus row goes in whole, children included.
    for (QStandardItem* row : bus_rows) model.invisibleRootItem()->appendRow(row);
    // The clear reset the current index, so the buttons are updated for the new tree.
    devices->expandAll();
    devices_currentChanged();
}

ConfiguredDevice* MainWindow::entry_of_item(QStandardItem* item) const {
    // Only device rows qualify. The pointer is returned only if some library entry still owns it,
    // so a removed device gives null, never a dangling pointer.
    if (!item || item->data(item_kind_role).toInt() != device_item) return nullptr;
    auto* entry = item->data(item_value_role).value<ConfiguredDevice*>();
    for (const auto& held : library.device_entries())
        if (held.get() == entry) return entry;
    return nullptr;
}

std::string MainWindow::alias_name_of_item(QStandardItem* item) const {
    if (!item) return {};
    return item->data(item_value_role).value<std::string>();
}

void MainWindow::alias_of_item(QStandardItem* item, ConfiguredDevice*& entry, std::string& name) const {
    // Of all rows, only an alias row has a device row as its parent, so entry is non-null only for
    // alias items.
    entry = item ? entry_of_item(item->parent()) : nullptr;
    name = alias_name_of_item(item);
}

QStandardItem* MainWindow::current_item() const { return model.itemFromIndex(devices->currentIndex()); }

QStandardItem* MainWindow::device_item_of(QStandardItem* item) const {
    if (!item) return nullptr;
    switch (item->data(item_kind_role).toInt()) {
    case device_item: return item;
    case alias_item: return item->parent();
    default: return nullptr;
    }
}

// ---- editing

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == devices && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = devices->currentIndex();
        // The Return that ends an edit comes on here from the editor: the view is still editing then.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (model.flags(current) & Qt::ItemIsEditable) &&
            !delegate.editing && !devices->indexWidget(current)) {
            // The result records whether an editor opened, which keeps a following Return from
            // being taken as a new start.
            delegate.editing = devices->start_edit(current);
            // The key is consumed, so the view's own key handling never sees this Return.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::devices_itemChanged(QStandardItem* item) {
    // The setText and setData calls below emit itemChanged again; this flag makes those nested
    // calls return at once.
    if (in_item_changed) return;
    in_item_changed = true;
    guarded([&] {
        if (item->data(item_kind_role).toInt() == alias_item) {
            ConfiguredDevice* entry = entry_of_item(item->parent());
            const std::string old_name = alias_name_of_item(item);
            const std::string new_name = item->text().toStdString();
            if (entry && new_name != old_name) {
                const AliasNameProblem problem = alias_name_problem(new_name);
                // An empty name is reverted silently, with no warning.
                if (new_name.empty()) {
                    item->setText(QString::fromUtf8(old_name));
                } else if (problem != AliasNameProblem::none) {
                    show_alias_refusal(problem);
                    item->setText(QString::fromUtf8(old_name));
                } else if (library.rename_alias(*entry, old_name, new_name)) {
                    item->setData(QVariant::fromValue(new_name), item_value_role);
                } else {
                    QMessageBox box(QMessageBox::Warning, QString(), tr_text("This alias already exists."),
                                    QMessageBox::Ok, this);
                    box.setTextFormat(Qt::PlainText);
                    box.exec();
                    item->setText(QString::fromUtf8(old_name));
                }
            }
        }
        // Any change that reaches this point marks the window modified, whether the alias was
        // renamed, reverted or left alone.
        modified = true;
    });
    // guarded catches everything the body throws, so this reset is always reached.
    in_item_changed = false;
}

// ---- loading, saving, closing

bool MainWindow::load_configuration() {
    WaitCursor cursor;
    try {
        // Taken before the load: a save in between shows as a change later, never the reverse.
        std::optional<std::string> before = stored_data_bytes(scope);
        library.load_configuration(scope);
        // Recorded only after a successful load. A failing load keeps the previous record and
        // state.
        known_data_bytes = std::move(before);
        data_bytes_known = true;
    } catch (const Error& e) {
        show_error(e);
        return false;
    }
    return true;
}

MainWindow::SaveOutcome MainWindow::ask_about_changed_file() {
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr_text("Another program has saved the configuration since it was read here."),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr_text("Reload it (the changes made here are lost), overwrite it, or cancel?"));
    QPushButton* reload = box.addButton(tr_text("Reload"), QMessageBox::DestructiveRole);
    QPushButton* overwrite = box.addButton(tr_text("Overwrite"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
    box.setDefaultButton(cancel);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Overwrite returns saved, and save_checked then goes on to write.
    if (clicked == overwrite) return SaveOutcome::saved;
    // Cancel, Escape, or closing the box all give cancelled.
    if (clicked != reload) return SaveOutcome::cancelled;
    // A failed reload has already shown its error and keeps the tree and the modified flag.
    // reloaded is returned all the same.
    if (load_configuration()) {
        rebuild_tree();
        modified = false;
    }
    return SaveOutcome::reloaded;
}

MainWindow::SaveOutcome MainWindow::save_checked() {
    try {
        // No check is made before the first successful load or save. Two empty optionals compare
        // equal, so a scope without data then and now counts as unchanged.
        if (data_bytes_known && stored_data_bytes(scope) != known_data_bytes) {
            const SaveOutcome answer = ask_about_changed_file();
            if (answer != SaveOutcome::saved) return answer;
        }
        WaitCursor cursor;
        library.save_configuration(scope);
        // Read back after writing, so the next save compares against what this window wrote.
        known_data_bytes = stored_data_bytes(scope);
        data_bytes_known = true;
    } catch (const Error& e) {
        show_error(e);
        return SaveOutcome::failed;
    }
    return SaveOutcome::saved;
}

bool MainWindow::save_configuration() { return save_checked() == SaveOutcome::saved; }

void MainWindow::on_btn_save_clicked() {
    guarded([&] {
        // modified is cleared only when the write happened. A reload clears it itself, and cancel
        // or failure leaves it set.
        if (save_configuration()) modified = false;
    });
}

bool MainWindow::ask_save_modified() {
    QMessageBox box(QMessageBox::Question, QString(), tr_text("Configuration was modified."), QMessageBox::NoButton,
                    this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(tr_text("Save"), QMessageBox::AcceptRole);
    box.addButton(tr_text("Don't save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setEscapeButton(cancel);
    box.setDefaultButton(save);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Closing the box without any button counts as cancel.
    if (!clicked || clicked == cancel) return false;
    // Don't save: the caller goes ahead without writing.
    if (clicked != save) return true;
    switch (save_checked()) {
    case SaveOutcome::saved:
    // After a reload the window's changes are gone, so nothing is left to lose.
    case SaveOutcome::reloaded: return true;
    case SaveOutcome::failed:
    case SaveOutcome::cancelled: return false;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool close = true;
    // If the question throws, guarded shows the error and close stays true, so the window still
    // closes.
    guarded([&] { close = !modified || ask_save_modified(); });
    if (close) event->accept();
    else event->ignore();
}

int run_main_window(int scope) {
    MainWindow window;
    window.show();
    // scope is set before the load, which reads it.
    window.scope = scope;
    // A failed load shows its error and leaves the tree empty; the window keeps running either
    // way.
    if (window.load_configuration()) window.rebuild_tree();
    return QApplication::exec();
}
