#pragma once
// Interface languages: each bundles a message catalog for the texts the code
// builds and Qt translators for form texts and Qt's own texts.
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>

#include <map>
#include <memory>
#include <string>

#include "core/translations.h"

class LocalesManager;

class Locale {
public:
    // Loads the catalog ":/translations/<name in lower case>.mo" and the
    // translators "<lower>" and "qt_<first two letters>" from ":/translations"
    // (a missing translator file leaves it empty). With a parent, texts missing
    // here are looked up in the parent's catalog.
    Locale(LocalesManager* manager, const char* name, Locale* parent, const char* display_name, int id);
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
    // Removes both translators from the manager's application, if any.
    virtual ~Locale();

    // Makes the catalog current; with an application, replaces every installed
    // translator of the manager's locales by this locale's chain.
    void activate();

    const char* name() const { return name_; }
    const char* display_name() const { return display_name_; }
    int id() const { return id_; }
    Locale* parent() const { return parent_; }
    Translations& catalog() { return translations_; }
    QTranslator& program_translator() { return program_translator_; }
    QTranslator& qt_translator() { return qt_translator_; }

private:
    // The parent chain's translators first, so that this locale's are consulted first.
    void install_translators(QCoreApplication* application);
    void remove_translators(QCoreApplication* application);

    LocalesManager* manager_;
    const char* name_;
    const char* display_name_;
    int id_;
    Locale* parent_;
    Translations translations_;
    QTranslator program_translator_;
    QTranslator qt_translator_;
};

class LocalesManager {
public:
    using LocaleMap = std::map<std::string, std::unique_ptr<Locale>>;

    // Builds "en_US" (id 1) and "cs_CZ" (id 0). Without an application only the
    // message catalog follows activation; the application may be destroyed first.
    explicit LocalesManager(QCoreApplication* application = nullptr);
    LocalesManager(const LocalesManager&) = delete;
    LocalesManager& operator=(const LocalesManager&) = delete;
    virtual ~LocalesManager();

    QCoreApplication* application() const { return application_.data(); }
    // In name order: "cs_CZ", "en_US".
    const LocaleMap& locales() const { return locales_; }
    // The locale of a name, or null.
    Locale* find(const std::string& name) const;

private:
    QPointer<QCoreApplication> application_;
    LocaleMap locales_;
};

// Activates the first locale, in name order, whose id is the language id
// (parameter 350's number, truncated) and returns its name. An id that is not
// finite, lies outside the int range or belongs to no locale: Error 12, and the
// current catalog stays.
const char* activate_language_by_id(LocalesManager& locales, double language_id);
