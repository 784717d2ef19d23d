/*
 * Each MRH panel builds its field list once, in its constructor, after the base has set up the
 * form. The template's load and store walk that list.
 */
#include "gui/devices/panel_mrh.h"

namespace {

// For example, DIO3 is id 18. The MRH-4853 starts at port 2 and uses ids 17 to 20.
constexpr int first_direction = 15; // 15 + k: port DIOk
constexpr int ports_initialisation = 50;

ParameterField port(int k, QAbstractButton* in, QAbstractButton* out) {
    return radio_field(first_direction + k, in, out);
}

} // namespace

PanelMrh4552::PanelMrh4552() {
    fields_ = {port(0, p0_in, p0_out), port(1, p1_in, p1_out), port(2, p2_in, p2_out), port(3, p3_in, p3_out),
               radio_field(ports_initialisation, init_use_default, init_use_parameters)};
}

PanelMrh4553::PanelMrh4553() {
    fields_ = {port(0, p0_in, p0_out), port(1, p1_in, p1_out), port(2, p2_in, p2_out),
               port(3, p3_in, p3_out), port(4, p4_in, p4_out), port(5, p5_in, p5_out),
               radio_field(ports_initialisation, init_use_default, init_use_parameters)};
}

PanelMrh4853::PanelMrh4853() {
    fields_ = {port(2, p2_in, p2_out), port(3, p3_in, p3_out), port(4, p4_in, p4_out), port(5, p5_in, p5_out),
               radio_field(ports_initialisation, init_use_default, init_use_parameters)};
}
