#include "api/parameters_dialog_step.h"

#include <mutex>
#include <string>

#include "core/error.h"
#include "core/file_logger.h"
#include "core/translations.h"
#include "core/generic_device.h"
#include "core/shared_library.h"
#include "gui/devices/widget_application.h"
#include "gui/devices/widget_exports.h"
#include "platform/shared_object.h"

namespace {

constexpr const char* widgets_module = "zorek_lyn36_widgets";

[[noreturn]] void refuse(const char* reason) {
    const Error refusal(3, "%s", translate_message(reason));
    main_log().log("parameters dialog refused: %s", refusal.what());
    throw refusal;
}

// The widget module, loaded on the first dialog and kept for the process:
// applications that show no dialog never load Qt Widgets.
struct WidgetsModule {
    platform::LoadedLibrary library;
    ZkWidgetsEnter enter = nullptr;
    ZkWidgetsLeave leave = nullptr;
    ZkWidgetsParametersDialog dialog = nullptr; // null: a module without the dialog

    WidgetsModule() {
        const std::string file = platform::library_file_name(widgets_module);
        // By its path only: the system search would take an empty element of
        // LD_LIBRARY_PATH for the current directory.
        const std::string directory = private_library_directory();
        if (!directory.empty()) library.open(directory + "/" + file);
        if (!library.is_open()) return;
        enter = reinterpret_cast<ZkWidgetsEnter>(library.symbol("zk_widgets_enter"));
        leave = reinterpret_cast<ZkWidgetsLeave>(library.symbol("zk_widgets_leave"));
        dialog = reinterpret_cast<ZkWidgetsParametersDialog>(library.symbol("zk_widgets_parameters_dialog"));
        // The device classes make their panels through the module's factory.
        if (auto factory = reinterpret_cast<ParametersPanelFactory>(library.symbol("zk_widgets_panel_factory")))
            GenericDevice::register_parameters_panel_factory(factory);
    }
    bool usable() const { return enter && leave; }
};

WidgetsModule& widgets() {
    // Never unloaded: Qt Widgets cannot be unloaded safely once an application object existed.
    static WidgetsModule* module = new WidgetsModule;
    return *module;
}

// The caller's application object, or one of the module's for the scope's lifetime.
class ApplicationScope {
public:
    ApplicationScope() {
        WidgetsModule& module = widgets();
        if (!module.usable()) refuse("parameters dialog not available");
        char reason[100] = "";
        if (module.enter(&token_, reason, sizeof reason) != 0) refuse(reason);
    }
    ~ApplicationScope() { widgets().leave(token_); }
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    void* token_ = nullptr;
};

} // namespace

ParametersDialogWindow& parameters_dialog_window() {
    static ParametersDialogWindow window;
    return window;
}

bool run_parameters_dialog(ConfiguredDevice& entry, bool& save_permanently) {
    ApplicationScope application;
    if (ParametersDialogWindow& stand_in = parameters_dialog_window()) return stand_in(entry, save_permanently);
    const ZkWidgetsParametersDialog dialog = widgets().dialog;
    if (!dialog) refuse("parameters dialog not available");
    return dialog(entry, save_permanently);
}
