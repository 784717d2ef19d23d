// The MRV-4267C cards through the exports: models, compatibility mode, ports,
// analog outputs, the timer, counters, list programming and timing.
#include <cfloat>
#include <cmath>
#include <functional>

#include "core/channel_codes.h"
#include "devices/pci/mrv4267c/mrv4267c_card.h"
#include "mrv4267c_fixture.h"

namespace {

using Mrv4267cCards = Mrv4267cTest;

// Every row's model is installed under its type name, so the same string serves both as the alias
// to open and as the type to query.
TEST_F(Mrv4267cCards, every_model_opens_by_alias_and_describes_itself) {
    struct Row {
        zk_u32 device_id;
        const char* type_name;
        // This is the value expected for item 1501; only the CS model reports 2.
        double outputs;
    };
    const Row rows[] = {{id_4267cl, "MRV-4267CL", 0}, {id_4267cs, "MRV-4267CS", 2}, {id_4267ce, "MRV-4267CE", 0}};
    std::vector<CardEntry> card_list;
    for (const Row& row : rows) card_list.push_back({row.device_id, row.type_name});
    install(card_list);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_name);
        const unsigned int handle = open(row.type_name);
        // All three models must give the same numbers for every item except 1501, which takes the
        // row's value.
        const std::pair<int, double> items[] = {{1201, 2},       {1202, 32},  {1301, 2},   {1701, 1},  {2001, 100000},
                                                {2002, 1.5},     {2010, 128}, {2101, 32},  {2103, 14}, {2110, 6},
                                                {2121, -0.3125}, {2201, 2},   {2301, 2},   {1501, row.outputs}};
        for (const auto& [item, expected] : items) {
            // Starts at -1 so a call that leaves it untouched fails the comparison.
            double number = -1;
            char text[ZK_TEXT_SIZE] = "";
            int type = 0;
            EXPECT_EQ(Zk_Get_Info_DeviceType(row.type_name, item, &number, text, &type), 0);
            EXPECT_EQ(number, expected) << "item " << item;
        }
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// In compatibility mode a card stands in for its OX9162 counterpart.
TEST_F(Mrv4267cCards, compatibility_mode_takes_the_counterparts_place) {
    install({{id_4267cs, "a", "signal: self-describing", {{compatibility_mode, 1}}}});
    // Started before the open, so the card is opened with the library context in place.
    start_library_context(1);
    const unsigned int handle = open("a");
    char text[ZK_TEXT_SIZE] = "";
    int type = 0;
    EXPECT_EQ(Zk_Get_Info_DeviceName("a", 1, nullptr, text, &type), 0);
    EXPECT_STREQ(text, "MRV-4267AS");
    zk_u32 values[2] = {};
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 2), code_of("Zk_Get_DI", 5)); // one input port
    EXPECT_EQ(Zk_Get_Counter(handle, 0, values, 1, 0), code_of("Zk_Get_Counter", 3));
    EXPECT_EQ(Zk_Save_Counter(handle), code_of("Zk_Save_Counter", 3));
    clear_log();
    EXPECT_EQ(Zk_Config_ScanCounter(handle, 1, 1), 0);
    // In this mode the scan counter is set with one register write, 4 at offset 144.
    EXPECT_EQ(writes(), (Writes{{144, 4}}));
    const zk_u32 code = 0x0ABC;
    clear_log();
    EXPECT_EQ(Zk_Set_AO(handle, 0, &code, 1), 0);
    // The 12-bit code is shifted up by four bits before it is split into bytes: 0x0ABC becomes
    // 0xABC0, which is written as 0xC0 to 64 and then 0xAB to 68.
    EXPECT_EQ(writes(), (Writes{{64, 0xC0}, {68, 0xAB}}));
    // The configuration keeps the card's own type: a reload leaves it open.
    unsigned int count = 0;
    EXPECT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    // The device count reloads the configuration; the card must still be open and report state 2
    // afterwards.
    EXPECT_EQ(state_of("a"), 2);
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 1), 0);

    // Back to the card's own mode.
    ASSERT_EQ(set_parameter(handle, compatibility_mode, 0), 0);
    clear_log();
    EXPECT_EQ(Zk_Set_AO(handle, 0, &code, 1), 0);
    // In the card's own mode the code is written unshifted: the low byte 0xBC, then the high byte
    // 0x0A.
    EXPECT_EQ(writes(), (Writes{{64, 0xBC}, {68, 0x0A}}));
    EXPECT_EQ(Zk_Get_DI(handle, 0, values, 2), 0);
    // The scan counter that was accepted in compatibility mode is refused here with code 3.
    EXPECT_EQ(Zk_Config_ScanCounter(handle, 1, 1), code_of("Zk_Config_ScanCounter", 3));
}

TEST_F(Mrv4267cCards, ports_outputs_timer_and_interrupts) {
    // The options fix the two input bytes that Zk_Get_DI returns below.
    install({{id_4267cl, "cl", "input_byte0: 0x11, input_byte1: 0x22"}, {id_4267cs, "cs"}});
    const unsigned int cl = open("cl");
    zk_u32 values[2] = {};
    clear_log();
    EXPECT_EQ(Zk_Get_DI(cl, 0, values, 2), 0);
    EXPECT_EQ(values[0], 0x11u);
    EXPECT_EQ(values[1], 0x22u);
    const zk_u32 code = 0x123;
    // The CL reports no analog outputs (item 1501 is 0), so the call is refused with code 3.
    EXPECT_EQ(Zk_Set_AO(cl, 0, &code, 1), code_of("Zk_Set_AO", 3));
    const zk_u32 out = 0x1A5;
    EXPECT_EQ(Zk_Set_DO(cl, 0, &out, 1), 0);
    // Only the low eight bits of 0x1A5 reach the latch, giving 0xA5.
    EXPECT_EQ(model("output_latch"), 0xA5);

    double frequency = 300, period = 0;
    // 300 Hz asked: 1000/300 is 3.33, which becomes a period of 3, and the rate handed back is
    // 1000/3.
    EXPECT_EQ(Zk_Config_IRQTimer(cl, &frequency, &period), 0);
    EXPECT_DOUBLE_EQ(frequency, 1000.0 / 3);
    EXPECT_EQ(model("period"), 3);
    EXPECT_EQ(Zk_Config_Ability_Generate_IRQ(cl, 1, 0x10), 0);
    int status = 0, timed_out = 0;
    EXPECT_EQ(Zk_Wait_For_IRQ(cl, 1000, &status, &timed_out), 0);
    // The status equals the mask 0x10 enabled on the line above.
    EXPECT_EQ(status, 16);
    EXPECT_EQ(timed_out, 0);

    const unsigned int cs = open("cs");
    const zk_u32 codes[2] = {0x1234, 0xFFFF};
    EXPECT_EQ(Zk_Set_AO(cs, 0, codes, 2), 0);
    EXPECT_EQ(model("ao_code:0", 1), 0x1234);
    EXPECT_EQ(model("ao_code:1", 1), 0xFFFF);
    // Two codes starting at output 1 would need a third output on a two-output card, so the call
    // fails with code 5 and nothing is written.
    EXPECT_EQ(Zk_Set_AO(cs, 1, codes, 2), code_of("Zk_Set_AO", 5));
}

TEST_F(Mrv4267cCards, counter_operations) {
    struct Row {
        const char* name;
        std::function<void(unsigned int)> calls;
        Writes writes;
    };
    // Only checks that the call succeeds; each row's writes come from its save call.
    const auto command = [](unsigned int h, zk_u32 counter, zk_u32 kind, zk_u32 value) {
        EXPECT_EQ(Zk_Set_Counter_Parameters(h, counter, kind, value), 0);
    };
    // Each row lists the exact register writes, in order, that its calls must produce.
    const Row rows[] = {
        {"presets of both counters",
         [](unsigned int h) {
             const zk_u32 presets[2] = {0x01020304, 0xA0B0C0D0};
             // Each 32-bit preset is written one byte at a time, low byte first: counter 0 to 512
             // through 524 and counter 1 to 544 through 556, so 0x01020304 gives 04, 03, 02, 01.
             EXPECT_EQ(Zk_Set_Counter(h, 0, presets, 2), 0);
             EXPECT_EQ(Zk_Save_Counter(h), 0);
             // The first save writes 3 to both 776 and 780; the second finds nothing staged and
             // writes 0.
             EXPECT_EQ(Zk_Save_Counter(h), 0);
         },
         {{512, 0x04}, {516, 0x03}, {520, 0x02}, {524, 0x01}, {544, 0xD0}, {548, 0xC0}, {552, 0xB0}, {556, 0xA0},
          {776, 3}, {780, 3}, {776, 0}, {780, 0}}},
        {"a latch of every counter", [](unsigned int h) { EXPECT_EQ(Zk_Load_Counter(h, 0), 0); }, {{780, 0xFF}}},
        {"the cache view", [](unsigned int h) { EXPECT_EQ(Zk_Load_Counter(h, 1), 0); }, {{800, 1}}},
        {"kind 9 enables an output",
         [&](unsigned int h) { command(h, 1, 9, 5); EXPECT_EQ(Zk_Save_Counter_Parameters(h), 0); },
         {{768, 2}, {772, 0}}},
        {"kinds 12 and 13 change nothing",
         [&](unsigned int h) { command(h, 0, 12, 1), command(h, 1, 13, 1); EXPECT_EQ(Zk_Save_Counter_Parameters(h), 0); },
         {}},
        {"kind 11 after kind 10 selects the status view",
         [&](unsigned int h) {
             // The value for kind 10 goes out byte by byte to 528 through 540 while 800 holds 1;
             // then 800 is set back to 0 and kind 11 writes only the low byte of 0x1F7, which is
             // 0xF7.
             command(h, 0, 10, 0x11223344), command(h, 0, 11, 0x1F7);
             EXPECT_EQ(Zk_Save_Counter_Parameters(h), 0);
         },
         {{800, 1}, {528, 0x44}, {532, 0x33}, {536, 0x22}, {540, 0x11}, {800, 0}, {528, 0xF7}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row opens its own card and clears the log, so only that row's writes are compared.
        const unsigned int handle = open_card();
        clear_log();
        row.calls(handle);
        EXPECT_EQ(writes(), row.writes);
    }

    const unsigned int handle = open_card();
    // Pulse settings add up on the model: after 1000 and then 5, the live count of counter 0 reads
    // 1005.
    set_model("pulses:0", 1000);
    set_model("pulses:1", 7);
    ASSERT_EQ(Zk_Load_Counter(handle, 0), 0);
    set_model("pulses:0", 5);
    ASSERT_EQ(Zk_Load_Counter(handle, 1), 0);
    zk_u32 values[2] = {};
    // With the last argument 1 the values are the ones latched by the first load, 1000 and 7, not
    // the later count.
    EXPECT_EQ(Zk_Get_Counter(handle, 0, values, 2, 1), 0);
    EXPECT_EQ(values[0], 1000u);
    EXPECT_EQ(values[1], 7u);
    EXPECT_EQ(Zk_Get_Counter(handle, 0, values, 1, 0), 0);
    EXPECT_EQ(values[0], 1005u);
    int status = 0;
    // Counter 2 does not exist on a two-counter card, so the call is refused with code 5.
    EXPECT_EQ(Zk_Get_Counter_Status(handle, 2, 3, &status), code_of("Zk_Get_Counter_Status", 5));
    EXPECT_EQ(Zk_Get_Counter_Status(handle, 0, 1, &status), code_of("Zk_Get_Counter_Status", 9));
    EXPECT_EQ(Zk_Set_Counter_Parameters(handle, 0, 8, 0), code_of("Zk_Set_Counter_Parameters", 9));
    EXPECT_EQ(Zk_Start_Counter(handle, 0), code_of("Zk_Start_Counter", 3));
}

// A copy starts with nothing cached, staged or read: whatever its storage held.
TEST_F(Mrv4267cCards, a_copy_starts_with_zero_counter_state) {
    alignas(PciMrv4267cs) unsigned char storage[sizeof(PciMrv4267cs)];
    // The 0xA5 fill makes any member the constructors leave unset show up as a nonzero count or
    // status.
    std::fill(std::begin(storage), std::end(storage), 0xA5);
    auto* card = new (storage) PciMrv4267cs();
    install({{id_4267cs, "a"}});
    card->card_index = 0;
    alignas(PciMrv4267cs) unsigned char copy_storage[sizeof(PciMrv4267cs)];
    std::fill(std::begin(copy_storage), std::end(copy_storage), 0xA5);
    // Built from the card after its index is set, and in storage filled the same way.
    auto* copy = new (copy_storage) PciMrv4267cs(*card);
    for (GenericDevice* device : {static_cast<GenericDevice*>(card), static_cast<GenericDevice*>(copy)}) {
        device->open();
        zk_u32 values[2] = {9, 9};
        // Both values start at 9, so a call that writes nothing fails the checks for zero.
        device->get_counter(values, 0, 2, 1);
        EXPECT_EQ(values[0], 0u);
        EXPECT_EQ(values[1], 0u);
        int status = -1;
        device->get_counter_status(1, 3, &status);
        EXPECT_EQ(status, 0);
        clear_log();
        device->save_counter(); // nothing staged
        // An empty save writes the same zeros as the second save in the counter rows above.
        EXPECT_EQ(writes(), (Writes{{776, 0}, {780, 0}}));
        device->close();
    }
    // Objects built with placement new are destroyed by explicit destructor calls, in the reverse
    // order of their construction.
    copy->~PciMrv4267cs();
    card->~PciMrv4267cs();
}

TEST_F(Mrv4267cCards, the_list_is_programmed_as_the_card_takes_it) {
    const unsigned int handle = open_card();
    const Entries part = {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {port_code(0), 0}, {channel_code::timer, 0}};
    list(handle, part);
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    EXPECT_EQ(card_list(), (std::vector<zk_u32>{0x0C000000, 0x28850008, 0x101, 0x200, 0x300}));
    // The counter's preset of 1000 is not part of the list words; the model holds it as preset:1.
    EXPECT_EQ(model("preset:1"), 1000);
    // Each of 776 and 780 is written exactly once at the start, with 2.
    EXPECT_EQ(writes_to(776), std::vector<zk_u32>{2});
    EXPECT_EQ(writes_to(780), std::vector<zk_u32>{2});
    EXPECT_EQ(model("mode"), 5);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    // In compatibility mode, without the port entry.
    ASSERT_EQ(set_parameter(handle, compatibility_mode, 1), 0);
    list(handle, {{0, 0}, {8, 0x85}, {counter_code(1), 1000}, {channel_code::timer, 0}});
    clear_log();
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    // Without the port entry the list has four words, the counter entry changes form, and its
    // preset goes to compat_setting:1 instead.
    EXPECT_EQ(card_list(), (std::vector<zk_u32>{0x0C000000, 0x28850008, 0x1F1, 0x300}));
    EXPECT_EQ(model("compat_setting:1"), 1000);
    EXPECT_EQ(model("compat"), 1);
    // In compatibility mode the start writes nothing to 776.
    EXPECT_TRUE(writes_to(776).empty());
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    // In compatibility mode a port entry is refused with code 107 and a counter value of 70000
    // with code 108.
    EXPECT_EQ(Zk_Config_Acquisition(handle, port_code(0), 0, 0, 1), code_of("Zk_Config_Acquisition", 107));
    EXPECT_EQ(Zk_Config_Acquisition(handle, counter_code(0), 70000, 0, 1), code_of("Zk_Config_Acquisition", 108));

    // A long delay stops at the delay byte's end.
    ASSERT_EQ(set_parameter(handle, compatibility_mode, 0), 0);
    ASSERT_EQ(set_parameter(handle, 73, 300), 0);
    list(handle, {{5, 2}});
    ASSERT_EQ(Zk_Start_Acquisition(handle, 1), 0);
    // The 300 us delay is cut to 255, so the top byte of the list word is 0xFF.
    EXPECT_EQ(card_list(), (std::vector<zk_u32>{0xFF020005}));
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
}

TEST_F(Mrv4267cCards, rates_and_dividers) {
    // The card's clock stands still: a start at the fastest rates cannot
    // overflow its FIFO before the stop, however late the driver's thread.
    const unsigned int handle = open_card(id_4267cs, "signal: self-describing, manual_clock: 1");
    struct Row {
        const char* name;
        Entries entries;
        double asked, handed_back;
        double divider;
    };
    Entries sixteen(16, {channel_code::timer, 0});
    // Divider is 25e6 divided by the rate: 50000 Hz gives 500, 62500 gives 400, 100000 gives 250,
    // and 1e6/53 gives 1325; the 1e-7 keeps floating-point error from truncating that to 1324.
    const Row rows[] = {
        {"the scan time limits", {{0, 0}, {8, 0x85}, {counter_code(1), 0}}, 100000, 1e6 / 53, std::trunc(25e6 / (1e6 / 53) + 1e-7)},
        {"the slowest", {{0, 0}, {8, 0x85}, {counter_code(1), 0}}, 1, 25e6 / 16666666, 16666666},
        {"two inputs at range 0", {{0, 0}, {1, 0}}, 1e6, 50000, 500},
        {"sixteen values", sixteen, 1e6, 62500, 400},
        {"one value", {{channel_code::timer, 0}}, 1e6, 100000, 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        list(handle, row.entries);
        const double handed_back = timing(handle, row.asked);
        EXPECT_DOUBLE_EQ(handed_back, row.handed_back);
        // Asking again for the rate that was handed back must return it unchanged.
        EXPECT_EQ(timing(handle, handed_back), handed_back); // the rule gives the same rate twice
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(model("divider"), row.divider);
    }
    // A scan slower than the slowest rate: the slowest rate, as the card runs
    // it (its delay bytes stop at 255 us), handed back and programmed alike.
    ASSERT_EQ(set_parameter(handle, 71, 1e6), 0);
    list(handle, {{0, 0}});
    const double slowest = timing(handle, 100000);
    EXPECT_EQ(slowest, 25e6 / 16666666);
    EXPECT_EQ(timing(handle, slowest), slowest);
    ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
    EXPECT_EQ(model("divider"), 16666666);
    // Reset so the delay does not carry over into the trigger-mode start below.
    ASSERT_EQ(set_parameter(handle, 71, 0), 0);
    // Mode 3 without a rate scans per trigger at the slowest divider.
    list(handle, {{channel_code::timer, 0}});
    ASSERT_EQ(Zk_Start_Acquisition(handle, 3), 0);
    EXPECT_EQ(model("divider"), 0xFFFFFF);
    EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);

    struct Threshold {
        double frequency;
        int bytes_per_scan, scans;
    };
    // Each row's expected result is scans times bytes per scan: 1000 Hz at 14 bytes gives 101
    // scans (1414 bytes), while 62500 Hz at 64 bytes and 7812.5 Hz at 512 bytes both give 32768
    // bytes; 1.5 Hz and a negative rate both give a single scan.
    const Threshold thresholds[] = {{1000, 14, 101}, {62500, 64, 512}, {7812.5, 512, 64}, {1.5, 14, 1}, {-1, 14, 1}};
    for (const Threshold& t : thresholds)
        EXPECT_EQ(PciMrv4267cx::decode_threshold(t.frequency, t.bytes_per_scan), t.scans * t.bytes_per_scan)
            << t.frequency << " Hz";
}

TEST_F(Mrv4267cCards, bad_input_is_refused_untouched) {
    const unsigned int handle = open_card(id_4267cl);
    struct Row {
        const char* name;
        std::function<int()> call;
        int code;
    };
    // Inputs, counters, ports and channel codes that are out of range all share the parameter-0
    // code 107.
    const int wrong_param0 = code_of("Zk_Config_Acquisition", 107);
    const Row rows[] = {
        {"input 32", [&] { return Zk_Config_Acquisition(handle, 32, 0, 0, 1); }, wrong_param0},
        {"counter 2", [&] { return Zk_Config_Acquisition(handle, counter_code(2), 0, 0, 1); }, wrong_param0},
        {"port 2", [&] { return Zk_Config_Acquisition(handle, port_code(2), 0, 0, 1); }, wrong_param0},
        {"code 769", [&] { return Zk_Config_Acquisition(handle, channel_code::timer + 1, 0, 0, 1); }, wrong_param0},
        {"range 6", [&] { return Zk_Config_Acquisition(handle, 0, 6, 0, 1); }, code_of("Zk_Config_Acquisition", 108)},
        {"range 6 with bit 7", [&] { return Zk_Config_Acquisition(handle, 0, 0x86, 0, 1); },
         code_of("Zk_Config_Acquisition", 108)},
        {"129 entries", [&] { return Zk_Config_Acquisition(handle, 0, 0, 0, 129); }, code_of("Zk_Config_Acquisition", 109)},
        {"a negative delay", [&] { return set_parameter(handle, 72, -1); }, code_of("Zk_Set_Parameters", 11)},
        {"a delay that is no number", [&] { return set_parameter(handle, 70, NAN); }, code_of("Zk_Set_Parameters", 11)},
        {"an endless delay", [&] { return set_parameter(handle, 76, INFINITY); }, code_of("Zk_Set_Parameters", 11)},
        {"a delay the configuration cannot hold", [&] { return set_parameter(handle, 71, DBL_MAX); },
         code_of("Zk_Set_Parameters", 11)},
        {"compatibility mode no number", [&] { return set_parameter(handle, 252, NAN); }, code_of("Zk_Set_Parameters", 11)},
        {"compatibility mode -1e308", [&] { return set_parameter(handle, 252, -1e308); },
         code_of("Zk_Set_Parameters", 11)},
        {"a negative mode", [&] { return Zk_Start_Acquisition(handle, 0x80000000); }, code_of("Zk_Start_Acquisition", 102)},
    };
    // A valid one-entry list with range 0x85 is configured first; the refused calls must leave it,
    // and the stored delays, as they were.
    ASSERT_EQ(Zk_Config_Acquisition(handle, 0, 0x85, 0, 1), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clear_log();
        EXPECT_EQ(row.call(), row.code);
        // A refusal must come before any register access.
        EXPECT_EQ(accesses(), 0u);
    }
    double delay = 0;
    int type = 0;
    // The rejected negative delay for parameter 72 left the stored value at 0.
    EXPECT_EQ(Zk_Get_Parameters(handle, 72, &delay, nullptr, &type), 0);
    EXPECT_EQ(delay, 0.0);
}

// A configured delay the card cannot take fails the open and releases the card.
TEST_F(Mrv4267cCards, a_bad_configured_delay_fails_the_open) {
    // Parameter 74 is configured as -3, and the open must fail with code 11.
    install({{id_4267ce, "a", "", {{0, 1}, {74, -3}}}});
    unsigned int handle = 0;
    EXPECT_EQ(Zk_Init_Driver(&handle, "a"), code_of("Zk_Init_Driver", 11));
    uint64_t opens = 0, closes = 0;
    ASSERT_EQ(zk_sim_call_count("OX952_Open", &opens), ZK_SIM_OK);
    ASSERT_EQ(zk_sim_call_count("OX952_Close", &closes), ZK_SIM_OK);
    // Every OX952_Open is matched by an OX952_Close, so the failed init leaves the card released.
    EXPECT_EQ(opens, closes);
}

} // namespace
