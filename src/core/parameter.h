#pragma once
// Numbered parameters and information items, the maps that hold them and
// their YAML form.
#include <map>
#include <string>

namespace YAML {
class Emitter;
class Node;
} // namespace YAML

// Bits of Parameter::type.
constexpr int parameter_has_number = 1;
constexpr int parameter_has_text = 2;

// Ids from here up belong to the library, below to a device.
constexpr int first_library_parameter = 350;

struct Parameter {
    int param = 0;
    double num = 0.0;
    std::string alnum; // UTF-8
    int type = 0;      // parameter_has_number | parameter_has_text

    bool operator==(const Parameter&) const = default;
};

// Ordered by id; the key always equals the record's param.
class ParameterMap : public std::map<int, Parameter> {
public:
    // The record of id, inserted as {id, 0.0, "", 0} when missing.
    Parameter& entry(int id);
};

// Reads one record: Error 9 when the map lacks id; Error 10 when type is null,
// or the number or text output its bits need is null. Outputs whose bit is
// clear stay untouched. The text is copied as stored, cut at a character
// boundary to fit ZK_TEXT_SIZE bytes with its zero.
void get_parameter(const ParameterMap& map, int id, double* num, char* text, int* type);

// Replaces the number, the type and (when bit 2 is set) the text of a record
// the map already holds, and returns the previous record. Every check comes
// first, so a failed set changes nothing: Error 9 for an id the map lacks,
// Error 10 for a null text with bit 2 set.
Parameter set_parameter(ParameterMap& map, int id, double num, const char* text, int type);

// Error 11 unless num is a number parameter id can hold: finite, and still
// finite in its stored form (15 significant digits); a switch (0, 14, 15-20,
// 50, 130, 131, 252, 280: 0 off, any other on) a whole number within a C int.
// Ranges that depend on the device (delays) are the device's to check.
void check_parameter_number(int id, double num);

// Takes every record of source whose id destination holds; other ids are ignored.
void update_existing_parameters(ParameterMap& destination, const ParameterMap& source);

// A block sequence of {param, num, alnum, type} mappings in ascending id;
// numbers with at most 15 significant digits.
void emit_parameters(YAML::Emitter& emitter, const ParameterMap& map);

// Stores each element of a sequence under its param (inserting or replacing);
// a node that is not a sequence yields nothing. A missing key or a value that
// does not convert ends reading with a YAML::Exception; the elements read
// before it stay stored. The map is not cleared first.
void read_parameters(const YAML::Node& node, ParameterMap& map);
