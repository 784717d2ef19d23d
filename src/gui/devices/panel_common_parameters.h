#pragma once
// The panel every device shows below its own: parameter 280, requests beyond
// the hardware cut instead of refused.
#include <QtWidgets/QWidget>

#include "core/parameter.h"
#include "ui_DevCommonParameters.h"

class PanelCommonParameters : public QWidget, public Ui::DevCommonParameters {
public:
    explicit PanelCommonParameters(QWidget* parent = nullptr);
    virtual void load_parameters(ParameterMap& map);
    virtual void store_parameters(ParameterMap& map);
};
