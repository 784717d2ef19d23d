/*
 * Hosts a device type's own parameter panel next to the common parameters and moves values between
 * them and a ParameterMap. set_device must come first: it installs the type's panel, sets the
 * title and takes the type's defaults. load_parameters shows the defaults overlaid by the given
 * map. store_parameters checks every edited number with the type before writing any of them into
 * the map.
 */
#include "gui/devices/device_parameters_container.h"

#include <memory>

#include "core/configured_device.h"
#include "core/generic_device.h"
#include "gui/devices/device_parameters_panel.h"

DeviceParametersContainer::DeviceParametersContainer(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    // The form's initial label text is kept as the %s pattern for every later title.
    title_format_ = alias_name->text();
}

DeviceParametersContainer::~DeviceParametersContainer() { delete panel_; }

void DeviceParametersContainer::set_device(ConfiguredDevice& entry, std::string alias) {
    // The core's Error 3 passes through: a type without a panel has no dialog.
    std::unique_ptr<DeviceParametersPanel> panel(entry.type->create_parameters_panel());
    alias_name->setText(format_title(
        title_format_, {QString::fromStdString(alias), QString::fromUtf8(entry.type->type_name())}));
    delete panel_;
    panel_ = panel.release();
    vlayout->insertWidget(0, panel_);
    defaults_ = entry.type->parameter_map();
    type_ = entry.type;
}

void DeviceParametersContainer::load_parameters(const ParameterMap& map) {
    ParameterMap shown = defaults_;
    // Values in map replace the defaults id by id.
    for (const auto& [id, record] : map) shown[id] = record;
    if (panel_) panel_->load_parameters(shown);
    common->load_parameters(shown);
}

void DeviceParametersContainer::store_parameters(ParameterMap& map) {
    ParameterMap edited;
    if (panel_) panel_->store_parameters(edited);
    common->store_parameters(edited);
    // Every number first: a refused one leaves the map as it was.
    if (type_)
        for (const auto& [id, record] : edited) type_->check_parameter(id, record.num);
    for (const auto& [id, record] : edited) {
        // A new record starts from the type's default for that id when there is one, and from an
        // empty record otherwise.
        auto [position, inserted] = map.try_emplace(id);
        if (inserted) {
            // Only a map lacking an id: a device's own map holds every id already.
            if (const auto prototype = defaults_.find(id); prototype != defaults_.end())
                position->second = prototype->second;
            position->second.param = id;
        }
        position->second.num = record.num;
        // An existing record keeps everything but its number; the flag marks it as holding a
        // number.
        position->second.type |= parameter_has_number;
    }
}

std::string to_std_string(const QString& text) { return text.toUtf8().toStdString(); }

QString format_title(const QString& format, const QStringList& arguments) {
    QString title;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A % at the end, or followed by anything but s or %, is copied as it is. For example, "%s
        // of %s%%" with {A, B} gives "A of B%". A %s with no argument left adds nothing.
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u's') {
                if (next < arguments.size()) title += arguments[next++];
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                title += u'%';
                ++i;
                continue;
            }
        }
        title += format[i];
    }
    return title;
}
