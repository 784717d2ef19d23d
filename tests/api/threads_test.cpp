// What the header allows together: calls from several threads, hardware that
// vanishes while a device streams, callbacks that call back in.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "api_fixture.h"
#include "core/call_numbers.h"
#include "support/block_recorder.h"
#include "support/error_code.h"
#include "support/parallel_calls.h"

namespace {

using namespace std::chrono_literals;

// Whether samples continue a one-channel FAKE stream without a gap.
::testing::AssertionResult consecutive(const std::vector<zk_u32>& samples, int channels = 1) {
    // An empty vector fails instead of passing with nothing checked, so a read that returned no
    // samples cannot count as an unbroken stream.
    if (samples.empty()) return ::testing::AssertionFailure() << "no samples";
    // The low 24 bits of the first sample give the index the run starts from, scaled by the
    // channel count and widened to 64 bits before the multiply; with low bits 5 and one channel,
    // sample i is compared with fake_sample(5 + i, 1).
    int64_t k = static_cast<int64_t>(samples[0] & 0xFFFFFF) * channels;
    // k moves with i, so a dropped, repeated or reordered sample shows up as the first index whose
    // value differs.
    for (size_t i = 0; i < samples.size(); ++i, ++k)
        if (samples[i] != fake_sample(k, channels))
            return ::testing::AssertionFailure() << "sample " << i << " is " << samples[i] << ", expected "
                                                 << fake_sample(k, channels);
    return ::testing::AssertionSuccess();
}

// Each test gets the ApiTest fake hardware and configuration helpers, with the stream script set
// in SetUp before any device is opened.
class Threads : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // A stream that waits for its reader instead of overflowing: no test
        // here depends on how fast the machine is.
        hardware.script.continuous = true;
        hardware.script.yield_while_half_full = true;
        hardware.script.capacity = 4096;
    }
    // Configures acquisition, asks for 1000 Hz timing and starts. A failed ASSERT here returns
    // only from this helper: the failure is recorded and the calling test goes on.
    void stream(unsigned int handle) {
        ASSERT_EQ(Zk_Config_Acquisition(handle, 0, 0, 0, 1), 0);
        double frequency = 1000, period = 0;
        ASSERT_EQ(Zk_Config_Timing_Acquisition(handle, &frequency, &period), 0);
        ASSERT_EQ(Zk_Start_Acquisition(handle, 2), 0);
    }
    // Gathers at least count samples in chunks of up to 1024, so the result can be longer than
    // count by part of a chunk. HasFailure covers every failure of the test so far, so after any
    // earlier failure this returns after one chunk instead of looping.
    std::vector<zk_u32> read(unsigned int handle, size_t count) {
        std::vector<zk_u32> samples, chunk(1024);
        while (samples.size() < count) {
            int received = 0;
            EXPECT_EQ(Zk_Get_Buffer_Data(handle, chunk.data(), static_cast<unsigned int>(chunk.size()), &received), 0);
            if (::testing::Test::HasFailure()) break;
            // Only the first received entries of chunk hold data from this call.
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + received);
        }
        return samples;
    }
    // Asks for the state (info selector 2) of an alias and checks the call's result code. The
    // tests expect 1.0 or 2.0, and 2.0 is the answer while the alias's device is open.
    double state_of(const char* alias_name, int expected_code = 0) {
        // Starts at -1, so a call that writes nothing never matches a state a test expects.
        double number = -1;
        int type = 0;
        EXPECT_EQ(Zk_Get_Info_DeviceName(alias_name, 2, &number, nullptr, &type), expected_code);
        return number;
    }
};

// Two threads each query their own alias 2000 times. Every answer must be 1.0, so queries on one
// alias must never disturb the state reported for the other.
TEST_F(Threads, state_queries_of_two_aliases_run_together) {
    hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b")}}});
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    auto query = [this](const char* name) {
        int failures = 0;
        // The comparison gives a bool that is added as 0 or 1, counting each answer other than
        // 1.0.
        for (int i = 0; i < 2000; ++i) failures += state_of(name) != 1.0;
        return failures;
    };
    auto a = std::async(std::launch::async, query, "a");
    auto b = std::async(std::launch::async, query, "b");
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
}

// The hardware of a streaming device goes away, or the scan fails: a state
// query answers "occupied" and the stream goes on.
TEST_F(Threads, a_state_query_never_closes_an_open_device) {
    struct Case {
        const char* name;
        bool unplugged;
        int scan_failure;
    };
    // The hardware is gone with a clean scan, gone with a failing scan, or present with a failing
    // scan. Each case first resets the present list and scan_failure, because the previous case
    // changed them.
    for (const Case& c : {Case{"unplugged", true, 0}, Case{"failing scan", true, 155}, Case{"failing scan, present", false, 155}}) {
        SCOPED_TRACE(c.name);
        hardware.present = {{"fake_1", "S1"}};
        hardware.scan_failure = 0;
        write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
        const unsigned int handle = open("a");
        stream(handle);
        // The 100 samples read before the disruption let the gap check span the moment the
        // hardware goes away.
        const std::vector<zk_u32> before = read(handle, 100);

        if (c.unplugged) hardware.present.clear();
        hardware.scan_failure = c.scan_failure;
        // Forty queries are made while the hardware is missing or the scan fails, and each must
        // still say 2.0.
        for (int i = 0; i < 40; ++i) EXPECT_EQ(state_of("a"), 2.0);

        // before and after are joined into one series, so consecutive sees any gap the queries
        // caused.
        std::vector<zk_u32> all = before;
        const std::vector<zk_u32> after = read(handle, 2000);
        all.insert(all.end(), after.begin(), after.end());
        EXPECT_TRUE(consecutive(all));
        EXPECT_EQ(Zk_Stop_Acquisition(handle), 0);
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A callback that asks to close, reopen or drop its own device would join the
// thread it runs on: refused with 100, and the stream goes on.
TEST_F(Threads, a_callback_cannot_close_its_own_device) {
    struct Case {
        const char* name;
        const char* function;
        std::function<int(unsigned int)> call;
    };
    // Three calls that would end the callback's own device: closing its handle, opening alias a
    // again, and a reload of a document that lists only fake_2 under b, which drops a's entry.
    const Case cases[] = {
        {"close", "Zk_Close_Driver", [](unsigned int h) { return Zk_Close_Driver(h); }},
        {"reopen", "Zk_Init_Driver",
         [](unsigned int) {
             unsigned int again = 0;
             return Zk_Init_Driver(&again, "a");
         }},
        {"reload that drops it", "Zk_Get_Number_Of_Devices",
         [this](unsigned int) {
             write_configuration({{"FAKE", "fake_2", "S2", {alias("b")}}});
             unsigned int count = 0;
             return Zk_Get_Number_Of_Devices(&count);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}};
        write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
        unsigned int count = 0;
        ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
        const unsigned int handle = open("a");
        stream(handle);

        // The promise carries the callback's result to the test thread. asked lets only the first
        // block make the call, because a promise can be set only once.
        std::promise<int> answer;
        std::atomic<bool> asked{false};
        BlockRecorder recorder(1);
        recorder.on_block = [&](zk_u32) {
            if (!asked.exchange(true)) answer.set_value(c.call(handle));
        };
        ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1, 64, &recorder), 0);
        EXPECT_EQ(answer.get_future().get(), code_of(c.function, 100));
        // The block count is taken after the refused call has answered. Twenty more blocks then
        // show that the stream kept running past it.
        const size_t blocks = recorder.blocks();
        EXPECT_TRUE(recorder.wait_for_blocks(blocks + 20)) << "the stream stopped";
        EXPECT_EQ(Zk_Stop_Buffer_Data_Request(handle), 0);
        EXPECT_TRUE(consecutive(recorder.samples()));
        EXPECT_EQ(Zk_Close_Driver(handle), 0);
    }
}

// A close joins the data-request thread; its callback waits for the library
// lock meanwhile, so the close must not hold it while it joins.
TEST_F(Threads, a_close_while_the_callback_calls_the_library_ends) {
    hardware.present = {{"fake_1", "S1"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}});
    const unsigned int handle = open("a");
    stream(handle);
    // Both counters are atomic because the callback runs on the library's data-request thread, not
    // on the test thread.
    std::atomic<int> calls{0}, unexpected{0};
    BlockRecorder recorder(1);
    recorder.on_block = [&](zk_u32) {
        for (int i = 0; i < 20; ++i) {
            double number = 0;
            int type = 0;
            if (Zk_Get_Info_DeviceName("a", 2, &number, nullptr, &type) != 0) ++unexpected;
            zk_u32 value = 0;
            // The handle is queried while it may be closing, so either of the two codes below is
            // accepted.
            const int code = Zk_Get_DI(handle, 0, &value, 1);
            // The FAKE has no ports; once closing, the handle is closed.
            if (code != code_of("Zk_Get_DI", 3) && code != code_of("Zk_Get_DI", 50)) ++unexpected;
            ++calls;
        }
    };
    ASSERT_EQ(Zk_Start_Buffer_Data_Request(handle, BlockRecorder::callback, -1, 8, &recorder), 0);
    // Five blocks come first, so the callback is busy calling the library when the close begins.
    ASSERT_TRUE(recorder.wait_for_blocks(5));
    // The close runs on a second thread with a 60 s bound, so a deadlock between the close and the
    // callback shows as a failed assertion.
    auto closed = std::async(std::launch::async, [&] { return Zk_Close_Driver(handle); });
    ASSERT_EQ(closed.wait_for(60s), std::future_status::ready) << "the close waits for its own callback";
    EXPECT_EQ(closed.get(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
    // Once the close has finished, the alias reads 1.0 again.
    EXPECT_EQ(state_of("a"), 1.0);
}

// Another program adds an alias: the reload rebuilds the entries, and the
// streaming device of the unchanged entry is kept, its stream unbroken.
TEST_F(Threads, a_changed_document_keeps_the_streaming_device_of_an_unchanged_entry) {
    hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}};
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b")}}});
    const unsigned int handle = open("a");
    stream(handle);
    // The 500 samples read before the rewrite are joined with later ones, so a gap caused by the
    // reload would show.
    std::vector<zk_u32> samples = read(handle, 500);

    // The new document differs only by alias c on fake_2's entry. fake_1's entry is unchanged, so
    // its open device must be kept.
    write_configuration({{"FAKE", "fake_1", "S1", {alias("a")}}, {"FAKE", "fake_2", "S2", {alias("b"), alias("c")}}});
    unsigned int count = 0;
    ASSERT_EQ(Zk_Get_Number_Of_Devices(&count), 0);
    // The count covers aliases a, b and c.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(state_of("c"), 1.0);

    const std::vector<zk_u32> after = read(handle, 2000);
    samples.insert(samples.end(), after.begin(), after.end());
    EXPECT_TRUE(consecutive(samples));
    // The kept entry still reports its device as open after the rebuild.
    EXPECT_EQ(state_of("a"), 2.0);
    EXPECT_EQ(Zk_Close_Driver(handle), 0);
}

TEST_F(Threads, the_calls_the_header_allows_together_run_together) {
    hardware.present = {{"fake_1", "S1"}, {"fake_2", "S2"}, {"fake_3", "S3"}};
    const std::vector<DeviceEntry> first = {{"FAKE", "fake_1", "S1", {alias("a")}},
                                           {"FAKE", "fake_2", "S2", {alias("b")}},
                                           {"FAKE", "fake_3", "S3", {alias("c")}}};
    std::vector<DeviceEntry> second = first;
    // second adds alias d to the third entry. The reload call switches between the two documents,
    // so d keeps appearing and vanishing while the other calls run.
    second[2].aliases.push_back(alias("d"));
    write_configuration(first);
    const unsigned int a = open("a");
    const unsigned int b = open("b");
    stream(a);
    stream(b);

    std::vector<ParallelCall> calls = library_calls({"a", "b", "c", "d", "nobody"});
    for (ParallelCall& call : calls) {
        // d exists in only every other document, and nobody in none, so info queries about them
        // may also answer with code 6 of Zk_Get_Info_DeviceName.
        if (call.name.find("of d") != std::string::npos || call.name.find("of nobody") != std::string::npos)
            call.accepted.insert(code_of("Zk_Get_Info_DeviceName", 6));
        // The list may shrink between its count and its names when a reload comes between.
        if (call.name == "alias list") call.accepted.insert(code_of("Zk_Get_DeviceName", 5));
    }
    // Another program rewrites the document: reloads rebuild the entries.
    int variant = 0;
    calls.push_back({"reload of a changed document", [&] {
                         // The pre-increment picks the document: variant 1 gives 1 % 2 = 1, so
                         // second; variant 2 gives first; and so on in turn.
                         write_configuration(++variant % 2 ? second : first);
                         unsigned int count = 0;
                         return Zk_Get_Number_Of_Devices(&count);
                     }});
    calls.push_back(port_reads(a, {code_of("Zk_Get_DI", 3)}));
    calls.push_back({"parameters of an open device", [&] {
                         double number = 0;
                         char text[ZK_TEXT_SIZE];
                         int type = 0;
                         return Zk_Get_Parameters(b, 280, &number, text, &type);
                     }});

    const ParallelRun run = run_in_parallel(calls, {a, b}, 200000);
    EXPECT_THAT(run.failures, ::testing::IsEmpty());
    // The samples streamed by each open handle during the run must form an unbroken series.
    for (const auto& [handle, samples] : run.samples) EXPECT_TRUE(consecutive(samples)) << "handle " << handle;
    EXPECT_EQ(Zk_Close_Driver(a), 0);
    EXPECT_EQ(Zk_Close_Driver(b), 0);
}

} // namespace
