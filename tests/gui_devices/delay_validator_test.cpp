// The delay edits' validator: what typing and pasting leave in an edit.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "gui/devices/delay_validator.h"

namespace {

// before is set without validation; input is typed key by key, or else replaces the whole text in
// a single insert.
struct Entry {
    const char* before;
    const char* input;
    bool typed; // false: pasted over the whole text
    const char* after;
};

// Each typed key is checked on its own. "128" ends as "12" because the 8 would exceed 127, and
// "1270" ends as "127". Non-digits are dropped while leading zeros stay. A paste is taken whole or
// not at all, and an empty paste empties the edit.
TEST(DelayValidator, refuses_what_no_delay_is) {
    const Entry entries[] = {
        {"", "127", true, "127"},  {"", "128", true, "12"},   {"", "999", true, "99"},  {"", "1270", true, "127"},
        {"", "-1", true, "1"},     {"", "1,2", true, "12"},   {"", "1.5", true, "15"},  {"", "1e2", true, "12"},
        {"", "0x1", true, "01"},   {"", "abc", true, ""},     {"", " 7", true, "7"},    {"", "+5", true, "5"},
        {"", "007", true, "007"},  {"12", "8", true, "12"},   {"200", "", true, "200"},
        {"5", "127", false, "127"}, {"5", "128", false, "5"}, {"5", "-1", false, "5"},  {"5", "1,2", false, "5"},
        {"5", "1e2", false, "5"},  {"5", "0x1", false, "5"},  {"5", "ten", false, "5"}, {"5", "1.0", false, "5"},
        {"5", "", false, ""},
    };
    DelayValidator validator;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(std::string(entry.before) + " + " + entry.input);
        QLineEdit edit;
        edit.setValidator(&validator);
        edit.setText(entry.before); // a load is not checked
        // The cursor goes to the end so typed keys append to the loaded text.
        edit.end(false);
        if (entry.typed) {
            QTest::keyClicks(&edit, entry.input);
        } else {
            edit.selectAll();
            edit.insert(entry.input);
        }
        EXPECT_EQ(edit.text().toStdString(), entry.after);
    }
}

} // namespace
