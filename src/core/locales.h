#pragma once
// Interface languages: each bundles a message catalog for the texts the code
// builds. A program with a Qt application object translates its forms too:
// its manager (ApplicationLocales) follows every activation.
#include <map>
#include <memory>
#include <string>

#include "core/translations.h"

class LocalesManager;

class Locale {
public:
    // Loads the embedded catalog "<name in lower case>.mo". With a parent,
    // texts missing here are looked up in the parent's catalog.
    Locale(LocalesManager* manager, const char* name, Locale* parent, const char* display_name, int id);
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
    virtual ~Locale();

    // Makes the catalog current, then tells the manager.
    void activate();

    const char* name() const { return name_; }
    const char* display_name() const { return display_name_; }
    int id() const { return id_; }
    Locale* parent() const { return parent_; }
    Translations& catalog() { return translations_; }

private:
    LocalesManager* manager_;
    const char* name_;
    const char* display_name_;
    int id_;
    Locale* parent_;
    Translations translations_;
};

class LocalesManager {
public:
    using LocaleMap = std::map<std::string, std::unique_ptr<Locale>>;

    // Builds "en_US" (id 1) and "cs_CZ" (id 0).
    LocalesManager();
    LocalesManager(const LocalesManager&) = delete;
    LocalesManager& operator=(const LocalesManager&) = delete;
    virtual ~LocalesManager();

    // In name order: "cs_CZ", "en_US".
    const LocaleMap& locales() const { return locales_; }
    // The locale of a name, or null.
    Locale* find(const std::string& name) const;

protected:
    friend class Locale;
    // Called once the locale's catalog is current; only the catalog follows here.
    virtual void activated(Locale& locale);

private:
    LocaleMap locales_;
};

// The first locale, in name order, whose id is the language id (parameter
// 350's number, truncated); null for an id that is not finite, lies outside
// the int range or belongs to no locale.
Locale* find_locale_by_id(const LocalesManager& locales, double language_id);

// Activates the first locale, in name order, whose id is the language id
// (parameter 350's number, truncated) and returns its name. An id that is not
// finite, lies outside the int range or belongs to no locale: Error 12, and the
// current catalog stays.
const char* activate_language_by_id(LocalesManager& locales, double language_id);
