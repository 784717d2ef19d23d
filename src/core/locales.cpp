#include "core/locales.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <cctype>
#include <climits>
#include <cmath>

#include "core/error.h"
#include "core/translation_resources.h"

namespace {

constexpr const char* translations_directory = ":/translations";
constexpr int unknown_language_error = 12;

std::string lower_case(const char* text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

Locale::Locale(LocalesManager* manager, const char* name, Locale* parent, const char* display_name, int id)
    : manager_(manager), name_(name), display_name_(display_name), id_(id), parent_(parent) {
    const std::string lower = lower_case(name);
    const QString directory = QString::fromLatin1(translations_directory);
    // A missing file leaves a translator empty; that is how "qt_en" is meant.
    (void)program_translator_.load(QString::fromStdString(lower), directory);
    (void)qt_translator_.load(QString::fromStdString("qt_" + lower.substr(0, 2)), directory);
    if (parent_) translations_.set_fallback(&parent_->catalog());

    // rcc may compress the resource; QFile hands out the plain bytes.
    QFile catalog(QString::fromStdString(std::string(translations_directory) + "/" + lower + ".mo"));
    QByteArray image;
    if (catalog.open(QIODevice::ReadOnly)) image = catalog.readAll();
    translations_.load_mo(reinterpret_cast<const unsigned char*>(image.constData()), static_cast<size_t>(image.size()));
}

Locale::~Locale() {
    if (QCoreApplication* application = manager_->application()) remove_translators(application);
}

void Locale::remove_translators(QCoreApplication* application) {
    application->removeTranslator(&program_translator_);
    application->removeTranslator(&qt_translator_);
}

void Locale::install_translators(QCoreApplication* application) {
    if (parent_) parent_->install_translators(application);
    application->installTranslator(&qt_translator_);
    application->installTranslator(&program_translator_);
}

void Locale::activate() {
    translations_.make_current();
    QCoreApplication* application = manager_->application();
    if (!application) return;
    for (const auto& [name, locale] : manager_->locales()) locale->remove_translators(application);
    install_translators(application);
}

LocalesManager::LocalesManager(QCoreApplication* application) : application_(application) {
    register_translation_resources();
    locales_.emplace("en_US", std::make_unique<Locale>(this, "en_US", nullptr, "english", 1));
    locales_.emplace("cs_CZ", std::make_unique<Locale>(this, "cs_CZ", nullptr, "čeština", 0));
}

LocalesManager::~LocalesManager() { locales_.clear(); }

Locale* LocalesManager::find(const std::string& name) const {
    const auto found = locales_.find(name);
    return found == locales_.end() ? nullptr : found->second.get();
}

const char* activate_language_by_id(LocalesManager& locales, double language_id) {
    // Truncating NaN, an infinity or a value beyond int is undefined behaviour.
    if (!std::isfinite(language_id) || language_id <= double(INT_MIN) - 1.0 || language_id >= double(INT_MAX) + 1.0)
        throw Error(unknown_language_error);
    const int id = static_cast<int>(language_id);
    for (const auto& [name, locale] : locales.locales()) {
        if (locale->id() == id) {
            locale->activate();
            return locale->name();
        }
    }
    throw Error(unknown_language_error);
}
