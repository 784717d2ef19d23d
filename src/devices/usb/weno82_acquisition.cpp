// WENO-82 acquisition: the configuration upload, the thread that turns the
// module's record stream into frames, and the stop that reports how the
// stream ended.
#include <exception>
#include <vector>

#include "devices/usb/usb_weno82x.h"
#include "platform/clock.h"

namespace {

// Records read at most per pass of the acquisition thread.
constexpr size_t records_per_pass = 1000;
// The pause between passes; the module's queue holds far more than this.
constexpr int64_t pass_pause_us = 1000;

Error error_of(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e;
    } catch (const std::exception& e) {
        return Error(113, "%s", e.what());
    } catch (...) {
        return Error(113, "N/A");
    }
}

} // namespace

void UsbWeno82x::start_acquisition(zk_u32 mode) {
    if (mode != acquisition_hardware_only && mode != acquisition_timed) throw Error(102);
    UsbDevice::start_acquisition(mode);
}

void UsbWeno82x::prepare_acquisition() {
    Kx1Protocol& protocol = kx1();
    const Kx1RecordLayout& layout = record_layout();
    const std::span<const ChannelEntry> list = channel_list();
    // Checked before anything is sent: the record has no place for more.
    if (weno82_analog_count(list) > layout.positions) throw Error(109);
    last_di.store(0);
    run_failure_.reset();

    const Weno82Sampling how = sampling();
    stream_di_ = how.digital_inputs;
    Kx1Configuration record = weno82_configuration(list, how, layout);
    if (acquisition_mode.load() == acquisition_timed) {
        // The list, the delays or parameter 14 may have changed since the frequency was set.
        const double frequency = clamped_frequency(sampling_frequency.load());
        sampling_frequency.store(frequency);
        record.timer = weno82_timer(frequency, weno82_sequence_us(list, how));
    } else {
        for (const ChannelEntry& entry : list)
            if (weno82_is_counter(entry))
                protocol.write_93(static_cast<uint8_t>(entry.param0 - weno82_first_counter_code),
                                  static_cast<uint16_t>(entry.param1));
    }

    const std::vector<uint8_t> bytes = kx1_encode(record, layout);
    protocol.write_config(bytes);
    if (protocol.read_4() & kx1_status_rejected) throw Error(900, "invalid_cfg_data");
}

void UsbWeno82x::acquisition_body() {
    Kx1Protocol& protocol = kx1();
    const Kx1RecordLayout& layout = record_layout();
    const bool di_mode = stream_di_;
    const std::vector<Weno82FrameSource> sources = weno82_frame_sources(channel_list(), layout);
    // Zeroed: fields a record lacks read as 0.
    std::vector<uint16_t> slots(records_per_pass * layout.slot_words);
    std::vector<zk_u32> frames(records_per_pass * sources.size());
    const bool eight = layout.positions == kx1_layout_8.positions;

    std::exception_ptr failure;
    try {
        protocol.start();
        while (!stop_acquisition_flag.load()) {
            const size_t records = eight ? protocol.read_continuous_8(records_per_pass, slots.data())
                                         : protocol.read_continuous_16(records_per_pass, slots.data());
            if (records > 0) {
                weno82_map_frames(slots.data(), records, layout.slot_words, sources, frames.data());
                push_samples(frames.data(), static_cast<int>(records * sources.size()));
                if (di_mode) last_di.store(slots[(records - 1) * layout.slot_words + layout.positions + kx1_slot_di] & 0xFF);
            }
            platform::sleep_microseconds(pass_pause_us);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        protocol.finish_acquisition(failure != nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) return;
    run_failure_ = error_of(failure);
    std::rethrow_exception(failure);
}

void UsbWeno82x::stop_acquisition() {
    UsbDevice::stop_acquisition();
    // The module tells of an overflow only once stopped: the caller hears of it here.
    if (!run_failure_) return;
    const Error failure = *run_failure_;
    run_failure_.reset();
    throw failure;
}
