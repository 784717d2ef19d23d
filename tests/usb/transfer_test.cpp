// The transport algorithms on a recording fake of D2XX: pieced transfers and
// the stale-input purge on a clock of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "devices/usb/ftdi_d2xx_provider.h"
#include "test_usb_module.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A clock that only moves when the purge sleeps.
class FakeClock : public PurgeClock {
public:
    // Time is the zero start plus whatever has been slept, so the purge's deadlines depend only on
    // its own sleeps.
    std::chrono::steady_clock::time_point now() override { return start + elapsed; }
    void sleep_for(std::chrono::microseconds duration) override {
        // Sleeps are recorded in whole milliseconds, truncated, which is what the purge cases
        // compare against.
        sleeps.push_back(std::chrono::duration_cast<milliseconds>(duration));
        elapsed += duration;
    }
    milliseconds since_start() const { return std::chrono::duration_cast<milliseconds>(elapsed); }

    const std::chrono::steady_clock::time_point start{};
    std::chrono::microseconds elapsed{0};
    std::vector<milliseconds> sleeps;
};

FT_DEVICE_LIST_INFO_NODE fake_node(const char* serial) {
    FT_DEVICE_LIST_INFO_NODE node{};
    // The vendor id goes in the upper 16 bits and the product in the lower, as for a listed single
    // test module.
    node.ID = static_cast<uint32_t>(maker_usb_vendor_id) << 16 | test_single_product;
    // At most the field's size is copied and node{} zeroed the rest, so a shorter serial ends in a
    // zero and a full-width one, as in the last test, has none.
    std::memcpy(node.SerialNumber, serial, std::min(std::strlen(serial), sizeof node.SerialNumber));
    return node;
}

// What the fake library does and what it was asked.
struct FakeD2xx {
    std::vector<FT_DEVICE_LIST_INFO_NODE> listed{fake_node("FAKE1")};
    uint32_t claimed_count = 0; // what FT_GetDeviceInfoList says it wrote; 0: the truth
    // Answers of FT_Read / FT_Write, one per call; a piece is served whole once they run out.
    std::deque<uint32_t> read_answers, write_answers;
    std::vector<uint32_t> read_requests, write_requests;
    // The receive queue: empty until the clock reaches data_at, then queued bytes.
    std::optional<milliseconds> data_at;
    uint32_t queued = 0;
    FT_STATUS queue_status = FT_OK;
    bool reads_deliver_nothing = false;
    FakeClock* clock = nullptr;
};

// The D2XX entry points are plain functions with no context, so they share this one global, which
// SetUp resets.
FakeD2xx fake;
int fake_handle_target;
// Any non-null address serves as the handle; the fake never dereferences it.
const FT_HANDLE fake_handle = &fake_handle_target;

FT_STATUS create_list(uint32_t* count) {
    *count = static_cast<uint32_t>(fake.listed.size());
    return FT_OK;
}

FT_STATUS get_list(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count) {
    // Writes no more entries than the caller's count says fit, then may overstate the count
    // through claimed_count.
    const uint32_t written = std::min<uint32_t>(*count, static_cast<uint32_t>(fake.listed.size()));
    std::copy_n(fake.listed.begin(), written, nodes);
    *count = fake.claimed_count ? fake.claimed_count : written;
    return FT_OK;
}

FT_STATUS open_index(int, FT_HANDLE* handle) {
    *handle = fake_handle;
    return FT_OK;
}

FT_STATUS set_timeouts(FT_HANDLE, uint32_t, uint32_t) { return FT_OK; }
FT_STATUS close_handle(FT_HANDLE) { return FT_OK; }

FT_STATUS get_queue_status(FT_HANDLE, uint32_t* queued) {
    // Input shows up only once the fake clock reaches data_at; without data_at or a clock the
    // queue stays empty.
    const bool arrived = fake.data_at && fake.clock && fake.clock->since_start() >= *fake.data_at;
    *queued = arrived ? fake.queued : 0;
    return fake.queue_status;
}

uint32_t answer(std::deque<uint32_t>& answers, uint32_t piece) {
    // Unscripted calls move the whole piece asked for.
    if (answers.empty()) return piece;
    const uint32_t count = answers.front();
    answers.pop_front();
    return count;
}

FT_STATUS read_bytes(FT_HANDLE, void* buffer, uint32_t count, uint32_t* returned) {
    fake.read_requests.push_back(count);
    uint32_t got = answer(fake.read_answers, count);
    // Once a queue is set up, it overrides any scripted answer: a read gets at most what is
    // queued, or nothing.
    if (fake.data_at) got = fake.reads_deliver_nothing ? 0 : std::min(count, fake.queued);
    fake.queued -= std::min(fake.queued, got);
    // Fills only up to the asked count even when got is larger, as with the 999 answer.
    std::memset(buffer, 0x5A, std::min(got, count)); // a lying count, but no overrun of ours
    *returned = got;
    return FT_OK;
}

FT_STATUS write_bytes(FT_HANDLE, void*, uint32_t count, uint32_t* written) {
    fake.write_requests.push_back(count);
    *written = answer(fake.write_answers, count);
    return FT_OK;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh fake for each test, then the clock pointer, which the reset would otherwise
        // leave null.
        fake = FakeD2xx{};
        fake.clock = &clock;
        d2xx.FT_CreateDeviceInfoList = create_list;
        d2xx.FT_GetDeviceInfoList = get_list;
        d2xx.FT_Open = open_index;
        d2xx.FT_SetTimeouts = set_timeouts;
        d2xx.FT_Close = close_handle;
        d2xx.FT_GetQueueStatus = get_queue_status;
        d2xx.FT_Read = read_bytes;
        d2xx.FT_Write = write_bytes;
        // Every test starts with the interface open, and TearDown closes it.
        provider.open(interface);
    }
    void TearDown() override { provider.close(interface); }

    Ftd2xx d2xx; // never loaded: only the functions set above exist
    FakeClock clock;
    // Declared after d2xx and clock, which it takes, so both already exist when it is built.
    FtdiD2xxProvider provider{d2xx, test_models, clock};
    const UsbInterface interface{0, maker_usb_vendor_id, test_single_product, "FAKE1"};
};

struct PiecedCase {
    const char* what;
    bool write;
    size_t count;
    std::deque<uint32_t> answers;
    std::vector<uint32_t> pieces;
    size_t result;
};

// With 600 asked and answers 256 then 100, the pieces are 256 and 256; the second comes back
// short, so the result is 356. A 999 answer to a 256 piece still counts as 256, and the next piece
// asks for the remaining 44.
const PiecedCase pieced_cases[] = {
    {"read goes in pieces of 256", false, 600, {}, {256, 256, 88}, 600},
    {"a short read piece ends the read", false, 600, {256, 100}, {256, 256}, 356},
    {"write goes in pieces of 256", true, 600, {}, {256, 256, 88}, 600},
    {"a short write piece ends the write", true, 600, {256, 100}, {256, 256}, 356},
    {"an exact piece is one call", false, 256, {}, {256}, 256},
    {"a library reporting more than asked cannot overrun", false, 300, {999, 44}, {256, 44}, 300},
    {"a read of nothing calls nothing", false, 0, {}, {}, 0},
    {"a write of nothing calls nothing", true, 0, {}, {}, 0},
};

TEST_F(Transfer, transfers_go_in_pieces_and_stop_at_a_short_one) {
    for (const PiecedCase& c : pieced_cases) {
        SCOPED_TRACE(c.what);
        fake.read_requests.clear();
        fake.write_requests.clear();
        // One spare byte keeps data() a real pointer even in the zero-count cases.
        std::vector<uint8_t> buffer(c.count + 1);
        size_t result = 0;
        if (c.write) {
            fake.write_answers = c.answers;
            result = provider.write(interface, buffer.data(), c.count);
            EXPECT_EQ(fake.write_requests, c.pieces);
            EXPECT_TRUE(fake.read_requests.empty());
        } else {
            fake.read_answers = c.answers;
            result = provider.read(interface, buffer.data(), c.count);
            EXPECT_EQ(fake.read_requests, c.pieces);
            EXPECT_TRUE(fake.write_requests.empty());
        }
        EXPECT_EQ(result, c.result);
    }
}

struct PurgeCase {
    const char* what;
    std::optional<milliseconds> data_at;
    uint32_t queued;
    FT_STATUS queue_status;
    bool reads_deliver_nothing;
    std::vector<milliseconds> sleeps;
    std::vector<uint32_t> reads;
};

// Polls are 10 ms apart, and a silent queue is given up after seven of them. Once input appears
// the purge waits before reading: 50 ms when it came at 20 ms, 130 ms when it came at 60 ms. It
// then drains 300 bytes as 256 and 44.
const PurgeCase purge_cases[] = {
    {"a silent queue ends after seven polls", std::nullopt, 0, FT_OK, false,
     {10ms, 10ms, 10ms, 10ms, 10ms, 10ms, 10ms}, {}},
    {"data at 20 ms waits 50 ms, then drains in pieces", 20ms, 300, FT_OK, false, {10ms, 10ms, 50ms}, {256, 44}},
    {"data at 60 ms waits 130 ms", 60ms, 10, FT_OK, false, {10ms, 10ms, 10ms, 10ms, 10ms, 10ms, 130ms}, {10}},
    {"a zero-byte read ends the drain", 20ms, 300, FT_OK, true, {10ms, 10ms, 50ms}, {256}},
    {"a failing queue query ends it silently", 0ms, 300, FT_IO_ERROR, false, {10ms}, {}},
};

TEST_F(Transfer, the_purge_waits_for_input_lets_it_settle_and_reads_it_away) {
    for (const PurgeCase& c : purge_cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the clock, its record and the fake queue are reset for
        // each.
        clock.elapsed = {};
        clock.sleeps.clear();
        fake.read_requests.clear();
        fake.data_at = c.data_at;
        fake.queued = c.queued;
        fake.queue_status = c.queue_status;
        fake.reads_deliver_nothing = c.reads_deliver_nothing;
        provider.purge(interface);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(fake.read_requests, c.reads);
    }
}

TEST_F(Transfer, list_reads_stay_inside_their_fields_and_entries) {
    // A serial number that fills its field, with no zero before the description.
    FT_DEVICE_LIST_INFO_NODE full = fake_node("0123456789ABCDEF");
    std::memset(full.Description, 'D', sizeof full.Description);
    fake.listed = {full};
    // The serial fills its field with no zero, and the description after it is all 'D', so a read
    // past the field would add D characters. A claimed count of 40 checks that only the one entry
    // written is used.
    fake.claimed_count = 40; // more than the list it was given
    // Scans the changed fake list afresh.
    provider.close_all();
    provider.scan();
    EXPECT_EQ(provider.device_information().size(), 1u);
    ASSERT_EQ(provider.found().size(), 1u);
    EXPECT_EQ(provider.found().front()->serial_number, "0123456789ABCDEF");
    EXPECT_EQ(provider.found().front()->unique_identifier, "usb1_B3C091F00123456789ABCDEF");
}

} // namespace
