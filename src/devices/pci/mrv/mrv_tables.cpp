// What the MRV cards report and what can be set on them.
#include "devices/pci/mrv/mrv_card.h"

namespace {

// Information rows carry a number and its text; the parameter rows further down carry only a
// number, so their text is empty.
constexpr int info = parameter_has_number | parameter_has_text;
constexpr int number = parameter_has_number;

// Valid bits (item 2103) and maximum scan frequency (item 2001) are what each model adds to its
// branch through MrvModel::model_rows.
constexpr DescriptorRow bits_12{2103, 12.0, "12 bit", info};
constexpr DescriptorRow bits_14{2103, 14.0, "14 bit", info};
constexpr DescriptorRow bits_16{2103, 16.0, "16 bit", info};
constexpr DescriptorRow max_10k{2001, 10000.0, "10000 Hz", info};
constexpr DescriptorRow max_100k{2001, 100000.0, "100000 Hz", info};
constexpr DescriptorRow max_80k{2001, 80000.0, "80000 Hz", info};

// The 46xx tables give 12 bits, the 42xx tables 14 and the 4367 16. The scan frequency limit is 10
// kHz on the 4x57 branch, 100 kHz on the 4x67 and 4367 cards and 80 kHz on the EL variants.
const DescriptorRow rows_4657[] = {max_10k, bits_12, descriptor_end};
const DescriptorRow rows_4257[] = {max_10k, bits_14, descriptor_end};
const DescriptorRow rows_4667[] = {max_100k, bits_12, descriptor_end};
const DescriptorRow rows_4267[] = {max_100k, bits_14, descriptor_end};
const DescriptorRow rows_4667el[] = {max_80k, bits_12, descriptor_end};
const DescriptorRow rows_4267el[] = {max_80k, bits_14, descriptor_end};
const DescriptorRow rows_4367[] = {max_100k, bits_16, descriptor_end};

// Two 12-bit outputs of 0..5 V (MRV-4657AS, MRV-4257AS).
const DescriptorRow outputs_one_range[] = {
    {1501, 2.0, "2", info},         {1502, 12.0, "12 bit", info},   {1503, 12.0, "12 bit", info},
    {1504, 0.0, "voltage", info},   {1510, 1.0, "1", info},         {1511, 0.0, "0.000 V", info},
    {1512, 5.0, "5.000 V", info},   descriptor_end,
};

// Two 12-bit outputs of 0..5 V or +-5 V (the other AS models).
const DescriptorRow outputs_two_ranges[] = {
    {1501, 2.0, "2", info},         {1502, 12.0, "12 bit", info},   {1503, 12.0, "12 bit", info},
    {1504, 0.0, "voltage", info},   {1510, 2.0, "2", info},         {1511, 0.0, "0.000 V", info},
    {1512, 5.0, "5.000 V", info},   {1513, -5.0, "-5.000 V", info}, {1514, 5.0, "5.000 V", info},
    descriptor_end,
};

} // namespace

// Every model registers these rows. Item 2101 gives the 32 inputs, 2201 the two 16-bit counters
// and 2110 the six input ranges, whose low and high limits follow as pairs in 2111..2122. Item
// 2002, at 30.5 Hz, lies just under 2 MHz / 65535 ≈ 30.52 Hz, the rate of the largest scan
// divider.
const DescriptorRow mrv_common_info[] = {
    {1301, 1.0, "1", info},
    {1302, 8.0, "8 bit", info},
    {1303, 8.0, "8 bit", info},
    {1304, 0.0, "standard", info},
    {1701, 1.0, "1", info},
    {1702, 8.0, "8 bit", info},
    {1703, 8.0, "8 bit", info},
    {1704, 0.0, "standard", info},
    {2002, 30.5, "30.5 Hz", info},
    {2010, 34.0, "34", info},
    {2101, 32.0, "32", info},
    {2102, 16.0, "16 bit", info},
    {2104, 0.0, "voltage", info},
    {2110, 6.0, "6", info},
    {2111, -10.0, "-10.000 V", info},
    {2112, 10.0, "10.000 V", info},
    {2113, -5.0, "-5.000 V", info},
    {2114, 5.0, "5.000 V", info},
    {2115, -2.5, "-2.500 V", info},
    {2116, 2.5, "2.500 V", info},
    {2117, -1.25, "-1.250 V", info},
    {2118, 1.25, "1.250 V", info},
    {2119, -0.625, "-0.625 V", info},
    {2120, 0.625, "0.625 V", info},
    {2121, -0.3125, "-0.3125 V", info},
    {2122, 0.3125, "0.3125 V", info},
    {2201, 2.0, "2", info},
    {2202, 16.0, "16 bit", info},
    {2203, 16.0, "16 bit", info},
    {2204, 0.0, "standard", info},
    descriptor_end,
};

// Parameters 8..13 are each a bare number with a default of 0.
const DescriptorRow mrv_parameters_all[] = {
    {8, 0.0, "", number},  {9, 0.0, "", number},  {10, 0.0, "", number},
    {11, 0.0, "", number}, {12, 0.0, "", number}, {13, 0.0, "", number},
    descriptor_end,
};

// Parameter 0 defaults to 0, so the configured delays are not taken at open. The multiplexer delay
// (70) defaults to 2 us, and the range delays 71..76 (71 + r for range r) to 0 us, except ranges 4
// and 5 at 3 and 8 us. check_parameter rejects any delay outside 0..127 with Error 11.
const DescriptorRow mrv_parameters_delays[] = {
    {mrv_initialisation_mode, 0.0, "", number},
    {70, 2.0, "", number},
    {71, 0.0, "", number},
    {72, 0.0, "", number},
    {73, 0.0, "", number},
    {74, 0.0, "", number},
    {75, 3.0, "", number},
    {76, 8.0, "", number},
    descriptor_end,
};

// Both default to 0: the configured averaging is not taken at open, and averaging is off.
const DescriptorRow mrv_parameters_averaging[] = {
    {mrv_averaging_mode, 0.0, "", number},
    {mrv_averaging, 0.0, "", number},
    descriptor_end,
};

// The AL and EL models pass null output rows, so PciMrvCard registers only their model rows. The
// 4657AS and 4257AS take the single 0..5 V output range, and every other AS model takes both
// ranges.
const MrvModel mrv_4657al{"MRV-4657AL", rows_4657, nullptr};
const MrvModel mrv_4657as{"MRV-4657AS", rows_4657, outputs_one_range};
const MrvModel mrv_4257al{"MRV-4257AL", rows_4257, nullptr};
const MrvModel mrv_4257as{"MRV-4257AS", rows_4257, outputs_one_range};
const MrvModel mrv_4667al{"MRV-4667AL", rows_4667, nullptr};
const MrvModel mrv_4667as{"MRV-4667AS", rows_4667, outputs_two_ranges};
const MrvModel mrv_4267al{"MRV-4267AL", rows_4267, nullptr};
const MrvModel mrv_4267as{"MRV-4267AS", rows_4267, outputs_two_ranges};
const MrvModel mrv_4667el{"MRV-4667EL", rows_4667el, nullptr};
const MrvModel mrv_4267el{"MRV-4267EL", rows_4267el, nullptr};
const MrvModel mrv_4367al{"MRV-4367AL", rows_4367, nullptr};
const MrvModel mrv_4367as{"MRV-4367AS", rows_4367, outputs_two_ranges};
