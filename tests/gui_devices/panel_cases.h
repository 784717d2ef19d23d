#pragma once
// Every panel class as the tests see it: what it edits and with which widgets,
// as a table.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QtWidgets/QWidget>

#include "core/parameter.h"

struct PanelCase {
    const char* name;
    std::function<QWidget*()> make;
    std::vector<int> ids; // what loading an empty map inserts
    struct Box {
        int id;
        const char* widget;
    };
    struct Pair {
        int id;
        const char* value0;
        const char* value1;
    };
    std::vector<Box> boxes;
    std::vector<Pair> pairs;
    std::vector<Box> edits;
    // A mode pair and the widgets enabled exactly when its value-1 button is checked.
    struct Mode {
        const char* value0;
        const char* value1;
        std::vector<const char*> follows;
    };
    std::vector<Mode> modes;
    std::vector<const char*> always_enabled;
    std::vector<const char*> tab_order;
};

const std::vector<PanelCase>& panel_cases();
// Test names and messages show the class.
inline void PrintTo(const PanelCase& c, std::ostream* out) { *out << c.name; }

// The panel's load_parameters and store_parameters, the common panel included.
void load_panel(QWidget* panel, ParameterMap& map);
void store_panel(QWidget* panel, ParameterMap& map);
