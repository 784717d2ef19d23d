#include "gui/admin/entry_dialog.h"

#include <QtCore/QVariant>

#include <exception>
#include <string>

#include "core/configuration_reading.h"
#include "core/lyn36_library.h"
#include "core/translations.h"
#include "gui/admin/admin_application.h"
#include "gui/admin/error_box.h"

namespace {

// Runs a slot's body; whatever escapes it is shown, and the dialog goes on.
template <class Body>
void guarded(QWidget* dialog, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        show_critical(dialog, std::string(translate_message("Error:")) + " " + e.what());
    } catch (...) {
        show_critical(dialog, std::string(translate_message("Error:")) + " unknown exception");
    }
}

} // namespace

EntryDialog::EntryDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // The first item becomes current as it is added, which activates its locale.
    for (const auto& [name, locale] : AdminApplication::instance().locales.locales())
        language->addItem(QString::fromUtf8(locale->display_name()), QVariant::fromValue<Locale*>(locale.get()));
    try {
        read_stored_document(configuration, per_user_scope);
    } catch (const Error&) {
        // Unreadable: the dialog starts as without a document.
    }
    select_configured_language();
    if (configuration.use_local_scope) local_config->setChecked(true);
    else global_config->setChecked(true);
}

EntryDialog::~EntryDialog() = default;

void EntryDialog::select_configured_language() {
    const auto stored = configuration.library.find(language_parameter);
    if (stored == configuration.library.end() || !(stored->second.type & parameter_has_number)) return;
    // Only an id a locale has selects: not finite or outside int matches nothing.
    const Locale* wanted = find_locale_by_id(AdminApplication::instance().locales, stored->second.num);
    if (!wanted) return;
    for (int index = 0; index < language->count(); ++index) {
        if (language->itemData(index).value<Locale*>() != wanted) continue;
        language->setCurrentIndex(index);
        return;
    }
}

int EntryDialog::chosen_scope() const { return local_config->isChecked() ? per_user_scope : machine_wide_scope; }

void EntryDialog::save_choice() {
    const auto show_failure = [this](const Error& e) {
        show_critical(this, std::string(translate_message("Can't save:")) + " " + e.what());
    };
    try {
        // The stored document is the base: one that cannot be read whole is
        // not replaced by a document without its devices.
        read_stored_document(configuration, per_user_scope);
    } catch (const Error& e) {
        show_failure(e);
        return;
    }
    configuration.use_local_scope = local_config->isChecked();
    const Locale* chosen = language->currentData().value<Locale*>();
    Parameter& stored = configuration.library.entry(language_parameter);
    stored.num = chosen ? chosen->id() : 0;
    // A number is present now, whatever the record held before; its text stays.
    stored.type |= parameter_has_number;
    try {
        configuration.save(per_user_scope);
    } catch (const Error& e) {
        show_failure(e);
    }
}

void EntryDialog::on_btn_configure_clicked() {
    guarded(this, [&] { save_choice(); });
    accept();
}

void EntryDialog::on_btn_save_clicked() {
    guarded(this, [&] { save_choice(); });
}

void EntryDialog::on_language_currentIndexChanged(int index) {
    guarded(this, [&] {
        Locale* locale = language->itemData(index).value<Locale*>();
        if (!locale) return;
        AdminApplication& application = AdminApplication::instance();
        try {
            locale->activate();
        } catch (const Error& e) {
            show_critical(this, std::string(translate_message("Error:")) + " " + e.what());
        }
        application.language_id = locale->id();
        retranslateUi(this);
    });
}
