/*
 * Exports, with C linkage, the panel factory and a runner for the modal parameters dialog, so the
 * driver library can look both up by name.
 */
#include "gui/devices/widget_exports.h"

#include "gui/devices/device_parameters_embedded_dialog.h"
#include "gui/devices/panel_factory.h"

extern "C" __attribute__((visibility("default"))) DeviceParametersPanel*
zk_widgets_panel_factory(const char* panel_key) {
    return create_panel(panel_key);
}

extern "C" __attribute__((visibility("default"))) bool zk_widgets_parameters_dialog(ConfiguredDevice& entry,
                                                                                    bool& save_permanently) {
    DeviceParametersEmbeddedDialog dialog(entry, &save_permanently);
    const int result = dialog.exec();
    // A failure captured during the dialog's event loop is rethrown only after exec has returned.
    if (dialog.failure()) std::rethrow_exception(dialog.failure());
    return result == QDialog::Accepted;
}
