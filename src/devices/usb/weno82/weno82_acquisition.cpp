// WENO-82 acquisition: the configuration upload and the thread that turns
// the module's record stream into frames.
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "devices/usb/weno82/usb_weno82x.h"
#include "platform/clock.h"

namespace {

// Records read at most per pass of the acquisition thread.
constexpr size_t records_per_pass = 1000;
// The pause between passes; the module's queue holds far more than this.
constexpr int64_t pass_pause_us = 1000;
constexpr double microseconds_per_tick = 1e6 / kx1_timer_clock_hz;


} // namespace

void UsbWeno82x::start_acquisition(zk_u32 mode) {
    if (mode != acquisition_hardware_only && mode != acquisition_timed) throw Error(102);
    UsbDevice::start_acquisition(mode);
}

void UsbWeno82x::prepare_acquisition() {
    Kx1Protocol& protocol = kx1();
    const Kx1RecordLayout& layout = record_layout();
    // The start checked the list (check_channel_list) before anything is sent.
    const std::span<const ChannelEntry> list = run_channels();
    last_di.store(no_di_yet);

    const Weno82Sampling how = sampling();
    stream_di_.store(how.digital_inputs);
    Kx1Configuration record = weno82_configuration(list, how, layout);
    if (acquisition_mode.load() == acquisition_timed) {
        // The start has clamped it again to the list and parameters as they are now.
        record.timer = weno82_timer(sampling_frequency.load(), weno82_sequence_us(list, how));
    } else {
        for (const ChannelEntry& entry : list)
            if (weno82_is_counter(entry))
                protocol.write_93(static_cast<uint8_t>(channel_code::number_of(entry.param0)),
                                  static_cast<uint16_t>(entry.param1));
    }

    record_period_us_ = static_cast<int64_t>(std::ceil(record.timer * microseconds_per_tick));

    const std::vector<uint8_t> bytes = kx1_encode(record, layout);
    protocol.write_config(bytes);
    if (protocol.read_4() & kx1_status_rejected) throw Error(900, "invalid_cfg_data");
}

void UsbWeno82x::acquisition_body() {
    Kx1Protocol& protocol = kx1();
    const Kx1RecordLayout& layout = record_layout();
    const bool di_mode = stream_di_.load();
    // A record later than this is waited for: a module that stopped sending
    // without a word must not leave the run streaming nothing for ever.
    const int64_t overdue_us = record_period_us_ + pass_pause_us;
    const std::vector<Weno82FrameSource> sources = weno82_frame_sources(run_channels(), layout);
    // Zeroed: fields a record lacks read as 0.
    std::vector<uint16_t> slots(records_per_pass * layout.slot_words);
    std::vector<zk_u32> frames(records_per_pass * sources.size());
    const bool eight = layout.positions == kx1_layout_8.positions;

    std::exception_ptr failure;
    try {
        protocol.start();
        int64_t last_record_us = platform::monotonic_microseconds();
        while (!stop_acquisition_flag.load()) {
            Kx1StreamRead read = eight ? protocol.read_continuous_8(records_per_pass, slots.data())
                                       : protocol.read_continuous_16(records_per_pass, slots.data());
            // Measured by the read time-out set on the interface, not by a clock of ours.
            if (read.records == 0 && !read.gap && platform::monotonic_microseconds() - last_record_us > overdue_us)
                read = protocol.await_continuous(slots.data());
            const size_t records = read.records;
            if (records > 0) {
                last_record_us = platform::monotonic_microseconds();
                weno82_map_frames(slots.data(), records, layout.slot_words, sources, frames.data());
                push_samples(frames.data(), static_cast<int>(records * sources.size()));
                if (di_mode) last_di.store(slots[(records - 1) * layout.slot_words + layout.positions + kx1_slot_di] & 0xFF);
            }
            // The module may have dropped records after these: what it sends
            // next would be handed out as if it followed them.
            if (read.gap) throw Error(104);
            pause_unless_stopped(std::chrono::microseconds(pass_pause_us));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        protocol.finish_acquisition(failure != nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    // The engine keeps it for the buffer calls and the stop.
    if (failure) std::rethrow_exception(failure);
}
