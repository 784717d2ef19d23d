/*
 * Checks that ApplicationLocales, bound to a QCoreApplication, makes a Czech activation change
 * both texts translated in the "QObject" context and those from translate_message. Switching to
 * English uninstalls both of the Czech program and Qt translators. Destroying the manager removes
 * its translators and sets current_catalog back to null.
 */
#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

#include "gui/locales/application_locales.h"

namespace {

// Members are initialised in declaration order, so argc and argv exist before application is built
// from them, and application exists before locales is given its address.
class LocalesWithApplication : public ::testing::Test {
protected:
    int argc = 1;
    char name[16] = "locales_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    ApplicationLocales locales{&application};
};

QString form_text(const char* text) { return QCoreApplication::translate("QObject", text); }

TEST_F(LocalesWithApplication, czech_translates_form_texts_and_qt_texts) {
    Locale* czech = locales.find("cs_CZ");
    czech->activate();
    EXPECT_EQ(form_text("wrong name"), QString::fromUtf8("chybný název"));
    EXPECT_FALSE(locales.translators(*czech).program().isEmpty());
    EXPECT_FALSE(locales.translators(*czech).qt().isEmpty());
    EXPECT_STREQ(translate_message("wrong name"), "chybný název");
}

TEST_F(LocalesWithApplication, english_removes_both_czech_translators) {
    Locale* czech = locales.find("cs_CZ");
    czech->activate();
    locales.find("en_US")->activate();
    EXPECT_EQ(form_text("wrong name"), QString("wrong name"));
    EXPECT_STREQ(translate_message("wrong name"), "wrong name");
    // removeTranslator reports whether the translator was installed.
    EXPECT_FALSE(QCoreApplication::removeTranslator(&locales.translators(*czech).program()));
    EXPECT_FALSE(QCoreApplication::removeTranslator(&locales.translators(*czech).qt()));
}

TEST_F(LocalesWithApplication, destroying_the_manager_removes_its_translators) {
    auto own = std::make_unique<ApplicationLocales>(&application);
    own->find("cs_CZ")->activate();
    // Runs the manager's destructor while application still lives, so the checks below see only
    // the manager's cleanup.
    own.reset();
    EXPECT_EQ(form_text("wrong name"), QString("wrong name"));
    EXPECT_EQ(current_catalog.load(), nullptr);
}

} // namespace
