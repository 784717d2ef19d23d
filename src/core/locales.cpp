/*
 * Builds the two built-in interface languages, each loading an embedded message catalog named
 * after its lower-cased locale name, and finds them by name or by numeric id. Activating a locale
 * makes its catalog current and then calls the manager's virtual activated hook, which does
 * nothing here. activate_language_by_id turns the number of the language parameter into an active
 * catalog; when no locale matches, Error 12 is raised before anything changes.
 */
#include "core/locales.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <span>

#include "core/error.h"
#include "core/translation_resources.h"

namespace {

constexpr int unknown_language_error = 12;

std::string lower_case(const char* text) {
    std::string lower(text);
    // The byte is cast to unsigned char because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text give where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

Locale::Locale(LocalesManager* manager, const char* name, Locale* parent, const char* display_name, int id)
    : manager_(manager), name_(name), display_name_(display_name), id_(id), parent_(parent) {
    if (parent_) translations_.set_fallback(&parent_->catalog());
    // For "cs_CZ" this loads the embedded "cs_cz.mo".
    const std::span<const unsigned char> image = embedded_catalog(lower_case(name) + ".mo");
    translations_.load_mo(image.data(), image.size());
}

Locale::~Locale() = default;

void Locale::activate() {
    translations_.make_current();
    manager_->activated(*this);
}

LocalesManager::LocalesManager() {
    locales_.emplace("en_US", std::make_unique<Locale>(this, "en_US", nullptr, "english", 1));
    locales_.emplace("cs_CZ", std::make_unique<Locale>(this, "cs_CZ", nullptr, "čeština", 0));
}

LocalesManager::~LocalesManager() { locales_.clear(); }

void LocalesManager::activated(Locale&) {}

Locale* LocalesManager::find(const std::string& name) const {
    const auto found = locales_.find(name);
    return found == locales_.end() ? nullptr : found->second.get();
}

Locale* find_locale_by_id(const LocalesManager& locales, double language_id) {
    // Truncating NaN, an infinity or a value beyond int is undefined behaviour.
    if (!std::isfinite(language_id) || language_id <= double(INT_MIN) - 1.0 || language_id >= double(INT_MAX) + 1.0)
        return nullptr;
    const int id = static_cast<int>(language_id);
    // The map iterates in name order, so when two locales share an id, the one whose name sorts
    // first wins.
    for (const auto& [name, locale] : locales.locales())
        if (locale->id() == id) return locale.get();
    return nullptr;
}

const char* activate_language_by_id(LocalesManager& locales, double language_id) {
    Locale* locale = find_locale_by_id(locales, language_id);
    if (!locale) throw Error(unknown_language_error);
    locale->activate();
    return locale->name();
}
