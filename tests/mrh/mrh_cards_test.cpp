// The MRH cards through the exports: models and their items, port
// directions, ports, parameters and the refusal of bad input.
#include <cmath>
#include <cstring>

#include "devices/pci/pci_card_table.h"
#include "devices/pci/pci_device.h"
#include "devices/pci/pci_registers.h"
#include "mrh_fixture.h"

namespace {

using MrhCards = MrhTest;

// Each model is installed with its type name as alias. Items 1001 and 1002 report 1000 Hz and 4 Hz
// on every model. The groups 1301–1304 and 1701–1704 carry the same port count, 8-bit widths and
// direction type, which is 0 "standard" only on the MRH-4852.
TEST_F(MrhCards, every_model_opens_by_alias_and_describes_itself) {
    struct Row {
        zk_u32 device_id;
        const char* type_name;
        double ports;
        double port_type;
        const char* port_type_text;
    };
    const Row rows[] = {
        {mrh_4552, "MRH-4552", 4, 1, "bidirectional"},
        {mrh_4553c, "MRH-4553C", 6, 1, "bidirectional"},
        {mrh_4852, "MRH-4852", 2, 0, "standard"},
        {mrh_4853c, "MRH-4853C", 5, 1, "bidirectional"},
    };
    std::vector<CardEntry> card_list;
    for (const Row& row : rows) card_list.push_back({row.device_id, row.type_name});
    install(card_list);
    ASSERT_EQ(Zk_Set_Parameters(0, 350, 1, nullptr, 1, 0), 0); // English texts
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_name);
        unsigned int handle = 0;
        EXPECT_EQ(Zk_Init_Driver(&handle, row.type_name), 0) << error_message(0).second;
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceName(row.type_name, 1, nullptr, text, &type), 0);
        EXPECT_STREQ(text, row.type_name);
        struct Item {
            int id;
            double number;
            const char* text;
        };
        // Kept in a named string per row so that its c_str stays valid while items points into it.
        const std::string ports = std::to_string(int(row.ports));
        const Item items[] = {
            {1001, 1000, "1000 Hz"},   {1002, 4, "4 Hz"},
            {1301, row.ports, ports.c_str()},         {1302, 8, "8 bit"},
            {1303, 8, "8 bit"},        {1304, row.port_type, row.port_type_text},
            {1701, row.ports, ports.c_str()},         {1702, 8, "8 bit"},
            {1703, 8, "8 bit"},        {1704, row.port_type, row.port_type_text},
        };
        for (const Item& item : items) {
            double number = -1;
            EXPECT_EQ(Zk_Get_Info_DeviceType(row.type_name, item.id, &number, text, &type), 0);
            EXPECT_EQ(number, item.number) << "item " << item.id;
            EXPECT_STREQ(text, item.text) << "item " << item.id;
            EXPECT_EQ(type, 3) << "item " << item.id;
        }
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// Register 128 at open and after a change, from the alias and parameter 50.
TEST_F(MrhCards, the_direction_register_follows_the_parameters) {
    struct Row {
        const char* name;
        CardEntry card;
        zk_u32 at_open;
        int changed_id; // then set to 1
        zk_u32 after_change;
    };
    // In these rows ids 15 to 20 set bits 0 to 5 of register 128. In the first row 15 and 18 give
    // 0x01 | 0x08 = 0x09, and setting 16 adds 0x02 for 0x0B. On the MRH-4853C, 17 and 20 give 0x04
    // | 0x20 = 0x24, and 18 then adds 0x08 for 0x2C. With 50 at 0 or absent the register opens as
    // 0, and a later change shows only the changed id's bit.
    const Row rows[] = {
        {"configured directions taken", {mrh_4552, "a", "", {{15, 1}, {16, 0}, {17, 0}, {18, 1}, {50, 1}}}, 0x09, 16, 0x0B},
        {"bits 2 to 5 only", {mrh_4853c, "a", "", {{17, 1}, {20, 1}, {50, 1}}}, 0x24, 18, 0x2C},
        {"50 = 0 keeps the defaults", {mrh_4553c, "a", "", {{15, 1}, {19, 1}, {20, 1}, {50, 0}}}, 0x00, 16, 0x02},
        {"an alias without 50", {mrh_4552, "a", "", {{15, 1}}, {50}}, 0x00, 17, 0x04},
        {"fixed directions", {mrh_4852, "a"}, 0x00, 0, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        install({row.card});
        start_library_context();
        // Cleared after the context starts, so direction_writes counts only what open writes.
        clear_log();
        const unsigned int handle = open("a");
        EXPECT_EQ(direction_writes(), std::vector<zk_u32>{row.at_open});
        EXPECT_EQ(model("directions"), row.at_open);
        // A changed_id of 0, as in the fixed-direction row, skips the change step.
        if (row.changed_id) {
            clear_log();
            EXPECT_EQ(set_parameter(handle, row.changed_id, 1), 0);
            EXPECT_EQ(direction_writes(), std::vector<zk_u32>{row.after_change});
        }
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

TEST_F(MrhCards, ports_reach_their_registers) {
    // Card order sets the index that model and set_model take last: 0 is the MRH-4852, 1 the
    // MRH-4853C with parameters 17 and 50, and 2 the MRH-4553C.
    install({{mrh_4852, "fixed"}, {mrh_4853c, "mixed", "", {{17, 1}, {50, 1}}}, {mrh_4553c, "six"}});
    const unsigned int fixed = open("fixed");
    // Only the low 8 bits reach the latch: 0x1A5 leaves 0xA5.
    const zk_u32 word = 0x1A5;
    EXPECT_EQ(Zk_Set_DO(fixed, 0, &word, 1), 0);
    EXPECT_EQ(model("latch:1", 0), 0xA5); // port 0 writes register 4
    set_model("pins:2", 0x3C, 0);
    zk_u32 value = 0;
    EXPECT_EQ(Zk_Get_DI(fixed, 1, &value, 1), 0); // port 1 reads register 8
    EXPECT_EQ(value, 0x3Cu);

    // Register 0 of the MRH-4853C is an output whatever register 128 says;
    // its port 1 (register 8) is an output by parameter 17.
    const unsigned int mixed = open("mixed");
    const zk_u32 outputs[] = {0x11, 0x22};
    EXPECT_EQ(Zk_Set_DO(mixed, 0, outputs, 2), 0);
    // Only bit 2, from parameter 17, is set, yet register 0 is still driven because the model
    // fixes it as an output.
    EXPECT_EQ(model("directions", 1), 0x04);
    EXPECT_EQ(model("driven:0", 1), 0x11);
    EXPECT_EQ(model("driven:2", 1), 0x22);
    set_model("pins:1", 0x77, 1);
    zk_u32 inputs[2] = {};
    EXPECT_EQ(Zk_Get_DI(mixed, 0, inputs, 2), 0);
    EXPECT_EQ(inputs[0], 0x77u);
    EXPECT_EQ(inputs[1], 0x22u); // an output reads back its latch

    const unsigned int six = open("six");
    zk_u32 all[6] = {};
    // A distinct pin value per port, 0x10 to 0x15, so a swapped or skipped register would show in
    // the read.
    for (zk_u32 k = 0; k < 6; ++k) set_model("pins:" + std::to_string(k), 0x10 + k, 2);
    EXPECT_EQ(Zk_Get_DI(six, 0, all, 6), 0);
    for (zk_u32 k = 0; k < 6; ++k) EXPECT_EQ(all[k], 0x10 + k);
}

// A range beyond the ports touches nothing, or only the ports inside it
// when parameter 280 says to cut it.
TEST_F(MrhCards, port_ranges_beyond_the_card_touch_nothing) {
    struct Row {
        zk_u32 port, count;
        bool clamp;
        int di_result, do_result;
        size_t registers; // ports touched
    };
    const int di_wrong_index = code_of("Zk_Get_DI", 5);
    const int do_wrong_index = code_of("Zk_Set_DO", 5);
    // Without cutting, a range past port 3 is refused with error 5 and touches nothing, as is a
    // start of 0xFFFFFFFF. With parameter 280 at 1, port 3 with count 3 touches only port 3, and a
    // start beyond the card succeeds while touching nothing.
    const Row rows[] = {
        {3, 3, false, di_wrong_index, do_wrong_index, 0},
        {0xFFFFFFFF, 2, false, di_wrong_index, do_wrong_index, 0},
        {4, 1, false, di_wrong_index, do_wrong_index, 0},
        {3, 3, true, 0, 0, 1},
        {0xFFFFFFFF, 2, true, 0, 0, 0},
    };
    install({{mrh_4552, "a", "", {{15, 1}, {16, 1}, {17, 1}, {18, 1}, {50, 1}}}});
    const unsigned int handle = open("a");
    const zk_u32 latch = 0x5A; // port 3 is an output: it reads back its latch
    EXPECT_EQ(Zk_Set_DO(handle, 3, &latch, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.port) + " count " + std::to_string(row.count) + (row.clamp ? " cut" : ""));
        EXPECT_EQ(set_parameter(handle, 280, row.clamp ? 1 : 0), 0);
        clear_log();
        // Preset to 7 so the checks show that slots past the card come back as 0 rather than
        // untouched.
        zk_u32 values[3] = {7, 7, 7};
        EXPECT_EQ(Zk_Get_DI(handle, row.port, values, row.count), row.di_result);
        EXPECT_EQ(accesses(), row.registers);
        if (row.di_result == 0) {
            EXPECT_EQ(values[0], row.registers ? 0x5Au : 0u);
            for (zk_u32 i = 1; i < row.count; ++i) EXPECT_EQ(values[i], 0u);
        }
        clear_log();
        // Writes back what the read returned, so in the cut row port 3 gets its own latch 0x5A
        // again.
        EXPECT_EQ(Zk_Set_DO(handle, row.port, values, row.count), row.do_result);
        EXPECT_EQ(writes().size(), row.registers);
    }
    // A null buffer is error 10 for both calls, checked here with 280 last set to 1.
    EXPECT_EQ(Zk_Get_DI(handle, 0, nullptr, 1), code_of("Zk_Get_DI", 10));
    EXPECT_EQ(Zk_Set_DO(handle, 0, nullptr, 1), code_of("Zk_Set_DO", 10));
}

// The MRH-4852 has no direction parameters: it opens, and its map stays as it is.
TEST_F(MrhCards, parameters_a_model_lacks_are_refused_and_never_added) {
    install({{mrh_4852, "fixed"}, {mrh_4552, "four"}});
    const unsigned int fixed = open("fixed");
    const unsigned int four = open("four");
    double number = 0;
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    // The MRH-4852 refuses direction id 15 and parameter 50 with error 9, yet accepts 280.
    EXPECT_EQ(Zk_Get_Parameters(fixed, 15, &number, text, &type), code_of("Zk_Get_Parameters", 9));
    EXPECT_EQ(Zk_Get_Parameters(fixed, 50, &number, text, &type), code_of("Zk_Get_Parameters", 9));
    EXPECT_EQ(Zk_Get_Parameters(fixed, 280, &number, text, &type), 0);
    clear_log();
    EXPECT_EQ(set_parameter(fixed, 15, 1), code_of("Zk_Set_Parameters", 9));
    EXPECT_EQ(set_parameter(four, 19, 1), code_of("Zk_Set_Parameters", 9));
    // Neither refusal touched a register on either card.
    EXPECT_EQ(accesses(0) + accesses(1), 0u);
    // Saving the MRH-4852's alias keeps it without direction ids.
    EXPECT_EQ(Zk_Set_Parameters(fixed, 280, 1, nullptr, 1, 1), 0);
    EXPECT_EQ(Zk_Get_Parameters(fixed, 15, &number, text, &type), code_of("Zk_Get_Parameters", 9));
}

// A state query opens an idle card and writes its directions; a card held
// by an open handle is left alone.
TEST_F(MrhCards, a_state_query_of_an_idle_card_writes_its_directions) {
    install({{mrh_4553c, "a", "", {{15, 1}, {50, 1}}}});
    start_library_context(1);
    clear_log();
    EXPECT_EQ(state_of("a"), 1); // available
    EXPECT_EQ(direction_writes(), std::vector<zk_u32>{0x00}); // a found card has no alias map
    const unsigned int handle = open("a");
    clear_log();
    EXPECT_EQ(state_of("a"), 2); // occupied
    EXPECT_TRUE(writes().empty());
    // Once open, the alias applies: 15 with 50 at 1 gives bit 0, and the query while the handle is
    // open wrote nothing.
    EXPECT_EQ(model("directions"), 0x01);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

// A copy of a card is a card of its own: its timer programs its own window,
// also after the card it was copied from is gone.
TEST_F(MrhCards, a_copy_programs_its_own_card) {
    install({{mrh_4552, "a"}});
    // card_index 0 points this card at the installed virtual card. The original is reset before
    // the copy opens, so the copy works only with what it holds itself.
    auto original = create_pci_card(maker_pci_vendor_id, mrh_4552);
    ASSERT_TRUE(original);
    static_cast<PciDevice&>(*original).card_index = 0;
    auto copy = original->clone();
    original.reset();
    copy->open();
    double frequency = 100;
    copy->set_irq_timer_frequency(&frequency);
    // 100 Hz leaves a period of 10, the same value the stream tests expect from the timer at 100
    // Hz.
    EXPECT_EQ(model("period"), 10);
    copy->close();
}

TEST_F(MrhCards, the_channel_list_takes_input_ports_and_the_timer) {
    struct Row {
        zk_u32 device_id;
        zk_u32 code;
        int result;
    };
    const int wrong = code_of("Zk_Config_Acquisition", 107);
    // Port codes are accepted up to the model's last port, matching the counts of 2, 4, 6 and 5
    // above. Codes 0, 256 and 769 fall outside both the port codes and the timer code.
    const Row rows[] = {
        {mrh_4852, port_code(1), 0},  {mrh_4852, port_code(4), wrong},  {mrh_4852, port_code(2), wrong},
        {mrh_4852, channel_code::timer, 0},    {mrh_4552, port_code(3), 0},      {mrh_4552, port_code(4), wrong},
        {mrh_4553c, port_code(5), 0}, {mrh_4553c, port_code(6), wrong}, {mrh_4853c, port_code(4), 0},
        {mrh_4853c, port_code(5), wrong}, {mrh_4552, 0, wrong},         {mrh_4552, 256, wrong},
        {mrh_4552, 769, wrong},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(card_type_name(row.device_id)) + " code " + std::to_string(row.code));
        install({{row.device_id, "a"}});
        start_library_context();
        const unsigned int handle = open("a");
        EXPECT_EQ(Zk_Config_Acquisition(handle, row.code, 0, 0, 1), row.result);
        // Analog outputs and counters are not there.
        const zk_u32 code = 0;
        EXPECT_EQ(Zk_Set_AO(handle, 0, &code, 1), code_of("Zk_Set_AO", 3));
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A direction or mode that is no whole number reaches neither the card, the
// device's map nor the stored alias.
TEST_F(MrhCards, directions_and_modes_that_are_no_whole_number_are_error_11) {
    install({{mrh_4553c, "a"}});
    const unsigned int handle = open("a");
    ASSERT_EQ(set_parameter(handle, 16, 1), 0);
    clear_log();
    for (const int id : {15, 16, 20, 50}) {
        // NaN, both infinities, -1e308 and 0.5 are each refused with error 11 for ids 15, 16, 20
        // and 50, even with the last argument 1, which saves the alias.
        for (const double bad : {double(NAN), double(INFINITY), -double(INFINITY), -1e308, 0.5}) {
            SCOPED_TRACE(testing::Message() << id << " := " << bad);
            EXPECT_EQ(Zk_Set_Parameters(handle, id, bad, nullptr, 1, 1), code_of("Zk_Set_Parameters", 11));
        }
    }
    EXPECT_EQ(accesses(0), 0u);
    double number = -1;
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    // The earlier 1 for id 16 survives while 15 and 50 stay 0, so no refused value reached the
    // map.
    for (const auto& [id, kept] : {std::pair{15, 0.0}, std::pair{16, 1.0}, std::pair{50, 0.0}}) {
        ASSERT_EQ(Zk_Get_Parameters(handle, id, &number, text, &type), 0);
        EXPECT_EQ(number, kept) << id;
    }
}

} // namespace
