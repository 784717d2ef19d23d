#pragma once
// The parameters dialog as the driver library shows it to an application: a
// widget application object for the duration of the dialog, then the dialog.
#include <functional>

struct ConfiguredDevice;

// A stand-in for the widget module's dialog (tests); empty: the module's.
using ParametersDialogWindow = std::function<bool(ConfiguredDevice& entry, bool& save_permanently)>;
ParametersDialogWindow& parameters_dialog_window();

// Reuses the caller's QApplication (on this thread) or creates one while a
// display is available, then runs the dialog (the stand-in, else the widget
// module's). Refusals are Error 3 carrying the reason; an error inside the
// dialog (Error 3 for a type without a panel) passes through.
bool run_parameters_dialog(ConfiguredDevice& entry, bool& save_permanently);
