#pragma once
// The locales of a program with a Qt application object: activating a locale
// also installs its Qt translators, for form texts and for Qt's own texts.
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTranslator>

#include <map>
#include <memory>

#include "core/locales.h"

// A locale's translators, loaded from ":/translations": "<name in lower
// case>.qm" and "qt_<first two letters>.qm" (a missing file leaves one empty).
class LocaleTranslators {
public:
    explicit LocaleTranslators(const Locale& locale);
    LocaleTranslators(const LocaleTranslators&) = delete;
    LocaleTranslators& operator=(const LocaleTranslators&) = delete;

    QTranslator& program() { return program_; }
    QTranslator& qt() { return qt_; }

private:
    QTranslator program_;
    QTranslator qt_;
};

class ApplicationLocales : public LocalesManager {
public:
    // The application may be destroyed before the manager. A destroyed
    // translator leaves the application by itself, so destroying the manager
    // removes its translators.
    explicit ApplicationLocales(QCoreApplication* application);

    QCoreApplication* application() const { return application_.data(); }
    // The translators of one of this manager's locales.
    LocaleTranslators& translators(const Locale& locale) const;

protected:
    // Replaces every installed translator of these locales by the locale's chain.
    void activated(Locale& locale) override;

private:
    // The parent chain's translators first, so that this locale's are consulted first.
    void install(const Locale& locale);
    void remove_all();

    QPointer<QCoreApplication> application_;
    std::map<const Locale*, std::unique_ptr<LocaleTranslators>> translators_;
};
