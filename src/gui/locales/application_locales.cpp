/*
 * Loads both translators of every locale once, at construction. Each activation then takes all of
 * these translators out of the application and installs the activated locale's chain. Qt consults
 * the most recently installed translator first, so install adds the parents before the locale
 * itself.
 */
#include "gui/locales/application_locales.h"

#include <QtCore/QString>

#include "gui/locales/qt_translation_resources.h"

LocaleTranslators::LocaleTranslators(const Locale& locale) {
    const QString directory = QStringLiteral(":/translations");
    const QString lower = QString::fromLatin1(locale.name()).toLower();
    // A missing file leaves a translator empty; that is how "qt_en" is meant.
    (void)program_.load(lower, directory);
    (void)qt_.load(QStringLiteral("qt_") + lower.left(2), directory);
}

ApplicationLocales::ApplicationLocales(QCoreApplication* application) : application_(application) {
    register_qt_translation_resources();
    // Keyed by each locale's address, so translators() finds only the locale objects that
    // locales() listed here, and throws for any other.
    for (const auto& [name, locale] : locales()) translators_.emplace(locale.get(), std::make_unique<LocaleTranslators>(*locale));
}

LocaleTranslators& ApplicationLocales::translators(const Locale& locale) const { return *translators_.at(&locale); }

void ApplicationLocales::remove_all() {
    for (const auto& [locale, translators] : translators_) {
        QCoreApplication::removeTranslator(&translators->program());
        QCoreApplication::removeTranslator(&translators->qt());
    }
}

void ApplicationLocales::install(const Locale& locale) {
    if (locale.parent()) install(*locale.parent());
    LocaleTranslators& own = translators(locale);
    QCoreApplication::installTranslator(&own.qt());
    QCoreApplication::installTranslator(&own.program());
}

void ApplicationLocales::activated(Locale& locale) {
    // Once the application is destroyed, the QPointer reads null and activation installs nothing.
    if (!application_) return;
    remove_all();
    install(locale);
}
