// Both MRK families: their models and items, the firmware check at open and
// the microcontroller's information text over the UART.
#include "devices/pci/pci_device_ox952_with_mcu.h"
#include "mrk_fixture.h"

namespace {

// Every test here runs the base fixture's SetUp and then sets parameter 350 to 1 on handle 0, so
// the item texts compared below are the ones that setting selects.
class MrkLink : public MrkTest {
protected:
    void SetUp() override {
        MrkTest::SetUp();
        ASSERT_EQ(Zk_Set_Parameters(0, 350, 1, nullptr, 1, 0), 0); // English texts
    }
};

TEST_F(MrkLink, every_model_opens_by_alias_and_describes_itself) {
    struct Row {
        zk_u32 device_id;
        const char* type_name;
        double counters, counter_bits, counter_type, inputs;
        const char* counter_text;
        const char* counter_type_text;
        const char* inputs_text;
    };
    // The C and E variant of each family share every expected value and differ only in device ID
    // and name, e.g. both 4959 cards expect 3 counters of 24 bits and 1 input.
    const Row rows[] = {
        {mrk_4959c, "MRK-4959C", 3, 24, 1, 1, "3", "obousmerne", "1"},
        {mrk_4959e, "MRK-4959E", 3, 24, 1, 1, "3", "obousmerne", "1"},
        {mrk_4262c, "MRK-4262C", 24, 32, 0, 4, "24", "standardni", "4"},
        {mrk_4262e, "MRK-4262E", 24, 32, 0, 4, "24", "standardni", "4"},
    };
    std::vector<CardEntry> card_list;
    // All four cards go into one configuration, each with its type name as alias, so every open
    // below must pick its own card out of the four.
    for (const Row& row : rows) card_list.push_back({row.device_id, row.type_name});
    install(card_list);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type_name);
        const unsigned int handle = open(row.type_name);
        char text[ZK_TEXT_SIZE] = "";
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceName(row.type_name, 1, nullptr, text, &type), 0);
        EXPECT_STREQ(text, row.type_name);
        // Built from the row, e.g. 24 gives "24 bit" and 32 gives "32 bit"; items 1202 and 1203
        // both point into this string, which outlives the items array.
        const std::string bits = std::to_string(int(row.counter_bits)) + " bit";
        struct Item {
            int id;
            double number;
            const char* text;
        };
        // Items 1001, 1002, 1302 to 1304 and 1701 to 1704 expect the same values on every model;
        // 1201 to 1204 and 1301 follow the row.
        const Item items[] = {
            {1001, 1000, "1000 Hz"}, {1002, 4, "4 Hz"},
            {1201, row.counters, row.counter_text}, {1202, row.counter_bits, bits.c_str()},
            {1203, row.counter_bits, bits.c_str()}, {1204, row.counter_type, row.counter_type_text},
            {1301, row.inputs, row.inputs_text}, {1302, 8, "8 bit"}, {1303, 8, "8 bit"}, {1304, 0, "standardni"},
            {1701, 2, "2"}, {1702, 8, "8 bit"}, {1703, 8, "8 bit"}, {1704, 0, "standardni"},
        };
        for (const Item& item : items) {
            // Every expected number is 0 or more, so the -1 start shows up as a mismatch if the
            // call never writes the number.
            double number = -1;
            EXPECT_EQ(Zk_Get_Info_DeviceType(row.type_name, item.id, &number, text, &type), 0);
            EXPECT_EQ(number, item.number) << "item " << item.id;
            EXPECT_STREQ(text, item.text) << "item " << item.id;
        }
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A card with other firmware is released again, and opens once it has the right one.
TEST_F(MrkLink, wrong_firmware_refuses_the_open_and_releases_the_card) {
    struct Row {
        zk_u32 device_id;
        double type, version;
    };
    // Firmware type and version values that the open below must refuse, one pair per model.
    const Row rows[] = {{mrk_4959c, 23, 6}, {mrk_4959e, 22, 7}, {mrk_4262c, 24, 19}, {mrk_4262e, 23, 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(card_type_name(row.device_id));
        install({{row.device_id, "a"}});
        start_library_context();
        // The model's own values are kept so the same card can be given them back after the
        // refusal.
        const double right_type = model("firmware_type"), right_version = model("firmware_version");
        set_model("firmware_type", row.type);
        set_model("firmware_version", row.version);
        uint64_t opens = 0, closes = 0;
        unsigned int handle = 0;
        // The expected return is code_of's result for this export and 905, not the bare 905.
        EXPECT_EQ(Zk_Init_Driver(&handle, "a"), code_of("Zk_Init_Driver", 905));
        ASSERT_EQ(zk_sim_call_count("OX952_Open", &opens), ZK_SIM_OK);
        ASSERT_EQ(zk_sim_call_count("OX952_Close", &closes), ZK_SIM_OK);
        // Equal counts of OX952_Open and OX952_Close show the refused open closed every bridge it
        // opened; the open after the restore then uses the same card again.
        EXPECT_EQ(opens, closes);
        set_model("firmware_type", right_type);
        set_model("firmware_version", right_version);
        EXPECT_EQ(Zk_Init_Driver(&handle, "a"), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

TEST_F(MrkLink, the_information_text_comes_from_the_microcontroller) {
    const std::string lines[6] = {"ABCDEFGHIJKLMNOP", "line two        ", "0123456789abcdef",
                                  "                ", "~!@#$%^&*()_+{}|", "last line here  "};
    std::string text;
    for (const std::string& line : lines) text += line;
    // Card a's microcontroller gets the six lines joined without newlines; card b is given no text
    // and answers with its model's default.
    install({{mrk_4959c, "a", "mcu_text: \"" + text + "\""}, {mrk_4262c, "b"}});
    std::string expected;
    // info_text hands the reply back cut into lines of 16, each ending in '\n', so 96 characters
    // come back as 102.
    for (const std::string& line : lines) expected += line + "\n";
    const unsigned int a = open("a");
    EXPECT_EQ(info_text(a), expected);
    EXPECT_EQ(model("uart_setup_ok"), 1);
    // "41" became "01": a control character, which shows as '?'.
    set_model("mcu_replace_index", 3);
    set_model("mcu_replace_value", '0');
    EXPECT_EQ(info_text(a), "?" + expected.substr(1));
    set_model("mcu_replace_index", -1);

    // The UART is set up before every request, in this order (the request's
    // polls would push these writes out of the card's log).
    clear_log();
    // The handle's opened device is reached through the library context and cast to the
    // OX952-with-MCU type, so setup_uart can run on its own, outside any request.
    auto& card = static_cast<PciDeviceOx952WithMcu&>(library_context()->library.find_entry(a).opened_device());
    card.setup_uart();
    // Pairs of (register, value), the register being the window offset divided by 4 as uart_writes
    // reports it; the exact comparison checks the order and the count of the writes.
    const Writes setup = {{3, 0x00}, {7, 0x0C}, {5, 0x00}, {7, 0x00}, {5, 0x20}, {7, 0x06},
                          {5, 0x3C}, {7, 0x07}, {5, 0x78}, {3, 0xBF}, {2, 0x50}, {3, 0x80},
                          {0, 0x02}, {1, 0x00}, {3, 0x03}, {1, 0x00}, {2, 0x01}, {4, 0x02}};
    EXPECT_EQ(uart_writes(), setup);

    // The other family's default: six lines of 16 characters.
    const std::string other = info_text(open("b"));
    ASSERT_EQ(other.size(), 6u * 17);
    // The newline of line n sits at n * 17 + 16: 16 for the first line, 101 for the last.
    for (size_t line = 0; line < 6; ++line) EXPECT_EQ(other[line * 17 + 16], '\n');
}

// Every failed exchange is Error 156 with what failed, and nothing is retried.
TEST_F(MrkLink, failed_exchanges_are_reported) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, double>> knobs;
        int code;
        const char* message;
    };
    // Each row names knobs for the card's model, then the code and message one request must give;
    // the last row expects success with the plain text despite five stale bytes.
    const Row rows[] = {
        {"no answer", {{"mcu_silent", 1}}, 156, "OX16C950_LSR_RX_RDY timeout"},
        {"a reply that stops", {{"mcu_stop_after", 100}}, 156, "OX16C950_LSR_RX_RDY timeout"},
        {"a transmitter never empty", {{"thr_never_empty", 1}}, 156, "OX16C950_LSR_THR_EMPTY timeout"},
        {"a damaged digit", {{"mcu_replace_index", 40}, {"mcu_replace_value", 'G'}}, 156,
         "MCU reply: invalid hex digit"},
        {"stale bytes before the reply", {{"stale_rx", 5}}, 0, nullptr},
    };
    install({{mrk_4262e, "a", "mcu_text: \"" + std::string(96, 'x') + "\""}});
    const unsigned int handle = open("a");
    std::string good;
    for (int line = 0; line < 6; ++line) good += std::string(16, 'x') + "\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [knob, value] : row.knobs) set_model(knob, value);
        const double requests = model("mcu_requests");
        // information turns a thrown Error into its code and message, so a failure is compared
        // rather than ending the test.
        const auto [code, text] = information(handle);
        EXPECT_EQ(code, row.code);
        if (row.message) EXPECT_EQ(text, row.message);
        else EXPECT_EQ(text, good);
        // A request the transmitter never took never reached the microcontroller.
        const bool sent = row.code != 156 || std::string(row.message).find("THR") == std::string::npos;
        // sent is false only for a failure whose message mentions THR: "a transmitter never empty"
        // gives 156 with a THR message, so the count must stay the same, while every other row,
        // success included, expects exactly one more request.
        EXPECT_EQ(model("mcu_requests"), requests + (sent ? 1 : 0)) << "one request, no retry";
        // Back to a working link.
        for (const auto& [knob, value] : row.knobs) {
            const std::string name = knob;
            // stale_rx and mcu_replace_value stay set; mcu_stop_after and mcu_replace_index go
            // back to -1 and any other knob to 0.
            if (name == "stale_rx" || name == "mcu_replace_value") continue;
            set_model(knob, name == "mcu_stop_after" || name == "mcu_replace_index" ? -1 : 0);
        }
    }
    EXPECT_EQ(information(handle).second, good);
}

} // namespace
