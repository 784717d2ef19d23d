// The start-up's nets: a failure that escapes the dialogs, the main window or
// an event handler is shown in an "Error:" box and never ends the process
// through Qt; the item data types are known by their names.
#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtCore/QMetaType>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "gui/admin/admin_application.h"
#include "gui/admin/admin_main.h"
#include "gui/admin/entry_dialog.h"
#include "support/modal_watcher.h"
#include "support/temporary_directory.h"

namespace {

// The log goes into the current directory: a temporary one.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(directory.path());
        setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
        setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    TemporaryDirectory directory;
    std::filesystem::path previous;
};

// An object whose event handler fails with something other than an Error.
class FailingHandler : public QObject {
public:
    bool event(QEvent*) override { throw std::runtime_error("handler exploded"); }
};

TEST_F(StartUp, a_failure_escaping_the_main_window_is_shown_and_ends_with_1) {
    std::vector<SeenBox> seen;
    ModalWatcher watcher(answer_boxes(seen, QMessageBox::AcceptRole, [](QWidget* modal) {
        auto* dialog = qobject_cast<EntryDialog*>(modal);
        if (!dialog) return false;
        dialog->btn_configure->click();
        return true;
    }));
    const int code = run_with_application([](int) -> int { throw std::runtime_error("window exploded"); });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[0].format, Qt::PlainText);
    EXPECT_EQ(seen[0].text, QString::fromUtf8("Chyba: window exploded"));
}

TEST_F(StartUp, a_failing_event_handler_is_shown_and_the_program_goes_on) {
    std::vector<SeenBox> seen;
    ModalWatcher watcher(answer_boxes(seen, QMessageBox::AcceptRole));
    FailingHandler handler;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&handler, &event));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QString::fromUtf8("Chyba: handler exploded"));
}

TEST(MetaTypes, the_item_data_types_are_known_by_their_names) {
    EXPECT_EQ(QMetaType::fromName("ConfiguredDevice *"), QMetaType::fromType<ConfiguredDevice*>());
    EXPECT_EQ(QMetaType::fromName("Locale *"), QMetaType::fromType<Locale*>());
    EXPECT_EQ(QMetaType::fromName("std::string"), QMetaType::fromType<std::string>());
}

} // namespace
