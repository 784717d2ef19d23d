#pragma once
// The base of the device parameter panels: a widget that shows one family's
// parameters from a map and writes the user's choices into a map. It has no
// meta-object of its own: cast panels with dynamic_cast.
#include <QtWidgets/QWidget>

#include "core/parameter.h"

class DeviceParametersPanel : public QWidget {
public:
    explicit DeviceParametersPanel(QWidget* parent = nullptr) : QWidget(parent) {}
    // Map to widgets; may insert the records of the ids it shows.
    virtual void load_parameters(ParameterMap& map) = 0;
    // Widgets to map: the number of every id the panel edits.
    virtual void store_parameters(ParameterMap& map) = 0;
};
