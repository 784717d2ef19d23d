#pragma once
// The administration program's application object: its own languages, with
// Czech active from construction, and the language the user chose.
#include <QtCore/QMetaType>
#include <QtWidgets/QApplication>

#include <string>
#include <vector>

#include "core/configured_device.h"
#include "core/locales.h"
#include "gui/locales/application_locales.h"

Q_DECLARE_METATYPE(ConfiguredDevice*)
Q_DECLARE_METATYPE(Locale*)
Q_DECLARE_METATYPE(std::string)

class AdminApplication : public QApplication {
public:
    // Qt's display and platform options are taken from the arguments before
    // Qt consumes them.
    AdminApplication(int& argc, char** argv);
    // The locales go first (their translators leave the application), then Qt.
    ~AdminApplication() override;

    // The one instance of the process.
    static AdminApplication& instance();

    // A last resort: Qt ends the process when an exception leaves an event
    // handler, so one that gets this far is logged and shown instead.
    bool notify(QObject* receiver, QEvent* event) override;

    ApplicationLocales locales;
    int language_id = 0; // the chosen locale's id
    // Qt's display and platform options the program was started with, for
    // the programs it starts (the tester shows on the same display).
    const std::vector<std::string> display_options;

private:
    AdminApplication(int& argc, char** argv, std::vector<std::string> options);
};

// The item data types of the program's lists and trees, by their names.
void register_admin_meta_types();
