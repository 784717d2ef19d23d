/*
 * Carries numbers between a map's records and a panel's widgets, field by field in table order.
 * load_fields sets each widget from its record's number and keeps, as a property on each line
 * edit, the number it showed. store_fields writes each widget back; for an edit the user has left
 * unmodified, it writes that kept number instead of the rounded text. Both reach records through
 * field_record, so an id missing from the map is inserted.
 */
#include "gui/devices/parameter_fields.h"

#include <QtCore/QVariant>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

namespace {

// The number an edit showed at its last load, kept on the edit itself.
constexpr const char* loaded_number = "zk_loaded_number";

} // namespace

Parameter& field_record(ParameterMap& map, int id) {
    // Not ParameterMap::entry: the widget module links no core code.
    auto [position, inserted] = map.try_emplace(id);
    // Only a newly inserted record gets its id; an existing record is returned untouched.
    if (inserted) position->second.param = id;
    return position->second;
}

void load_fields(ParameterMap& map, std::span<const ParameterField> fields) {
    for (const ParameterField& field : fields) {
        const double num = field_record(map, field.id).num;
        if (field.box) field.box->setChecked(num != 0.0);
        if (field.value0) (num == 0.0 ? field.value0 : field.value1)->setChecked(true);
        if (field.edit) {
            field.edit->setText(QString::number(num, 'g', 6)); // also clears the modified flag
            field.edit->setProperty(loaded_number, num);
        }
    }
}

void store_fields(ParameterMap& map, std::span<const ParameterField> fields) {
    for (const ParameterField& field : fields) {
        Parameter& record = field_record(map, field.id);
        if (field.box) record.num = field.box->isChecked() ? 1.0 : 0.0;
        if (field.value1) record.num = field.value1->isChecked() ? 1.0 : 0.0;
        if (field.edit) {
            const QVariant loaded = field.edit->property(loaded_number);
            if (!field.edit->isModified() && loaded.isValid()) {
                // For example, 2.1234567 loads as the text 2.12346 but is stored again as
                // 2.1234567.
                record.num = loaded.toDouble();
            } else {
                bool number = false;
                const double value = field.edit->text().toDouble(&number);
                record.num = number ? value : 0.0;
            }
        }
    }
}
