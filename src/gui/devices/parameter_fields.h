#pragma once
// How a panel reads and writes a map, once for every panel: a panel is a table
// of fields, each one parameter id and the widgets that show it.
//
// Only the number of a record is read or written. A check box or the value-1
// button of a radio pair stands for any number but 0.0 (NaN included); a line
// edit shows the number with 6 significant digits and, while the user has not
// modified it since the last load, stores the number it loaded (so 2.1234567
// or a delay of 200 survive an untouched edit); a text that is no number
// (also an empty edit) stores 0.0.
#include <span>

#include "core/parameter.h"

class QAbstractButton;
class QCheckBox;
class QLineEdit;

struct ParameterField {
    int id = 0;
    QCheckBox* box = nullptr;           // a check box, or
    QAbstractButton* value0 = nullptr;  // a radio pair: the button of 0.0
    QAbstractButton* value1 = nullptr;  //   and the button of 1.0, or
    QLineEdit* edit = nullptr;          // a number
};

inline ParameterField check_field(int id, QCheckBox* box) { return {id, box, nullptr, nullptr, nullptr}; }
inline ParameterField radio_field(int id, QAbstractButton* value0, QAbstractButton* value1) {
    return {id, nullptr, value0, value1, nullptr};
}
inline ParameterField number_field(int id, QLineEdit* edit) { return {id, nullptr, nullptr, nullptr, edit}; }

// The record of id, inserted as {id, 0.0, "", 0} when the map lacks it.
Parameter& field_record(ParameterMap& map, int id);

// Each field from its record, in table order.
void load_fields(ParameterMap& map, std::span<const ParameterField> fields);
// Each field into its record's number, in table order.
void store_fields(ParameterMap& map, std::span<const ParameterField> fields);
