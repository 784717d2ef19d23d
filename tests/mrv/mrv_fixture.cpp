#include "mrv_fixture.h"

#include <cstdio>

#include "core/outside_libraries.h"
#include "devices/pci/pci_card_table.h"

const char* mrv_type_name(zk_u32 device_id) {
    static std::map<zk_u32, std::string> names;
    auto& name = names[device_id];
    if (name.empty()) name = create_pci_card(0x7D3E, device_id)->type_name();
    return name.c_str();
}

std::string mrv_unique_identifier(zk_u32 device_id, int slot) {
    char text[64];
    std::snprintf(text, sizeof text, "pci1_7D3E%04X0001%04X", device_id, slot);
    return text;
}

void MrvTest::SetUp() {
    VirtualHardwareTest::SetUp();
    if (HasFatalFailure()) return;
    ox9162_library().load();
    ASSERT_TRUE(ox9162_library().loaded()) << ox9162_library().failure();
    start_library_context();
}

std::string MrvTest::fixture_text() const {
    // Violations are counted, so that a test names the first one.
    std::string text = "settings: {abort_on_violation: false}\ncards:\n";
    for (size_t i = 0; i < cards.size(); ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "  - {bridge: ox9162, device_id: 0x%X, bus: 1, slot: %zu, options: {", cards[i].device_id,
                      i + 1);
        text += line + cards[i].options + "}}\n";
    }
    return text;
}

void MrvTest::write_configuration() const {
    std::vector<ConfiguredDeviceRecord> devices;
    for (size_t i = 0; i < cards.size(); ++i) {
        const MrvCardSpec& wanted = cards[i];
        ConfiguredDeviceRecord& device = devices.emplace_back();
        device.type = mrv_type_name(wanted.device_id);
        device.unique_identifier = mrv_unique_identifier(wanted.device_id, int(i + 1));
        device.readable_identifier = "bus:1 slot:" + std::to_string(i + 1);
        device.alias = wanted.alias;
        for (const auto& [id, value] : wanted.parameters) device.overrides.push_back({id, value, "", 1});
    }
    VirtualHardwareTest::write_configuration(devices);
}

void MrvTest::install(const std::vector<MrvCardSpec>& list, bool fixture_file) {
    cards = list;
    load_fixture(fixture_text(), fixture_file);
    if (HasFatalFailure()) return;
    write_configuration();
}

namespace {
std::vector<ZkSimCardAccess> card_log(const std::string& card) {
    std::vector<ZkSimCardAccess> entries(4096);
    uint32_t count = 0;
    EXPECT_EQ(zk_sim_card_log(card.c_str(), entries.data(), uint32_t(entries.size()), &count), ZK_SIM_OK);
    entries.resize(count);
    return entries;
}
} // namespace

std::vector<std::pair<zk_u32, zk_u32>> MrvTest::writes(size_t i) const {
    std::vector<std::pair<zk_u32, zk_u32>> found;
    for (const ZkSimCardAccess& access : card_log(card(i)))
        if (access.direction == ZK_SIM_WRITE) found.emplace_back(access.offset, access.value);
    return found;
}

size_t MrvTest::accesses(size_t i) const { return card_log(card(i)).size(); }

std::vector<int> MrvTest::configure(unsigned int handle, const std::vector<Channel>& list) {
    std::vector<std::pair<zk_u32, zk_u32>> entries;
    for (const Channel& c : list) entries.emplace_back(c.code, c.setting);
    return configure_channels(handle, entries);
}

std::vector<zk_u32> MrvTest::collect(unsigned int handle, size_t samples) {
    int result = 0;
    std::vector<zk_u32> all = drain_buffer(handle, samples, std::chrono::seconds(10), 65536, false, &result);
    if (result != 0) ADD_FAILURE() << "Zk_Get_Buffer_Data: " << result;
    EXPECT_GE(all.size(), samples);
    return all;
}

::testing::AssertionResult MrvTest::frames_in_order(const std::vector<zk_u32>& samples,
                                                    const std::vector<Channel>& list, zk_u32 first_index) {
    const size_t width = list.size();
    if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a partial frame";
    // The card holds one setting per counter: the one of its last entry.
    zk_u32 counter_setting[2] = {0, 0};
    for (const Channel& c : list)
        if (c.code >= 256) counter_setting[c.code - 256] = c.setting;
    zk_u32 index = first_index;
    for (size_t frame = 0; frame < samples.size() / width; ++frame, ++index) {
        for (size_t j = 0; j < width; ++j) {
            const Channel& c = list[j];
            const zk_u32 expected =
                c.code < 256 ? ((((c.setting * 32 + c.code) & 0xFF) << 8) + index) & 0xFFFF
                             : (counter_setting[c.code - 256] + index + (c.code - 256) * 0x8000) & 0xFFFF;
            const zk_u32 got = samples[frame * width + j];
            if (got != expected) {
                // AssertionResult streams each value on its own: std::hex would not last.
                char words[64];
                std::snprintf(words, sizeof words, ": 0x%X, expected 0x%X", got, expected);
                return ::testing::AssertionFailure() << "frame " << frame << " column " << j << words;
            }
        }
    }
    return ::testing::AssertionSuccess() << samples.size() / width << " frames";
}
