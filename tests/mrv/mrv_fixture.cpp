/*
 * Helpers for MRV card tests on top of VirtualCardTest. Card entries are mapped onto the base's
 * list, and channels are configured by code and setting. Timed runs are collected by moving the
 * card's manual model clock in lots, and the samples are checked against the pattern each
 * self-describing column carries. await_model and drain_until_failure poll the model or the buffer
 * every few milliseconds until a 10 s deadline.
 */
#include "mrv_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "devices/pci/mrv/mrv_card.h"

void MrvTest::install(const std::vector<MrvCardEntry>& list, bool fixture_file) {
    std::vector<CardEntry> card_list;
    // Fields are copied across in list order, so card i stays the i-th entry.
    for (const MrvCardEntry& card : list) card_list.push_back({card.device_id, card.alias, card.options, card.parameters});
    VirtualCardTest::install(card_list, fixture_file);
}

std::vector<zk_u32> MrvTest::collect_paced(unsigned int handle, double frequency, size_t width, size_t samples,
                                           double memory_words) {
    // Whole periods of the scan clock, in whole nanoseconds as the card's
    // clock counts them (it drops fractions of a nanosecond).
    const double period_ns = std::round(1e9 / frequency);
    // Scans a lot is a quarter of the memory's words over the words a scan, never below one: with
    // 128 words and width 4, floor(128 / 4 / 4) = 8 scans.
    const double lot = std::max(1.0, std::floor(memory_words / 4 / double(width)));
    // The lot's length in microseconds, half a nanosecond added: at 2 kHz, 8 scans of 500000 ns
    // give (4000000 + 0.5) / 1000 = 4000.0005 us.
    const double lot_us = (lot * period_ns + 0.5) / 1000;
    std::vector<zk_u32> taken;
    while (taken.size() < samples) {
        set_model("advance_us", lot_us);
        // All but the last few scans of the run: the first after the start
        // is dropped, the last ones may still wait for their high bytes.
        const size_t whole = size_t(std::max(0.0, model("run_scans") - 4)) * width;
        // A take_until failure or any failure already recorded ends the loop, so what was taken so
        // far is returned.
        if (!take_until(handle, taken, [&] { return taken.size() >= whole; }, "the scans the card wrote") ||
            HasFailure())
            break;
    }
    return taken;
}

void MrvTest::await_model(const std::string& key, double value, size_t i) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The comparison is exact, so value must be exactly what the model reports.
    while (model(key, i) != value) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << key << " never became " << value;
            // Aborting stops the whole program instead of letting the caller go on with the key
            // unreached.
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int MrvTest::drain_until_failure(unsigned int handle, std::vector<zk_u32>& samples) {
    std::vector<zk_u32> block(65536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int received = 0;
        const int result = Zk_Get_Buffer_Data(handle, block.data(), zk_u32(block.size()), &received);
        // A nonzero code returns at once; samples keeps every word delivered before it.
        if (result != 0) return result;
        // Only the first received words of the block are appended.
        samples.insert(samples.end(), block.begin(), block.begin() + received);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // 0 means the deadline passed without a failing call.
    return 0;
}

std::vector<int> MrvTest::configure(unsigned int handle, const std::vector<Channel>& list) {
    std::vector<std::pair<zk_u32, zk_u32>> entries;
    for (const Channel& c : list) entries.emplace_back(c.code, c.setting);
    return configure_channels(handle, entries);
}

::testing::AssertionResult MrvTest::frames_in_order(const std::vector<zk_u32>& samples,
                                                    const std::vector<Channel>& list, zk_u32 first_index) {
    const size_t width = list.size();
    if (samples.size() % width != 0) return ::testing::AssertionFailure() << "a partial frame";
    // The card holds one setting per counter: the one of its last entry.
    zk_u32 counter_setting[2] = {0, 0};
    // Codes 256 and 257 index counters 0 and 1; a later entry's setting replaces an earlier one's.
    for (const Channel& c : list)
        if (c.code >= 256) counter_setting[c.code - 256] = c.setting;
    zk_u32 index = first_index;
    for (size_t frame = 0; frame < samples.size() / width; ++frame, ++index) {
        for (size_t j = 0; j < width; ++j) {
            const Channel& c = list[j];
            // Example at index 1: input(7) with setting 0 gives (7 << 8) + 1 = 0x0701; counter(1)
            // with setting 0 gives 0 + 1 + 0x8000 = 0x8001.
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

void MrvTest::judge_overrun_by_card(unsigned int handle, size_t i) const {
    // dynamic_cast gives null when the handle's device is not a PciMrv4x, and ASSERT_NE then
    // returns from this function.
    auto* card_device = dynamic_cast<PciMrv4x*>(&library_context()->library.find_entry(handle).opened_device());
    ASSERT_NE(card_device, nullptr) << "no MRV card";
    card_device->set_overrun_clock(card_clock(i));
}
