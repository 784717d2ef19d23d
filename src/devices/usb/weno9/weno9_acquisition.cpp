// WENO-9 acquisition: programming the stream, the thread that checks and
// de-interleaves its blocks, the drain of the hardware-only mode, and the stop
// that leaves the data interface empty for the next run.
#include <chrono>
#include <exception>
#include <span>
#include <vector>

#include "devices/usb/ftdi_d2xx_provider.h"
#include "devices/usb/weno9/usb_weno9x.h"
#include "devices/usb/weno9/weno9_registers.h"
#include "devices/usb/weno9/weno9_stream.h"

namespace {

// The drain's pause while nothing is queued; a stop ends it at once.
constexpr auto drain_pause = std::chrono::milliseconds(10);

} // namespace

void UsbWeno9x::start_acquisition(zk_u32 mode) {
    // Checked before the lock: a stop holding it may be joining this thread.
    if (runs_on_this_thread()) throw Error(100);
    if (mode != acquisition_hardware_only && mode != acquisition_timed) throw Error(102);
    FamilyTurn control(*this, stream_control_);
    UsbDevice::start_acquisition(mode);
}

void UsbWeno9x::prepare_acquisition() {
    // The start checked the whole list (check_channel_list) before anything is
    // written: entries of a longer list may have come back when it was
    // shortened and lengthened again.
    reopen_data_interface();
    uint8_t mask = 0;
    for (const ChannelEntry& entry : run_channels()) {
        const zk_u32 input = entry.param0;
        write_control(static_cast<uint8_t>(weno9_register_first_range + input),
                      static_cast<uint8_t>(entry.param1));
        mask = static_cast<uint8_t>(mask | 1u << input);
    }
    write_control(weno9_register_mask, mask);
    const bool hardware_only = acquisition_mode.load() == acquisition_hardware_only;
    write_control(weno9_register_divider,
                  hardware_only ? weno9_slowest_divider : weno9_divider_for(sampling_frequency.load()));
    if (!hardware_only) return;
    start_drain_thread();
    try {
        start_stream();
    } catch (...) {
        // The module may have started: nothing may stream on into an idle device.
        stop_acquisition_thread();
        try {
            stop_stream();
        } catch (...) {
        }
        throw;
    }
}

void UsbWeno9x::acquisition_body() {
    const std::vector<size_t> positions = channel_order();
    const Weno9ReadPlan plan = weno9_read_plan(sampling_frequency.load(), positions.size());
    Weno9Ring ring(positions, plan.ring_length);
    std::vector<uint8_t> bytes(plan.read_size);
    const UsbInterface& data = data_interface();
    const auto push = [this](const zk_u32* samples, int n) { push_samples(samples, n); };
    start_stream();
    size_t queued = 0;
    while (!stop_acquisition_flag.load()) {
        // What is queued, so the host's queue stays near empty; the queue is
        // looked at right after each read, before anything else can delay us.
        // Without a whole block queued, a few blocks may gather first.
        if (queued < kx4_block_size && !pause_unless_stopped(std::chrono::microseconds(weno9_idle_us))) return;
        const size_t wanted = weno9_next_read(queued, bytes.size());
        size_t got = 0;
        bool lost = false;
        try {
            got = provider->read_stream(data, bytes.data(), wanted);
            queued = provider->bytes_available(data);
            lost = got < wanted || weno9_queue_was_full(got, queued);
        } catch (const Error&) {
            // The stream cannot be followed past a failed transfer.
            lost = true;
        }
        // A read cut short by its time-out while the run stops lost nothing.
        if (lost && got < wanted && stop_acquisition_flag.load()) return;
        // What came before the loss is the stream without a gap.
        ring.decode(std::span(bytes).first(got / kx4_block_size * kx4_block_size), push);
        if (lost) {
            ring.flush(push);
            throw Error(104);
        }
    }
}

void UsbWeno9x::start_drain_thread() {
    join_drain_thread();
    drain_thread_ = std::thread(&UsbWeno9x::drain_body, this);
}

void UsbWeno9x::join_drain_thread() {
    if (drain_thread_.joinable()) drain_thread_.join();
}

void UsbWeno9x::drain_body() noexcept {
    try {
        const UsbInterface& data = data_interface();
        std::vector<uint8_t> scratch(weno9_drain_piece);
        while (!stop_acquisition_flag.load()) {
            // Only what is queued, so that a stop never waits out a read time-out.
            const size_t queued = provider->bytes_available(data);
            if (queued == 0) {
                pause_unless_stopped(drain_pause);
                continue;
            }
            provider->read_stream(data, scratch.data(), std::min(queued, scratch.size()));
        }
    } catch (...) {
        // The drain only discards; a failure ends it quietly.
    }
}

void UsbWeno9x::stop_acquisition_thread() {
    UsbDevice::stop_acquisition_thread();
    join_drain_thread();
}

void UsbWeno9x::stop_acquisition() {
    if (runs_on_this_thread()) throw Error(100);
    FamilyTurn control(*this, stream_control_);
    if (acquisition_mode.load() == acquisition_idle) throw Error(101);
    std::exception_ptr failure;
    try {
        // Joins the threads: nothing reads the data interface past this.
        UsbDevice::stop_acquisition();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        stop_stream();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}
