// Register accessors, the UART window and raw register access on both
// bridges, checked against the virtual cards' access logs. Built twice: over
// the register-access seam, and over plain windows (ZK_PLAIN_WINDOWS), where
// the driver's volatile loads and stores are what the log sees.
#include <functional>

#include "devices/pci/card_access_binding.h"
#include "pci_test_support.h"

#ifndef ZK_PLAIN_WINDOWS
// Zero builds these tests over the register-access seam. A nonzero value builds them over plain
// windows, which the binding check below expects.
#define ZK_PLAIN_WINDOWS 0
#endif

namespace {

// One byte-wide access as the log records it: an offset in the window and the byte stored or read
// there.
struct Cell {
    zk_u32 offset, value;
};

// The log and cells must match entry for entry, in order. The index is streamed with each check,
// so a failure names the position that differs.
void expect_log(const std::vector<ZkSimCardAccess>& log, uint32_t direction, unsigned window,
                const std::vector<Cell>& cells) {
    // ASSERT leaves the helper when the counts differ, before the loop could index past the end of
    // the shorter vector.
    ASSERT_EQ(log.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(log[i].direction, direction) << i;
        EXPECT_EQ(log[i].window, window) << i;
        EXPECT_EQ(log[i].offset, cells[i].offset) << i;
        EXPECT_EQ(log[i].value, cells[i].value) << i;
    }
}

// SetUp opens the case's card at index 0 and then clears the logs, so each case sees only its own
// accesses. TearDown closes the card before PciTest checks for violations.
class CardRegisters : public PciTest, public ::testing::WithParamInterface<BridgeCase> {
protected:
    void SetUp() override {
        PciTest::SetUp();
        load_fixture(two_cards);
        card = GetParam().make();
        card->card_index = 0;
        card->open();
        ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK);
    }
    void TearDown() override {
        card->close();
        PciTest::TearDown();
    }
    std::vector<ZkSimCardAccess> take_log() {
        auto log = card_log(GetParam().card);
        // The log is cleared after it is read, so a write and the read that follows it are checked
        // separately.
        zk_sim_clear_logs();
        return log;
    }

    std::unique_ptr<PciDevice> card;
};

TEST_P(CardRegisters, accessors_come_from_the_build_under_test) {
    // The binding offers register access in every build except the plain-window one.
    EXPECT_EQ(card->binding()->has_register_access(), !ZK_PLAIN_WINDOWS);
    EXPECT_NE(card->window(), nullptr);
}

struct AccessorCase {
    int bytes;
    zk_u32 offset, index, value;
    std::vector<Cell> cells; // in the order they must be touched
};

// Cell offsets follow from offset + index * bytes * 4 for the first byte, then 4 more for each
// higher byte. For example, 2 bytes at 336 with index 1 gives 336 + 1*2*4 = 344, then 348. The
// byte stored first is the low one.
const AccessorCase accessor_cases[] = {
    {1, 20, 0, 0x5A, {{20, 0x5A}}},
    {1, 20, 3, 0x1C3, {{32, 0xC3}}}, // only the low byte is stored
    {2, 336, 1, 0xBEEF, {{344, 0xEF}, {348, 0xBE}}},
    {2, 100, 0, 0x0180, {{100, 0x80}, {104, 0x01}}},
    {3, 368, 0, 0x123456, {{368, 0x56}, {372, 0x34}, {376, 0x12}}},
    {3, 400, 2, 0xABCDEF, {{424, 0xEF}, {428, 0xCD}, {432, 0xAB}}},
    {4, 512, 0, 0x89ABCDEF, {{512, 0xEF}, {516, 0xCD}, {520, 0xAB}, {524, 0x89}}},
    {4, 600, 3, 0x01020304, {{648, 0x04}, {652, 0x03}, {656, 0x02}, {660, 0x01}}},
};

void set_register(PciDevice& card, const AccessorCase& c) {
    switch (c.bytes) {
    case 1: return card.set_reg8(c.offset, c.index, c.value);
    case 2: return card.set_reg16(c.offset, c.index, c.value);
    case 3: return card.set_reg24(c.offset, c.index, c.value);
    // Any width other than 1, 2 or 3 uses the 32-bit accessor; the cases use it only for 4 bytes.
    default: return card.set_reg32(c.offset, c.index, c.value);
    }
}

zk_u32 get_register(PciDevice& card, const AccessorCase& c) {
    switch (c.bytes) {
    case 1: return card.get_reg8(c.offset, c.index);
    case 2: return card.get_reg16(c.offset, c.index);
    case 3: return card.get_reg24(c.offset, c.index);
    default: return card.get_reg32(c.offset, c.index);
    }
}

TEST_P(CardRegisters, wide_values_are_bytes_in_ascending_cells_written_and_read_in_order) {
    for (const AccessorCase& c : accessor_cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.offset << " index " << c.index);
        set_register(*card, c);
        // A write touches one cell per byte, low byte first, in ascending offsets.
        expect_log(take_log(), ZK_SIM_WRITE, ZK_CARD_WINDOW_REGISTERS, c.cells);
        zk_u32 expected = 0;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(cell(GetParam().card, ZK_CARD_WINDOW_REGISTERS, c.cells[i].offset), c.cells[i].value);
            // The expected value is rebuilt from the cells, cell i shifted by 8*i. For example,
            // 0xEF | 0xBE << 8 gives 0xBEEF. For the 0x1C3 case it gives 0xC3, because the high
            // bits were never stored.
            expected |= c.cells[i].value << (8 * i);
        }
        EXPECT_EQ(get_register(*card, c), expected);
        // The read touches the same cells in the same order as the write did.
        expect_log(take_log(), ZK_SIM_READ, ZK_CARD_WINDOW_REGISTERS, c.cells);
    }
}

TEST_P(CardRegisters, raw_reads_stay_inside_the_window) {
    const zk_u32 last = GetParam().last_offset;
    // Sets the last register of the window directly in the virtual card: 2044 on OX9162, 1020 on
    // OX952.
    ASSERT_EQ(zk_sim_set(GetParam().card, ("cell:0:" + std::to_string(last)).c_str(), 0x7E), ZK_SIM_OK);
    int value = -1;
    card->read_register(last, &value);
    EXPECT_EQ(value, 0x7E);
    card->read_register(0, &value);
    EXPECT_EQ(value, 0);
    // Each of these offsets is refused with error 13: one past the last register, an offset not on
    // a 4-byte step, and 0xFFFFFFFC, the largest 4-aligned 32-bit offset.
    for (zk_u32 offset : {last + 4, zk_u32(2), zk_u32(0xFFFFFFFC)}) {
        EXPECT_EQ(error_of([&] { card->read_register(offset, &value); }).first, 13) << offset;
    }
    // Only the two accepted reads appear in the log; the refused ones read nothing.
    expect_log(take_log(), ZK_SIM_READ, ZK_CARD_WINDOW_REGISTERS, {{last, 0x7E}, {0, 0}});
}

TEST_P(CardRegisters, raw_writes_check_the_offset_first_then_the_value) {
    const zk_u32 last = GetParam().last_offset;
    struct WriteCase {
        zk_u32 offset, value;
        int error;
    } const cases[] = {{6, 300, 13}, {8, 300, 7}, {last + 4, 1, 13}, {8, 256, 7}};
    for (const WriteCase& c : cases)
        EXPECT_EQ(error_of([&] { card->write_register(c.offset, c.value); }).first, c.error) << c.offset;
    card->write_register(8, 255);
    card->write_register(last, 1);
    // One 32-bit store per register, the byte zero-extended.
    expect_log(take_log(), ZK_SIM_WRITE, ZK_CARD_WINDOW_REGISTERS, {{8, 0xFF}, {last, 1}});
}

INSTANTIATE_TEST_SUITE_P(Bridges, CardRegisters, ::testing::ValuesIn(bridge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class UartWindow : public PciTest {};

// Only the OX952 test card is used here. Its UART window is separate from the register window.
TEST_F(UartWindow, uart_register_u_is_the_cell_at_4u) {
    load_fixture(two_cards);
    TestOx952Card card;
    card.card_index = 0;
    card.open();
    EXPECT_NE(card.uart_window(), nullptr);
    ASSERT_EQ(zk_sim_clear_logs(), ZK_SIM_OK);
    std::vector<Cell> written;
    for (zk_u32 u = 0; u < 8; ++u) {
        // Bit 0x100 is set on purpose, so that storing only the low byte shows up in the cell.
        card.write_uart_register(u, 0x100 | (0x30 + u)); // only the byte is stored
        written.push_back({4 * u, 0x30 + u});
    }
    for (zk_u32 u = 0; u < 8; ++u) {
        EXPECT_EQ(cell("ox952:3:12", ZK_CARD_WINDOW_UART, 4 * u), 0x30 + u);
        EXPECT_EQ(card.read_uart_register(u), 0x30 + u);
    }
    auto log = card_log("ox952:3:12");
    // The log holds 16 entries: the eight writes followed by the eight reads.
    ASSERT_EQ(log.size(), 16u);
    expect_log({log.begin(), log.begin() + 8}, ZK_SIM_WRITE, ZK_CARD_WINDOW_UART, written);
    expect_log({log.begin() + 8, log.end()}, ZK_SIM_READ, ZK_CARD_WINDOW_UART, written);
    card.close();
    // Closing the card also drops its UART window.
    EXPECT_EQ(card.uart_window(), nullptr);
}

} // namespace
