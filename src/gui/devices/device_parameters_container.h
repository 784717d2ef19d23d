#pragma once
// Which device is being set up, its own panel and below it the common panel.
//
// The maps it is given are never written by a load: both panels load from a
// scratch map, the type's defaults overlaid with the given records (an id the
// given map lacks shows its default). A store writes only the ids the panels
// edit, each number with its number bit set, text kept; a number the type
// cannot take (GenericDevice::check_parameter, Error 11) stores nothing.
#include <string>

#include <QtWidgets/QWidget>

#include "core/parameter.h"
#include "ui_DeviceParametersContainer.h"

struct ConfiguredDevice;
class DeviceParametersPanel;
class GenericDevice;

class DeviceParametersContainer : public QWidget, public Ui::DeviceParametersContainer {
public:
    explicit DeviceParametersContainer(QWidget* parent = nullptr);
    ~DeviceParametersContainer() override;

    // Titles the container with alias and the type's name and installs the
    // type's panel (Error 3 from the type when it has none); a second call
    // replaces both.
    void set_device(ConfiguredDevice& entry, std::string alias);
    void load_parameters(const ParameterMap& map);
    void store_parameters(ParameterMap& map);

    DeviceParametersPanel* device_panel() const { return panel_; }

private:
    QString title_format_; // the form's title, kept apart from the label's text
    ParameterMap defaults_;               // the type's map; empty before set_device
    const GenericDevice* type_ = nullptr; // checks what a store would write
    DeviceParametersPanel* panel_ = nullptr; // owned, a child once installed
};

// The UTF-8 bytes of text.
std::string to_std_string(const QString& text);

// format with each "%s" replaced by the next argument, taken literally, and
// "%%" by "%"; other characters are copied.
QString format_title(const QString& format, const QStringList& arguments);
