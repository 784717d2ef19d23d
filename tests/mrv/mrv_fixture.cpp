#include "mrv_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/configuration.h"
#include "core/configuration_storage.h"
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
    setenv("ZOREK_LYN36_USER_DIR", (directory.path() + "/user").c_str(), 1);
    setenv("ZOREK_LYN36_SYSTEM_DIR", (directory.path() + "/system").c_str(), 1);
    ox9162_library().load();
    ASSERT_TRUE(ox9162_library().loaded()) << ox9162_library().failure();
    ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
    install_library_context(std::make_unique<LibraryContext>());
}

void MrvTest::TearDown() {
    remove_library_context(); // closes the cards, which writes registers too
    expect_no_violations();
    if (!fixture_path.empty()) unsetenv("ZOREK_VIRTUAL_HARDWARE");
    zk_sim_reset();
}

void MrvTest::expect_no_violations() {
    uint32_t count = 0;
    char first[256] = "";
    EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(count, 0u) << "the driver used a register against the card's map, first: " << first;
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
    ConfigurationStorage storage;
    Configuration document(&storage);
    document.use_local_scope = true;
    for (size_t i = 0; i < cards.size(); ++i) {
        const MrvCardSpec& wanted = cards[i];
        auto device = std::make_unique<ConfiguredDevice>();
        device->device_type = mrv_type_name(wanted.device_id);
        device->unique_identifier = mrv_unique_identifier(wanted.device_id, int(i + 1));
        device->readable_unique_identifier = "bus:1 slot:" + std::to_string(i + 1);
        // An alias starts as the type's parameters, as the administration program makes it.
        ParameterMap& alias = device->aliases[wanted.alias];
        alias = create_pci_card(0x7D3E, wanted.device_id)->parameters;
        for (const auto& [id, value] : wanted.parameters) alias[id] = {id, value, "", 1};
        document.devices.push_back(std::move(device));
    }
    document.save(per_user_scope);
}

void MrvTest::install(const std::vector<MrvCardSpec>& list, bool fixture_file) {
    expect_no_violations(); // a new fixture forgets them
    cards = list;
    if (fixture_file) {
        fixture_path = directory.write("fixture.yaml", fixture_text());
        setenv("ZOREK_VIRTUAL_HARDWARE", fixture_path.c_str(), 1);
        ASSERT_EQ(zk_sim_reset(), ZK_SIM_OK);
    } else {
        ASSERT_EQ(zk_sim_load_fixture_text(fixture_text().c_str()), ZK_SIM_OK) << zk_sim_refusal();
    }
    write_configuration();
}

unsigned int MrvTest::open(const std::string& alias) {
    unsigned int handle = 0xFFFFFFFF;
    EXPECT_EQ(Zk_Init_Driver(&handle, alias.c_str()), 0) << alias;
    return handle;
}

double MrvTest::model(const std::string& key, size_t i) const {
    double value = -1;
    EXPECT_EQ(zk_sim_get(card(i).c_str(), key.c_str(), &value), ZK_SIM_OK) << zk_sim_refusal();
    return value;
}

void MrvTest::set_model(const std::string& key, double value, size_t i) const {
    EXPECT_EQ(zk_sim_set(card(i).c_str(), key.c_str(), value), ZK_SIM_OK) << zk_sim_refusal();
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
    std::vector<int> codes;
    for (size_t i = 0; i < list.size(); ++i)
        codes.push_back(Zk_Config_Acquisition(handle, list[i].code, list[i].setting, zk_u32(i), int(list.size())));
    return codes;
}

double MrvTest::timing(unsigned int handle, double frequency) {
    double period = 0;
    EXPECT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
    return frequency;
}

std::vector<zk_u32> MrvTest::collect(unsigned int handle, size_t samples) {
    std::vector<zk_u32> all;
    std::vector<zk_u32> block(65536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.size() < samples && std::chrono::steady_clock::now() < deadline) {
        int received = 0;
        const int result = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
        if (result != 0) {
            ADD_FAILURE() << "Zk_Get_Buffer_Data: " << result;
            break;
        }
        all.insert(all.end(), block.begin(), block.begin() + received);
        if (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
