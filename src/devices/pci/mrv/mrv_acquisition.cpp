// Timing and continuous acquisition of the MRV cards: the scan frequency the
// channel list allows, programming and starting the MPU, and the body that
// follows the MPU through the paged sample memory.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/channel_codes.h"
#include "core/clock_divider.h"
#include "core/information_items.h"
#include "devices/pci/mrv/mrv_card.h"
#include "devices/pci/mrv/mrv_registers.h"

namespace {

constexpr int scans_per_push = 1000;
constexpr auto poll_pause = std::chrono::milliseconds(1);

using SteadyClock = std::chrono::steady_clock;
using channel_code::Kind;

} // namespace

double PciMrv4x::clamp_sampling_frequency(double frequency, std::span<const ChannelEntry> list) {
    const double entry_time = min_sampling_period();
    double scan_time = 0.0;
    for (const ChannelEntry& entry : list) {
        const bool analog = channel_code::kind_of(entry.param0) == Kind::analog;
        scan_time += analog ? range_delay(entry.param1) + entry_time : entry_time;
    }
    scan_time += multiplexer_delay(list);
    double fastest = info_number(item::max_scan_frequency);
    if (scan_time > 0.0) fastest = std::min(fastest, 1.0 / scan_time);
    // The card runs at a whole divider of its scan clock: the rate handed
    // back is that one, and it gives the same divider at the start.
    const zk_u32 divider =
        clock_divider(mrv::scan_clock_hz, frequency, divider_not_faster_than(mrv::scan_clock_hz, fastest),
                      divider_not_slower_than(mrv::scan_clock_hz, info_number(item::min_scan_frequency),
                                              mrv::max_scan_divider));
    return mrv::scan_clock_hz / divider;
}

void PciMrv4x::start_acquisition(zk_u32 mode) {
    // A negative mode (as the caller's int) is no mode of the card.
    if (acquisition_mode.load() == acquisition_idle && static_cast<int32_t>(mode) < 0) throw Error(102);
    PciDeviceOx9162::start_acquisition(mode);
}

int64_t PciMrv4x::start_mpu(zk_u32 command) {
    // The MPU becomes ready at some time after the last look that still saw
    // it initialising; that time is the safe one to count from.
    int64_t seen_busy = overrun_clock_();
    set_reg8(mrv::mpu_mode, 0, command);
    const auto start = SteadyClock::now();
    for (;;) {
        const int64_t looked = overrun_clock_();
        const auto looked_host = SteadyClock::now();
        const zk_u32 status = get_reg8(mrv::mpu_status);
        if (!(status & mrv::status_initialising)) {
            if (status & mrv::status_initialisation_failed) throw Error(152);
            return seen_busy;
        }
        if (looked_host - start >= mrv_mpu_wait_limit) throw Error(151);
        seen_busy = looked;
    }
}

void PciMrv4x::prepare_acquisition() {
    program_channel_list();
    const zk_u32 mode = acquisition_mode.load();
    const zk_u32 command = mode == acquisition_hardware_only ? mrv::mode_single_scans
                           : mode == acquisition_timed        ? mrv::mode_timed | memory_mode_bits
                                                              : mrv::mode_external | memory_mode_bits;
    mpu_ready_ns_ = start_mpu(command);
}

PciMrv4x::SampleReader::SampleReader(PciMrv4x& card, bool watch_overrun)
    : card_(card), layout_(scan_layout(card.run_channels())), ring_(card.memory_size),
      frames_(static_cast<size_t>(layout_.channels) * scans_per_push) {
    // Timed mode: the card scans at a known rate, so the host can tell when
    // the MPU may have come round to a word not yet read. In the other modes
    // the card's trigger sets the pace.
    watching_ = watch_overrun && card.acquisition_mode.load() == acquisition_timed && card.programmed_divider_ > 0 &&
                layout_.words_per_scan > 0;
    watch_.bound = {card.programmed_divider_ / mrv::scan_clock_hz, card.programmed_entry_time_,
                    layout_.words_per_scan, static_cast<zk_u32>(card.memory_size / 2)};
    // The MPU starts at address 0 once ready, not before.
    watch_.clock = card.overrun_clock_;
    watch_.believed = {card.mpu_ready_ns_, 0};
}

void PciMrv4x::SampleReader::pass() {
    const int64_t read_start_ns = card_.overrun_clock_();
    const zk_u32 address = card_.read_mpu_address();
    const zk_u32 memory = static_cast<zk_u32>(card_.memory_size);
    const zk_u32 bytes = (address - last_) % memory;
    const zk_u32 words = bytes / 2;
    const zk_u32 to = (last_ + 2 * words) % memory;
    if (watching_) {
        // The first word the MPU had not begun as the address was read: one
        // whose low byte is written is begun.
        const uint64_t next = taken_ + words + bytes % 2;
        // An address the MPU may have reached after coming round the whole
        // memory looks like one fewer lap: nothing behind it is known to be
        // the run's next word.
        if (watch_.may_hide_lap(next)) throw Error(104);
        watch_.fresh = MrvSighting{read_start_ns, next};
        watch_.from = taken_;
    }
    const zk_u32 reached = card_.copy_samples(last_, to, ring_, watching_ ? &watch_ : nullptr);
    if (reached != to) {
        // The words before the first one that may have been written over
        // were read in time: their whole scans are the run's last frames.
        card_.push_scans(ring_, frames_.data(), layout_);
        throw Error(104);
    }
    if (watching_) watch_.settle();
    if (words == 0) return;
    last_ = to;
    taken_ += words;
    card_.push_scans(ring_, frames_.data(), layout_);
}

void PciMrv4x::acquisition_body() {
    SampleReader reader(*this, true);
    try {
        while (!stop_acquisition_flag.load()) {
            reader.pass();
            pause_unless_stopped(poll_pause);
        }
    } catch (...) {
        // A failed run parks the MPU too; the run's own error is the one reported.
        try {
            initialize_card();
        } catch (...) {
        }
        throw;
    }
    initialize_card();
}

zk_u32 PciMrv4x::copy_samples(zk_u32 from, zk_u32 to, CyclicBuffer<zk_u32>& ring, const MrvOverrunWatch* watch) {
    const zk_u32 memory = static_cast<zk_u32>(memory_size);
    zk_u32 words[mrv::page_bytes / 2];
    zk_u32 address = from;
    zk_u32 index = 0; // words past from
    while (address != to) {
        // One page at a time: the words up to the page's end or to.
        const zk_u32 page = (address / mrv::page_bytes) % 256;
        if (page != page_shadow) write_mpu_page(page);
        const zk_u32 page_end = (address / mrv::page_bytes + 1) * mrv::page_bytes;
        const zk_u32 end = (to > address && to < page_end) ? to : page_end;
        int n = 0;
        zk_u32 a = address;
        for (; a < end; a += 2, ++index) {
            words[n] = get_reg16(mrv::page_window + 4 * (a % mrv::page_bytes));
            // Judged once both bytes are in: the later the read, the more
            // the MPU may have written.
            if (watch && watch->overwritten(index)) break;
            ++n;
        }
        if (ring.write(words, n) < n) throw Error(104);
        if (a < end) return a;
        address = end % memory;
    }
    return to;
}

void PciMrv4x::push_scans(CyclicBuffer<zk_u32>& ring, zk_u32* frames, const MrvScanLayout& layout) {
    const int channels = layout.channels;
    const int words = layout.words_per_scan;
    if (words <= 0) return;
    const std::vector<ChannelEntry>& list = run_channels();
    int scans = 0;
    while (ring.size() >= words) {
        zk_u32* frame = frames + static_cast<size_t>(scans) * channels;
        int analog = 0;
        for (int j = 0; j < channels; ++j) {
            const zk_u32 code = list[static_cast<size_t>(j)].param0;
            const Kind kind = channel_code::kind_of(code);
            if (kind == Kind::analog) frame[j] = ring.at(analog++);
            else if (kind == Kind::counter) frame[j] = ring.at(layout.counter_position[channel_code::number_of(code)]);
        }
        ring.drop(words);
        if (++scans == scans_per_push) {
            push_samples(frames, channels * scans);
            scans = 0;
        }
    }
    push_samples(frames, channels * scans);
}
