// Refusals of the control API and of the runtime directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"
#include "zorek_outside/ox952.h"

namespace {

using Control = VirtualHardwareTest;

// The fixture holds one register-file card at ox952:3:12 and one loopback module with serial L1,
// so each request below gets exactly one part wrong while the rest names things that exist.
TEST_F(Control, requests_naming_unknown_things_are_refused_with_a_text) {
    load_fixture("cards: [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12, model: register-file}]\n"
                 "modules: [{model: loopback, serial: L1}]\n");
    // value and count are out-parameters of refused requests; they start at zero so the checks
    // after the loop show that a refusal writes nothing through them.
    double value = 0;
    uint64_t count = 0;
    // Each case has a label for failure messages, the request to make, and a fragment that the
    // refusal text must contain; fragments are matched with find, so the full text may say more.
    struct Case {
        const char* what;
        std::function<int()> request;
        const char* text;
    } cases[] = {
        {"device", [] { return zk_sim_set("ox952:3:99", "cell:0:0", 1); }, "unknown device 'ox952:3:99'"},
        {"key", [&] { return zk_sim_get("ox952:3:12", "temperature", &value); }, "no key 'temperature'"},
        {"value", [] { return zk_sim_set("ox952:3:12", "cell:0:0", 256); }, "a cell holds a byte"},
        {"cell", [] { return zk_sim_set("ox952:3:12", "cell:0:1024", 1); }, "no cell at window 0 offset 1024"},
        {"module key", [] { return zk_sim_set("L1", "speed", 1); }, "no key 'speed'"},
        {"export", [] { return zk_sim_fail("FT_Teleport", nullptr, 0, 4); }, "unknown export 'FT_Teleport'"},
        {"zero result", [] { return zk_sim_fail("FT_Open", nullptr, 0, 0); }, "non-zero result"},
        {"device of a failure", [] { return zk_sim_fail("FT_Open", "L2", 0, 4); }, "unknown device 'L2'"},
        {"export of another kind", [] { return zk_sim_fail("FT_Open", "ox952:3:12", 0, 4); }, "never concerns"},
        {"count of an unknown export", [&] { return zk_sim_call_count("OX9162_Teleport", &count); }, "unknown export"},
        {"setting", [] { return zk_sim_set_setting("speed", 1); }, "unknown setting 'speed'"},
        {"scale zero", [] { return zk_sim_set_setting("timeout_scale", 0); }, "finite and positive"},
        {"scale negative", [] { return zk_sim_set_setting("timeout_scale", -1); }, "finite and positive"},
        {"scale infinite", [] { return zk_sim_set_setting("timeout_scale", INFINITY); }, "finite and positive"},
        {"scale nan", [] { return zk_sim_set_setting("timeout_scale", NAN); }, "finite and positive"},
        {"flag", [] { return zk_sim_set_setting("logging", 2); }, "0 or 1"},
        {"entry", [] { return zk_sim_add_card("{bridge: ox952}"); }, "a card needs device_id"},
        {"duplicate", [] { return zk_sim_add_module("{model: loopback, serial: L1}"); }, "serial 'L1' is used twice"},
        {"interface", [] { return zk_sim_queue_stale_input("L9", nullptr, 0); }, "unknown interface 'L9'"},
        {"removal", [] { return zk_sim_remove_device("nothing"); }, "unknown device 'nothing'"},
        {"null", [] { return zk_sim_load_fixture_text(nullptr); }, "null fixture text"},
    };
    // The refusal text is read straight after each request, because a later call on the same
    // thread replaces it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.request(), ZK_SIM_REFUSED) << c.what;
        EXPECT_NE(std::string(zk_sim_refusal()).find(c.text), std::string::npos) << c.what << ": " << zk_sim_refusal();
    }
    // After every refusal above, both out-parameters are still untouched at zero.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count, 0u);
}

// The refusal text is kept per thread: a new thread reads an empty text while this thread still
// sees the one naming 'speed', and any successful call, even one from the FTDI API, empties it
// again.
TEST_F(Control, the_refusal_text_belongs_to_the_thread) {
    EXPECT_EQ(zk_sim_set_setting("speed", 1), ZK_SIM_REFUSED);
    std::string other = "unset";
    // join runs before other is compared, so the lambda's assignment has finished when it is read.
    std::thread([&] { other = zk_sim_refusal(); }).join();
    EXPECT_EQ(other, "");
    EXPECT_NE(std::string(zk_sim_refusal()).find("speed"), std::string::npos);
    uint32_t version = 0;
    EXPECT_EQ(FT_GetLibraryVersion(&version), FT_OK);
    EXPECT_STREQ(zk_sim_refusal(), "") << "a success clears it";
}

// Points ZOREK_VIRTUAL_RUNTIME_DIR at awkward paths to see where card and module opens keep their
// lock files; SetUp saves the variable and enumerates both APIs so that index 0 exists for
// OX952_Open and FT_Open, and TearDown restores it.
class RuntimeDirectory : public Control {
protected:
    void SetUp() override {
        Control::SetUp();
        // Saved so that TearDown can undo whatever path a test put into the variable.
        saved_ = getenv("ZOREK_VIRTUAL_RUNTIME_DIR");
        load_fixture("cards: [{bridge: ox952, device_id: 0x302, bus: 3, slot: 12}]\n"
                     "modules: [{model: loopback, serial: L1}]\n");
        // Enumeration fills the lists that the opens index into; ASSERT ends SetUp early if either
        // list cannot be built.
        uint32_t count = 0;
        ASSERT_EQ(OX952_CardsInSystem(&count), ZK_CARD_OK);
        ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    }
    void TearDown() override {
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", saved_.c_str(), 1);
        Control::TearDown();
    }

    // Both opens must fail with their API's general error code, each refusal must name the
    // directory, and the module handle must stay null, so a refused open gives the caller nothing
    // to close.
    void expect_opens_refused(const std::string& directory) {
        setenv("ZOREK_VIRTUAL_RUNTIME_DIR", directory.c_str(), 1);
        EXPECT_EQ(OX952_Open(0, 1), ZK_CARD_SYSTEM_ERROR);
        EXPECT_NE(std::string(zk_sim_refusal()).find(directory), std::string::npos) << zk_sim_refusal();
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_Open(0, &handle), FT_OTHER_ERROR);
        EXPECT_NE(std::string(zk_sim_refusal()).find(directory), std::string::npos) << zk_sim_refusal();
        EXPECT_EQ(handle, nullptr);
    }

    std::string saved_;
    TemporaryDirectory scratch_;
};

// The link points to a real directory, yet the link itself is refused.
TEST_F(RuntimeDirectory, a_symbolic_link_is_refused) {
    const std::string target = scratch_.path() + "/target";
    const std::string link = scratch_.path() + "/link";
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(target, link);
    expect_opens_refused(link);
}

// scratch_.write creates an empty regular file and returns its path, which is then used as the
// runtime directory.
TEST_F(RuntimeDirectory, a_file_is_refused) { expect_opens_refused(scratch_.write("plain", "")); }

// A directory that does not exist yet is made by the first open, with permission bits 0700, and
// holds the card's lock, named from bridge, bus and slot: card-ox952-3-12 for bus 3, slot 12.
TEST_F(RuntimeDirectory, a_missing_directory_is_created_private) {
    const std::string directory = scratch_.path() + "/fresh";
    setenv("ZOREK_VIRTUAL_RUNTIME_DIR", directory.c_str(), 1);
    ASSERT_EQ(OX952_Open(0, 1), ZK_CARD_OK) << zk_sim_refusal();
    struct stat status {};
    ASSERT_EQ(stat(directory.c_str(), &status), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(directory + "/card-ox952-3-12.lock"));
    ASSERT_EQ(OX952_Close(0), ZK_CARD_OK);
}

// Plain TEST without the fixture, so it loads its fixture directly and ends with zk_sim_reset
// itself; in the serial a/b c_D-1, letters, digits, '_' and '-' stay as they are, '/' becomes %2F
// and the space %20.
TEST(LockNames, serials_keep_safe_characters_and_escape_the_rest) {
    // The lock file of an interface shows its escaped serial.
    ASSERT_EQ(zk_sim_load_fixture_text("modules: [{model: loopback, serial: \"a/b c_D-1\"}]"), ZK_SIM_OK);
    uint32_t count = 0;
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(FT_Open(0, &handle), FT_OK);
    // The runtime directory is read from the environment as it stands when the test runs.
    EXPECT_TRUE(std::filesystem::exists(std::string(getenv("ZOREK_VIRTUAL_RUNTIME_DIR")) + "/ftdi-a%2Fb%20c_D-1.lock"));
    EXPECT_EQ(FT_Close(handle), FT_OK);
    zk_sim_reset();
}

} // namespace
