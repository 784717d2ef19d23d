#pragma once
// The parameters dialog as the driver library shows it to an application: a
// widget application object for the duration of the dialog, then the dialog.
#include <functional>

struct ConfiguredDevice;

// The dialog window itself; empty until the parameter panels exist.
using ParametersDialogWindow = std::function<bool(ConfiguredDevice& entry, bool& save_permanently)>;
ParametersDialogWindow& parameters_dialog_window();

// Reuses the caller's QApplication (on this thread) or creates one while a
// display is available, then runs the dialog window. Refusals are Error 3
// carrying the reason.
bool run_parameters_dialog(ConfiguredDevice& entry, bool& save_permanently);
