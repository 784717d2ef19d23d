// What the MRK cards report. The port and counter type texts are the cards'
// own and are handed out as they stand.
#include "devices/pci/mrk/mrk4262_card.h"
#include "devices/pci/mrk/mrk4959_card.h"

namespace {
// Every row reports a number and a text.
constexpr int info = parameter_has_number | parameter_has_text;
} // namespace

// Per the channel rules, counter channels lie below 256 plus item 1201's number and input ports
// below 512 plus item 1301's number. Here that gives counters 256 to 258 and only port 512.
const DescriptorRow mrk4959_info[] = {
    {1001, 1000.0, "1000 Hz", info}, {1002, 4.0, "4 Hz", info},         {1201, 3.0, "3", info},
    {1202, 24.0, "24 bit", info},    {1203, 24.0, "24 bit", info},      {1204, 1.0, "obousmerne", info},
    {1301, 1.0, "1", info},          {1302, 8.0, "8 bit", info},        {1303, 8.0, "8 bit", info},
    {1304, 0.0, "standardni", info}, {1701, 2.0, "2", info},            {1702, 8.0, "8 bit", info},
    {1703, 8.0, "8 bit", info},      {1704, 0.0, "standardni", info},   descriptor_end,
};

// With 24 counters and 4 input ports this card allows counter channels 256 to 279 and ports 512 to
// 515. Both tables close with descriptor_end.
const DescriptorRow mrk4262_info[] = {
    {1001, 1000.0, "1000 Hz", info}, {1002, 4.0, "4 Hz", info},         {1201, 24.0, "24", info},
    {1202, 32.0, "32 bit", info},    {1203, 32.0, "32 bit", info},      {1204, 0.0, "standardni", info},
    {1301, 4.0, "4", info},          {1302, 8.0, "8 bit", info},        {1303, 8.0, "8 bit", info},
    {1304, 0.0, "standardni", info}, {1701, 2.0, "2", info},            {1702, 8.0, "8 bit", info},
    {1703, 8.0, "8 bit", info},      {1704, 0.0, "standardni", info},   descriptor_end,
};
