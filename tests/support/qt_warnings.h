#pragma once
// GUI tests fail on every warning or critical message Qt or the program
// prints: such a message is a fault a user would see on the terminal.

// Installs the handler; from then on qWarning, qCritical and qFatal fail the
// running test (or the program, outside a test).
void fail_tests_on_qt_warnings();
