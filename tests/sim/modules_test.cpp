// USB modules behind libftd2xx.so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "sim_test_support.h"
#include "zorek_outside/ftd2xx.h"

namespace {

using namespace std::chrono_literals;

// Three modules give five list entries, because each entry under interfaces becomes its own entry
// in the device list. The W9 interfaces take their own serials, and the DUAL interfaces that name
// no serial get DUALA and DUALB. The DUAL module's stream option makes it deliver input without
// any write, and the stale-input test turns that off with stream 0.
const char* const three_modules = R"(
modules:
  - {model: loopback, serial: LOOP1}
  - {model: loopback, vid: 0xB3C0, pid: 0x919F, serial: W9, description: WENO-9322, port: 7,
     interfaces: [{serial: 930X7}, {serial: 931X7}]}
  - {model: loopback, serial: DUAL, interfaces: [{}, {description: Second}], options: {stream: 200000}}
)";

// Device-list positions of the five interfaces in fixture order, as FT_Open takes them. They hold
// only while the list is unchanged: once LOOP1 is removed, every other entry moves down one place.
enum Index { loop1, weno_930, weno_931, dual_a, dual_b };

// Takes a fresh snapshot with FT_CreateDeviceInfoList and copies it into a vector of the reported
// size. The final check catches a list whose count changed between the two calls. Tests call this
// again after plugging or unplugging, because FT_Open indexes the last snapshot taken.
std::vector<FT_DEVICE_LIST_INFO_NODE> device_list() {
    uint32_t count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    EXPECT_EQ(FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    EXPECT_EQ(count, nodes.size());
    return nodes;
}

class Modules : public VirtualHardwareTest {
protected:
    // Builds the list once after loading the fixture, so the Index values are valid for FT_Open in
    // every test.
    void SetUp() override {
        VirtualHardwareTest::SetUp();
        load_fixture(three_modules);
        device_list();
    }

    // A time-out of 0, the default, makes reads and writes wait without limit; the blocked-reader
    // and stalled-writer tests rely on this. The handle comes back even when the open fails, and
    // it is then still null.
    FT_HANDLE open(int index, uint32_t read_ms = 0, uint32_t write_ms = 0) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_Open(index, &handle), FT_OK) << zk_sim_refusal();
        EXPECT_EQ(FT_SetTimeouts(handle, read_ms, write_ms), FT_OK);
        return handle;
    }

    // The count starts at a sentinel, so a call that never writes it shows up in the result size.
    // The vector is cut to the bytes actually returned, so a short read with FT_OK gives fewer
    // bytes than asked. expected lets a test demand an error status instead.
    std::vector<uint8_t> read(FT_HANDLE handle, uint32_t count, FT_STATUS expected = FT_OK) {
        std::vector<uint8_t> bytes(count);
        uint32_t got = 12345;
        EXPECT_EQ(FT_Read(handle, bytes.data(), count, &got), expected) << zk_sim_refusal();
        bytes.resize(got);
        return bytes;
    }

    // Returns the count the driver reports, which falls below the size passed when the model takes
    // fewer bytes.
    uint32_t write(FT_HANDLE handle, std::vector<uint8_t> bytes) {
        uint32_t written = 12345;
        EXPECT_EQ(FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), FT_OK)
            << zk_sim_refusal();
        return written;
    }
};

// Rows give the expected entries in list order. Type is 5 for the single-interface module and 6
// for each interface of a two-interface one. ID joins VID and PID (0x0403/0x6001 by default,
// 0xB3C0/0x919F from the fixture). LocId puts the interface number, 1 or 2, in the low nibble and
// the port in the high one: W9's port 7 gives 0x71 and 0x72, while LOOP1 and DUAL get 1 and 3.
// Descriptions gain " A" or " B" per interface unless the interface names its own, as "Second"
// does.
TEST_F(Modules, interfaces_are_listed_as_ftdi_shows_a_multi_interface_chip) {
    struct Row {
        const char* serial;
        const char* description;
        uint32_t type, id, location;
    } rows[] = {
        {"LOOP1", "Zorek Loopback", 5, 0x04036001, 0x11},
        {"930X7", "WENO-9322 A", 6, 0xB3C0919F, 0x71},
        {"931X7", "WENO-9322 B", 6, 0xB3C0919F, 0x72},
        {"DUALA", "Zorek Loopback A", 6, 0x04036001, 0x31},
        {"DUALB", "Second", 6, 0x04036001, 0x32},
    };
    const auto nodes = device_list();
    ASSERT_EQ(nodes.size(), std::size(rows));
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_STREQ(nodes[i].SerialNumber, row.serial) << i;
        EXPECT_STREQ(nodes[i].Description, row.description) << i;
        EXPECT_EQ(nodes[i].Type, row.type) << i;
        EXPECT_EQ(nodes[i].ID, row.id) << i;
        EXPECT_EQ(nodes[i].LocId, row.location) << i;
        EXPECT_EQ(nodes[i].Flags, 0u) << i;
        EXPECT_EQ(nodes[i].ftHandle, nullptr) << i;

        // flags and handle start out non-zero so the test sees FT_GetDeviceInfoDetail overwrite
        // both for a closed interface.
        uint32_t flags = 9, type = 0, id = 0, location = 0;
        char serial[16], description[64];
        FT_HANDLE handle = &flags;
        ASSERT_EQ(FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description, &handle), FT_OK);
        EXPECT_EQ(std::tie(flags, type, id, location), std::make_tuple(0u, row.type, row.id, row.location)) << i;
        EXPECT_STREQ(serial, row.serial);
        EXPECT_STREQ(description, row.description);
        EXPECT_EQ(handle, nullptr);
    }
}

// The count passed in is the caller's capacity: with 2, only two entries are written. The 0xEE
// fill shows the third entry was left alone.
TEST_F(Modules, the_list_count_is_the_callers_capacity) {
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    std::memset(nodes, 0xEE, sizeof nodes);
    uint32_t count = 2;
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &count), FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(nodes[1].SerialNumber, "930X7");
    EXPECT_EQ(static_cast<unsigned char>(nodes[2].SerialNumber[0]), 0xEE) << "nothing beyond the capacity";
}

// While open, the entry carries FT_FLAGS_OPENED and this process's handle. A second open is
// refused with FT_DEVICE_NOT_OPENED and leaves its output null.
TEST_F(Modules, an_open_interface_is_flagged_and_cannot_be_opened_again) {
    FT_HANDLE handle = open(weno_931);
    const auto nodes = device_list();
    EXPECT_EQ(nodes[weno_931].Flags & FT_FLAGS_OPENED, 1u);
    EXPECT_EQ(nodes[weno_931].ftHandle, handle);
    EXPECT_EQ(nodes[weno_930].Flags, 0u) << "its sibling stays free";
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_Open(weno_931, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    // The detail is asked for after the close without a new list, so a zero flag and a null handle
    // show it reads the present state, not the snapshot taken while the interface was open.
    uint32_t flags = 1, type, id, location;
    char serial[16], description[64];
    FT_HANDLE listed = &flags;
    ASSERT_EQ(FT_GetDeviceInfoDetail(weno_931, &flags, &type, &id, &location, serial, description, &listed), FT_OK);
    EXPECT_EQ(flags, 0u) << "the detail is live";
    EXPECT_EQ(listed, nullptr);
}

// SharedFixture puts the virtual hardware where a child process can see it. The holder child
// prints "held" once it has opened the interface. This process then sees the opened flag but no
// handle, and its own open is refused with a text naming another process.
TEST(ModulesAcrossProcesses, another_processes_open_shows_in_the_flags_with_no_handle) {
    SharedFixture fixture(three_modules);
    device_list();
    ChildProcess holder(ZK_SIM_PEER, {"hold-interface", std::to_string(weno_931)});
    ASSERT_EQ(holder.read_line(), "held");
    auto nodes = device_list();
    EXPECT_EQ(nodes[weno_931].Flags & FT_FLAGS_OPENED, 1u);
    EXPECT_EQ(nodes[weno_931].ftHandle, nullptr);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_Open(weno_931, &handle), FT_DEVICE_NOT_OPENED);
    EXPECT_NE(std::string(zk_sim_refusal()).find("another process"), std::string::npos) << zk_sim_refusal();

    // A third process sees both: ours with no handle either.
    ASSERT_EQ(FT_Open(weno_930, &handle), FT_OK);
    // The lister child prints serial, opened flag and handle for each entry until it exits. Both
    // interfaces held by the other two processes show "1 null", so no process sees another's
    // handle.
    ChildProcess lister(ZK_SIM_PEER, {"list"});
    std::vector<std::string> lines;
    while (auto line = lister.read_line()) lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"LOOP1 0 null", "930X7 1 null", "931X7 1 null", "DUALA 0 null",
                                               "DUALB 0 null"}));
    EXPECT_EQ(FT_Close(handle), FT_OK);

    // Killing the holder without an FT_Close still frees the interface: after a fresh list it
    // opens here.
    holder.kill_now();
    holder.wait();
    device_list();
    ASSERT_EQ(FT_Open(weno_931, &handle), FT_OK) << zk_sim_refusal();
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The loopback echoes written bytes into the receive queue, so the queue count is 256 before any
// read. Both logged streams, host writes and delivered bytes, hold the same 256 bytes. The event
// log holds exactly three events: open, a host write whose a field is the size, and the delivery.
TEST_F(Modules, written_bytes_come_back_and_are_logged) {
    FT_HANDLE handle = open(loop1, 1000, 1000);
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(write(handle, bytes), 256u);
    uint32_t queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 256u);
    EXPECT_EQ(read(handle, 256), bytes);

    for (uint32_t stream : {ZK_SIM_HOST_WRITES, ZK_SIM_DELIVERED}) {
        std::vector<uint8_t> logged(512);
        uint32_t count = 0;
        ASSERT_EQ(zk_sim_interface_bytes("LOOP1", stream, logged.data(), 512, &count), ZK_SIM_OK);
        logged.resize(count);
        EXPECT_EQ(logged, bytes) << stream;
    }
    ZkSimInterfaceEvent events[8];
    uint32_t count = 0;
    ASSERT_EQ(zk_sim_interface_log("LOOP1", events, 8, &count), ZK_SIM_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(events[0].kind, uint32_t(ZK_SIM_EVENT_OPEN));
    EXPECT_EQ(events[1].kind, uint32_t(ZK_SIM_EVENT_HOST_WRITE));
    EXPECT_EQ(events[1].a, 256u);
    EXPECT_EQ(events[2].kind, uint32_t(ZK_SIM_EVENT_DELIVERED));
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The 5 s time-outs bound the wait while the stream arrives in parts. Each byte must be one more
// than the one before it (wrapping at 256), so a byte lost where two parts meet breaks the run.
TEST_F(Modules, a_read_returns_all_it_asked_for_from_a_stream) {
    FT_HANDLE handle = open(dual_a, 5000, 5000);
    // The most a call may ask for; the stream delivers it in several parts.
    const auto bytes = read(handle, 256);
    ASSERT_EQ(bytes.size(), 256u);
    for (size_t i = 1; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], static_cast<uint8_t>(bytes[i - 1] + 1)) << "the counting pattern lost a byte at " << i;
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// With 30 ms time-outs, asking for 100 bytes returns the 3 echoed ones with FT_OK rather than an
// error. The next read finds nothing and returns empty.
TEST_F(Modules, a_read_on_a_silent_interface_returns_short_with_status_ok) {
    FT_HANDLE handle = open(loop1, 30, 30);
    EXPECT_EQ(write(handle, {1, 2, 3}), 3u);
    EXPECT_EQ(read(handle, 100), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(read(handle, 10).empty());
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// Writes of 256 go on until one comes back short; the 70000 cap ends the loop if the stall never
// comes. 256 full writes fill 65536 bytes, and the 257th returns 0. Draining ends the same way, on
// the first short read. The stall knob then refuses bytes even with an empty queue.
TEST_F(Modules, a_stalled_model_takes_fewer_bytes_and_the_write_says_how_many) {
    FT_HANDLE handle = open(loop1, 10, 10);
    // The echo stalls once the 64 KiB receive queue is full; 256 bytes a call.
    uint32_t taken = 0, last = 256;
    while (last == 256 && taken < 70000) taken += last = write(handle, std::vector<uint8_t>(256, 7));
    EXPECT_EQ(taken, 65536u);
    EXPECT_EQ(last, 0u);
    size_t echoed = 0;
    for (size_t got = 256; got == 256;) echoed += got = read(handle, 256).size();
    EXPECT_EQ(echoed, 65536u);
    ASSERT_EQ(zk_sim_set("LOOP1", "stall", 1), ZK_SIM_OK) << zk_sim_refusal();
    EXPECT_EQ(write(handle, {1, 2}), 0u);
    // A writer waiting without a time-out goes on once the model takes bytes again.
    ASSERT_EQ(FT_SetTimeouts(handle, 0, 0), FT_OK);
    // With time-outs of 0, the writer blocks. The 20 ms sleep lets it reach the wait before the
    // stall is lifted, and the write then takes all 3 bytes.
    auto writer = std::async(std::launch::async, [&] { return write(handle, {4, 5, 6}); });
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(zk_sim_set("LOOP1", "stall", 0), ZK_SIM_OK);
    EXPECT_EQ(writer.get(), 3u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// With abort_on_violation off, a call above the 256-byte limit is carried out in full and only
// counted. The first violation's text is checked, and the 300-byte read, which returns the 257
// echoed bytes, is the second violation.
TEST_F(Modules, a_transfer_of_more_than_256_bytes_is_carried_out_and_counted) {
    ASSERT_EQ(zk_sim_set_setting("abort_on_violation", 0), ZK_SIM_OK);
    FT_HANDLE handle = open(loop1, 30, 30);
    const auto violations = [] {
        uint32_t count = 0;
        char first[256] = "";
        EXPECT_EQ(zk_sim_violations(&count, first, sizeof first), ZK_SIM_OK);
        return std::make_pair(count, std::string(first));
    };
    EXPECT_EQ(write(handle, std::vector<uint8_t>(256, 1)), 256u);
    EXPECT_EQ(read(handle, 256).size(), 256u);
    EXPECT_EQ(violations().first, 0u) << "the driver's largest piece";
    EXPECT_EQ(write(handle, std::vector<uint8_t>(257, 2)), 257u);
    EXPECT_EQ(violations(), std::make_pair(1u, std::string("FT_Write of 257 bytes on LOOP1: more than 256 in one call")));
    EXPECT_EQ(read(handle, 300).size(), 257u);
    EXPECT_EQ(violations().first, 2u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The flow control and bit mode set here must survive the close and the reopen, so they are kept
// per interface. A flow value of 0x0300 and a mode of 0x41 are refused. FT_ResetDevice clears the
// bit mode to 0 but keeps the flow setting, and the sibling 930X7 keeps its own values throughout.
TEST_F(Modules, bit_mode_and_flow_control_belong_to_the_interface) {
    FT_HANDLE handle = open(weno_931);
    EXPECT_EQ(FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
    EXPECT_EQ(FT_SetBitMode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
    EXPECT_EQ(FT_SetFlowControl(handle, 0x0300, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetBitMode(handle, 0xFF, 0x41), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    handle = open(weno_931);
    EXPECT_EQ(model_value("931X7", "bit_mode"), FT_BITMODE_SYNC_FIFO);
    EXPECT_EQ(model_value("931X7", "bit_mask"), 0xFF);
    EXPECT_EQ(model_value("931X7", "flow"), FT_FLOW_RTS_CTS);
    EXPECT_EQ(model_value("930X7", "bit_mode"), 0) << "the sibling keeps its own";
    EXPECT_EQ(FT_ResetDevice(handle), FT_OK);
    EXPECT_EQ(model_value("931X7", "bit_mode"), 0);
    EXPECT_EQ(model_value("931X7", "flow"), FT_FLOW_RTS_CTS);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// A fresh open after a close returns a different handle value. Every call with the closed handle
// is refused, including a second FT_Close, and so are null and a pointer that never came from
// FT_Open.
TEST_F(Modules, handles_are_never_reused_and_stale_ones_are_refused) {
    FT_HANDLE first = open(loop1);
    ASSERT_EQ(FT_Close(first), FT_OK);
    FT_HANDLE second = open(loop1);
    EXPECT_NE(first, second);
    uint8_t byte = 0;
    uint32_t count = 0;
    int not_a_handle = 0;
    EXPECT_EQ(FT_Read(first, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Write(first, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetQueueStatus(first, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(first), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetTimeouts(&not_a_handle, 1, 1), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(second), FT_OK);
}

// The calls run in the order they are written in the initializer, each against the same outputs.
// Afterwards count is still 99 and untouched is still null, showing that no refused call wrote an
// output. Index 5 is one past the five entries and -1 lies below them; both give
// FT_DEVICE_NOT_FOUND rather than a parameter error.
TEST_F(Modules, bad_arguments_are_refused_with_invalid_parameter) {
    FT_HANDLE handle = open(loop1);
    uint8_t byte = 0;
    uint32_t count = 99;
    FT_HANDLE untouched = nullptr;
    FT_DEVICE_LIST_INFO_NODE node;
    struct Case {
        const char* what;
        FT_STATUS status, expected;
    } cases[] = {
        {"read without count", FT_Read(handle, &byte, 1, nullptr), FT_INVALID_PARAMETER},
        {"read without buffer", FT_Read(handle, nullptr, 1, &count), FT_INVALID_PARAMETER},
        {"write without buffer", FT_Write(handle, nullptr, 1, &count), FT_INVALID_PARAMETER},
        {"queue without output", FT_GetQueueStatus(handle, nullptr), FT_INVALID_PARAMETER},
        {"list count without output", FT_CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER},
        {"list without entries", FT_GetDeviceInfoList(nullptr, &count), FT_INVALID_PARAMETER},
        {"list without count", FT_GetDeviceInfoList(&node, nullptr), FT_INVALID_PARAMETER},
        {"open without output", FT_Open(loop1, nullptr), FT_INVALID_PARAMETER},
        {"open beyond the list", FT_Open(5, &untouched), FT_DEVICE_NOT_FOUND},
        {"open below the list", FT_Open(-1, &untouched), FT_DEVICE_NOT_FOUND},
        {"purge mask", FT_Purge(handle, 4), FT_INVALID_PARAMETER},
        {"baud rate", FT_SetBaudRate(handle, 50), FT_INVALID_BAUD_RATE},
        {"version output", FT_GetLibraryVersion(nullptr), FT_INVALID_PARAMETER},
        {"vid above 16 bits", FT_SetVIDPID(0x10000, 1), FT_INVALID_PARAMETER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(untouched, nullptr);
    // A read of zero bytes needs no buffer; it succeeds and sets the count to 0.
    EXPECT_EQ(FT_Read(handle, nullptr, 0, &count), FT_OK) << "nothing asked, nothing needed";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The reader thread blocks on a read with no time-out. The 50 ms wait ending in timeout confirms
// it is still waiting. Removing the module must wake it within 5 s with FT_IO_ERROR and 0 bytes.
// Later writes fail the same way, yet FT_Close of the dead handle still succeeds.
TEST_F(Modules, unplugging_wakes_a_blocked_reader_with_an_io_error) {
    FT_HANDLE handle = open(loop1); // no time-out: the read waits for ever
    auto reader = std::async(std::launch::async, [&] {
        std::vector<uint8_t> bytes(100);
        uint32_t got = 77;
        const FT_STATUS status = FT_Read(handle, bytes.data(), 100, &got);
        return std::make_pair(status, got);
    });
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    ASSERT_EQ(zk_sim_remove_device("LOOP1"), ZK_SIM_OK) << zk_sim_refusal();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), std::make_pair(FT_STATUS(FT_IO_ERROR), 0u));
    uint32_t count = 77;
    uint8_t byte = 0;
    EXPECT_EQ(FT_Write(handle, &byte, 1, &count), FT_IO_ERROR);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    FT_HANDLE again = nullptr;
    // Index 0 in the old snapshot is LOOP1, which is gone, so the open is refused. The fresh list
    // has four entries starting at 930X7. Re-adding LOOP1 appends it at the end, at index 4.
    EXPECT_EQ(FT_Open(loop1, &again), FT_DEVICE_NOT_FOUND) << "the old list still names it";
    const auto nodes = device_list();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_STREQ(nodes[0].SerialNumber, "930X7");
    // Plugged in again, it opens.
    ASSERT_EQ(zk_sim_add_module("{model: loopback, serial: LOOP1}"), ZK_SIM_OK) << zk_sim_refusal();
    device_list();
    EXPECT_EQ(FT_Open(4, &again), FT_OK) << zk_sim_refusal();
    EXPECT_EQ(FT_Close(again), FT_OK);
}

TEST_F(Modules, the_timeout_scale_shortens_every_wait) {
    // A time-out of 46 days scaled to 10 ms: the bound lies far above what a
    // busy machine adds, and far below the unscaled wait.
    ASSERT_EQ(zk_sim_set_setting("timeout_scale", 2.5e-9), ZK_SIM_OK);
    // 4000000000 ms scaled by 2.5e-9 is 10 ms, so the empty read must end well inside the 60 s
    // bound.
    FT_HANDLE handle = open(loop1, 4000000000u, 4000000000u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(read(handle, 1).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// Input queued before the open shows up only once the interface is opened, and it is read before
// anything else. Its count is at least 3 because the DUAL stream may add bytes; nothing waits to
// be sent.
TEST_F(Modules, stale_input_waits_for_the_next_open_and_purge_drops_it) {
    const uint8_t stale[] = {9, 8, 7};
    ASSERT_EQ(zk_sim_queue_stale_input("DUALB", stale, 3), ZK_SIM_OK) << zk_sim_refusal();
    FT_HANDLE handle = open(dual_b, 10, 10);
    uint32_t queued = 0, tx = 9, events = 9;
    EXPECT_EQ(FT_GetStatus(handle, &queued, &tx, &events), FT_OK);
    EXPECT_GE(queued, 3u);
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(read(handle, 3), (std::vector<uint8_t>{9, 8, 7}));
    // The stream is stopped so it cannot refill the queue after the purge. The purge of both
    // directions then empties the two written bytes and anything left. The reopen finds nothing,
    // so stale input is delivered only once.
    ASSERT_EQ(zk_sim_set("DUAL", "stream", 0), ZK_SIM_OK);
    EXPECT_EQ(write(handle, {1, 2}), 2u);
    EXPECT_EQ(FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    handle = open(dual_b);
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u) << "stale input is queued once";
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

// The FT_Read failure names interface 931X7 and call number 2. Reads on that interface go 1st, 2nd
// and 3rd, and only the 2nd returns FT_IO_ERROR. The other reads time out empty with FT_OK after
// 10 ms. The FT_GetQueueStatus failure names the module serial W9 with 0, and the calls on both of
// its interfaces fail. call_count counts calls on every interface: five reads and the two opens of
// this test.
TEST_F(Modules, an_injected_failure_hits_the_named_interface) {
    FT_HANDLE first = open(weno_930, 10, 10);
    FT_HANDLE second = open(weno_931, 10, 10);
    ASSERT_EQ(zk_sim_fail("FT_Read", "931X7", 2, FT_IO_ERROR), ZK_SIM_OK) << zk_sim_refusal();
    ASSERT_EQ(zk_sim_fail("FT_GetQueueStatus", "W9", 0, FT_OTHER_ERROR), ZK_SIM_OK);
    read(first, 1);
    read(second, 1);
    read(first, 1);
    read(second, 1, FT_IO_ERROR);
    read(second, 1);
    uint32_t queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(first, &queued), FT_OTHER_ERROR) << "the module's serial names both";
    EXPECT_EQ(FT_GetQueueStatus(second, &queued), FT_OTHER_ERROR);
    EXPECT_EQ(call_count("FT_Read"), 5u);
    EXPECT_EQ(call_count("FT_Open"), 2u);
    EXPECT_EQ(FT_Close(first), FT_OK);
    EXPECT_EQ(FT_Close(second), FT_OK);
}

// The default version 0x00020B00 reads as 2.11, since 0x0B is 11. The d2xx_version setting
// replaces it, and FT_SetVIDPID accepts values of 16 bits.
TEST_F(Modules, the_library_version_is_2_11_unless_set) {
    uint32_t version = 0;
    EXPECT_EQ(FT_GetLibraryVersion(&version), FT_OK);
    EXPECT_EQ(version, 0x00020B00u);
    ASSERT_EQ(zk_sim_set_setting("d2xx_version", 0x00030102), ZK_SIM_OK);
    EXPECT_EQ(FT_GetLibraryVersion(&version), FT_OK);
    EXPECT_EQ(version, 0x00030102u);
    EXPECT_EQ(FT_SetVIDPID(0xB3C0, 0x919F), FT_OK);
}

} // namespace
