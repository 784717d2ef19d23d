// What the MRH cards report and what can be set on them.
#include "devices/pci/mrh/mrh_card.h"

#include "devices/pci/mrh/mrh_registers.h"

namespace {

// Report rows carry both a number and a text; parameter rows carry only a number.
constexpr int info = parameter_has_number | parameter_has_text;
constexpr int number = parameter_has_number;

using mrh::data_register;

// Ports whose registers are both inputs and outputs: port k at 4k.
constexpr zk_u32 mrh_port_registers[] = {data_register(0), data_register(1), data_register(2),
                                         data_register(3), data_register(4), data_register(5)};
// The MRH-4852 reads and writes separate registers: inputs at offsets 0 and 8, outputs at 4 and
// 12.
constexpr zk_u32 mrh4852_di_registers[] = {data_register(0), data_register(2)};
constexpr zk_u32 mrh4852_do_registers[] = {data_register(1), data_register(3)};
// On the MRH-4853C the ports at offsets 8 to 20 appear in both lists, the one at 4 only reads and
// the one at 0 only writes.
constexpr zk_u32 mrh4853_di_registers[] = {data_register(1), data_register(2), data_register(3), data_register(4),
                                           data_register(5)};
constexpr zk_u32 mrh4853_do_registers[] = {data_register(0), data_register(2), data_register(3), data_register(4),
                                           data_register(5)};

// Each id 15 + k controls the port at 4k. The MRH-4853C lists only 17 to 20 because its ports at 0
// and 4 have fixed directions.
constexpr int directions_4552[] = {15, 16, 17, 18};
constexpr int directions_4553[] = {15, 16, 17, 18, 19, 20};
constexpr int directions_4853[] = {17, 18, 19, 20};

// Items 1301 and 1701 equal the lengths of the model's input and output register lists. This keeps
// port indexes bounded by these counts inside the lists.
const DescriptorRow info_4552[] = {
    {1301, 4.0, "4", info}, {1304, 1.0, "bidirectional", info},
    {1701, 4.0, "4", info}, {1704, 1.0, "bidirectional", info}, descriptor_end,
};
const DescriptorRow info_4553[] = {
    {1301, 6.0, "6", info}, {1304, 1.0, "bidirectional", info},
    {1701, 6.0, "6", info}, {1704, 1.0, "bidirectional", info}, descriptor_end,
};
// The MRH-4852 reports standard ports (0) where the other models report bidirectional ones (1).
const DescriptorRow info_4852[] = {
    {1301, 2.0, "2", info}, {1304, 0.0, "standard", info},
    {1701, 2.0, "2", info}, {1704, 0.0, "standard", info}, descriptor_end,
};
const DescriptorRow info_4853[] = {
    {1301, 5.0, "5", info}, {1304, 1.0, "bidirectional", info},
    {1701, 5.0, "5", info}, {1704, 1.0, "bidirectional", info}, descriptor_end,
};

// Directions default to inputs; 50 = 0 keeps the ports as the card has them.
const DescriptorRow parameters_4552[] = {
    {15, 0.0, "", number}, {16, 0.0, "", number}, {17, 0.0, "", number},
    {18, 0.0, "", number}, {50, 0.0, "", number}, descriptor_end,
};
const DescriptorRow parameters_4553[] = {
    {15, 0.0, "", number}, {16, 0.0, "", number}, {17, 0.0, "", number}, {18, 0.0, "", number},
    {19, 0.0, "", number}, {20, 0.0, "", number}, {50, 0.0, "", number}, descriptor_end,
};
const DescriptorRow parameters_4853[] = {
    {17, 0.0, "", number}, {18, 0.0, "", number}, {19, 0.0, "", number},
    {20, 0.0, "", number}, {50, 0.0, "", number}, descriptor_end,
};

} // namespace

// The interval timer spans 1000 Hz down to 1000/255 Hz, reported as "4 Hz".
const DescriptorRow mrh_common_info[] = {
    {1001, 1000.0, "1000 Hz", info}, {1002, 4.0, "4 Hz", info},
    {1302, 8.0, "8 bit", info},      {1303, 8.0, "8 bit", info},
    {1702, 8.0, "8 bit", info},      {1703, 8.0, "8 bit", info},
    descriptor_end,
};

// The MRH-4552 uses the first four of the six shared registers for both directions, offsets 0 to
// 12.
const MrhModel mrh_4552{"MRH-4552", std::span(mrh_port_registers, 4), std::span(mrh_port_registers, 4),
                        directions_4552, info_4552, parameters_4552};
const MrhModel mrh_4553c{"MRH-4553C", mrh_port_registers, mrh_port_registers, directions_4553, info_4553,
                         parameters_4553};
// With no direction parameters and no parameter rows, load_configured_parameters returns at once
// and the direction register is always written as 0.
const MrhModel mrh_4852{"MRH-4852", mrh4852_di_registers, mrh4852_do_registers, {}, info_4852, nullptr};
const MrhModel mrh_4853c{"MRH-4853C", mrh4853_di_registers, mrh4853_do_registers, directions_4853, info_4853,
                         parameters_4853};
