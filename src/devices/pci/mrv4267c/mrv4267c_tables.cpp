// What the MRV-4267C cards report and what can be set on them.
#include "devices/pci/mrv4267c/mrv4267c_card.h"

namespace {

// Info rows carry both a number and a text. The parameter rows below carry a number only.
constexpr int info = parameter_has_number | parameter_has_text;
// Parameter rows are checked and stored as numbers; their texts stay empty.
constexpr int number = parameter_has_number;

// Two 16-bit outputs of 0..5 V or +-5 V, as the card's jumper selects (CS).
const DescriptorRow outputs_4267cs[] = {
    {1501, 2.0, "2", info},        {1502, 16.0, "16 bit", info},   {1503, 16.0, "16 bit", info},
    {1504, 0.0, "voltage", info},  {1510, 2.0, "2", info},         {1511, 0.0, "0.000 V", info},
    {1512, 5.0, "5.000 V", info},  {1513, -5.0, "-5.000 V", info}, {1514, 5.0, "5.000 V", info},
    descriptor_end,
};

} // namespace

// Registered by every model's constructor. Each row holds an id, its number and its text. For
// example, 2010 gives 128, the longest list, and 2001 and 2002 bound the scan rate at 100000 Hz
// and 1.5 Hz.
const DescriptorRow mrv4267c_info[] = {
    {1201, 2.0, "2", info},           {1202, 32.0, "32 bit", info},      {1203, 32.0, "32 bit", info},
    {1204, 1.0, "bidirectional", info}, {1301, 2.0, "2", info},          {1302, 8.0, "8 bit", info},
    {1303, 8.0, "8 bit", info},       {1304, 0.0, "standard", info},     {1701, 1.0, "1", info},
    {1702, 8.0, "8 bit", info},       {1703, 8.0, "8 bit", info},        {1704, 0.0, "standard", info},
    {2001, 100000.0, "100000 Hz", info}, {2002, 1.5, "1.5 Hz", info},    {2010, 128.0, "128", info},
    {2101, 32.0, "32", info},         {2102, 16.0, "16 bit", info},      {2103, 14.0, "14 bit", info},
    {2104, 0.0, "voltage", info},     {2110, 6.0, "6", info},
    {2111, -10.0, "-10.000 V", info}, {2112, 10.0, "10.000 V", info},    {2113, -5.0, "-5.000 V", info},
    {2114, 5.0, "5.000 V", info},     {2115, -2.5, "-2.500 V", info},    {2116, 2.5, "2.500 V", info},
    {2117, -1.25, "-1.250 V", info},  {2118, 1.25, "1.250 V", info},     {2119, -0.625, "-0.625 V", info},
    {2120, 0.625, "0.625 V", info},   {2121, -0.3125, "-0.3125 V", info}, {2122, 0.3125, "0.3125 V", info},
    {2201, 2.0, "2", info},           {2202, 32.0, "32 bit", info},      {2203, 32.0, "32 bit", info},
    {2204, 1.0, "bidirectional", info}, {2301, 2.0, "2", info},          {2302, 8.0, "8 bit", info},
    {2303, 8.0, "8 bit", info},       {2304, 0.0, "standard", info},     descriptor_end,
};

// Parameters 8..13 are kept and do nothing, as on the MRV cards.
const DescriptorRow mrv4267c_parameters[] = {
    {8, 0.0, "", number},  {9, 0.0, "", number},  {10, 0.0, "", number}, {11, 0.0, "", number},
    {12, 0.0, "", number}, {13, 0.0, "", number}, {0, 0.0, "", number},  {70, 2.0, "", number},
    {71, 0.0, "", number}, {72, 0.0, "", number}, {73, 0.0, "", number}, {74, 0.0, "", number},
    {75, 3.0, "", number}, {76, 8.0, "", number}, {252, 0.0, "", number}, descriptor_end,
};

// Only the CS carries output rows. The CL and CE register none, so they report no analog outputs
// and set_ao refuses them.
const Mrv4267cModel mrv_4267cl{"MRV-4267CL", nullptr};
const Mrv4267cModel mrv_4267cs{"MRV-4267CS", outputs_4267cs};
const Mrv4267cModel mrv_4267ce{"MRV-4267CE", nullptr};
