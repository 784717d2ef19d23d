// The card exports of both access libraries and the register-access seam.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "front_end.h"
#include "hardware.h"
#include "plain_windows.h"
#include "refusal.h"

namespace sim {

namespace {

Hardware& hardware() { return Hardware::get(); }

// Counts the call and fires an injected failure.
void count_call(const char* export_name, const Card* card) {
    // When index names no card, the call is still counted, but with no device name passed to the
    // fault table.
    const auto injected = card ? hardware().faults.on_call(export_name, {card->name})
                               : hardware().faults.on_call(export_name, {});
    // refuse does not return, so an injected failure stops the export before any argument check or
    // card lock.
    if (injected) refuse(*injected, "%s: injected failure", export_name);
}

// The card at index of the last enumeration, after counting the call; null when none.
Card* card_for(Bridge bridge, const char* export_name, uint32_t index) {
    // The registry mutex is held only while the card is looked up and counted. The card's own
    // mutex is taken afterwards by lock_card, so the two are not nested here.
    std::lock_guard lock(hardware().mutex);
    hardware().ensure_fixture();
    Card* card = hardware().card_at(bridge, index);
    count_call(export_name, card);
    return card;
}

// The card's mutex; refused when there is no card at index.
std::unique_lock<std::mutex> lock_card(Card* card, const char* export_name, uint32_t index) {
    // A missing card is refused before any lock is tried. Otherwise the returned lock keeps the
    // card's mutex for the rest of the export.
    if (!card) refuse(ZK_CARD_NO_SUCH_CARD, "%s: no card at index %u", export_name, index);
    return std::unique_lock(card->mutex);
}

// With the card's mutex held.
Card& present(Card* card, const char* export_name, uint32_t index) {
    if (!card) refuse(ZK_CARD_NO_SUCH_CARD, "%s: no card at index %u", export_name, index);
    // A removed card still has its Card object with removed set, so a stale index finds it and is
    // refused here before it can reach its model.
    if (card->removed) refuse(ZK_CARD_NO_SUCH_CARD, "%s: card %s is gone", export_name, card->name.c_str());
    return *card;
}

Card& held(Card* card, const char* export_name, uint32_t index) {
    Card& found = present(card, export_name, index);
    // held is this process's own open flag: open_card sets it and close_card clears it.
    if (!found.held)
        refuse(ZK_CARD_NOT_OPEN, "%s: card %s is not open in this process", export_name, found.name.c_str());
    return found;
}

template <class Operation>
int guarded(Operation&& operation) {
    // Each export body returns a ZK_CARD_ result or refuses, and refusal_guard turns that into the
    // export's int result, given ZK_CARD_SYSTEM_ERROR.
    return refusal_guard(ZK_CARD_SYSTEM_ERROR, std::forward<Operation>(operation));
}

// Whether an access obeys the rules; a violation aborts or is counted.
bool access_allowed(const Seam& seam, uint32_t offset, const uint32_t* written) {
    const Card& card = *seam.card;
    const char* kind = nullptr;
    // The checks run in order and the first one that fails names the violation, so a card that is
    // not held is reported even when the offset is also bad.
    if (!card.held) kind = "access while the card is not held";
    else if (offset % 4 != 0) kind = "offset not a multiple of 4";
    else if (offset >= seam.size) kind = "offset beyond the window";
    else if (written && (*written & ~0xFFu) != 0) kind = "written value has bits 8-31 set";
    if (!kind) return true;
    char message[256];
    if (written)
        std::snprintf(message, sizeof message, "card %s window %u offset 0x%X (write 0x%X): %s", card.name.c_str(),
                      seam.window, offset, *written, kind);
    else
        std::snprintf(message, sizeof message, "card %s window %u offset 0x%X (read): %s", card.name.c_str(),
                      seam.window, offset, kind);
    // The settings decide whether this aborts. When it does not, the access is only counted, and
    // the callers then return 0xFF for a read and drop a write.
    hardware().violations.report(message, hardware().settings.abort_on_violation());
    return false;
}

void log_access(Card& card, Time now, const Seam& seam, uint32_t offset, uint32_t value, uint32_t direction) {
    // With logging off nothing is recorded. With it on, the card's LogRing keeps the newest
    // entries and drops the oldest.
    if (hardware().settings.logging())
        card.log.push({next_sequence(), nanoseconds_of(now), seam.window, offset, value, direction});
}

// A stall the model armed for this access: the card runs on while the host
// thread waits without its lock, for the stall's time or until released.
void stall_if_armed(std::unique_lock<std::mutex>& lock, const Seam& seam, uint32_t offset) {
    Card& card = *seam.card;
    // Each ask consumes one armed stall, even for an access that then fails access_allowed. So a
    // count of 3 delays the next three accesses to that cell.
    const std::chrono::nanoseconds stall = card.model->access_stall(seam.window, offset);
    if (stall.count() <= 0) return;
    // The release count is read before waiting, so any later stall_release made through zk_sim_set
    // ends the wait early, since on_model notifies model_changed after setting a key.
    const uint64_t releases = card.model->stall_releases();
    // wait_for drops the card mutex while it waits, so the control API can advance the model and
    // change registers meanwhile. It returns with the mutex held again, either after the stall's
    // time or once the count has changed.
    card.model_changed.wait_for(lock, stall, [&] { return card.model->stall_releases() != releases; });
}

} // namespace

uint8_t seam_read8(void* context, uint32_t offset) {
    const Seam& seam = *static_cast<const Seam*>(context);
    Card& card = *seam.card;
    std::unique_lock lock(card.mutex);
    stall_if_armed(lock, seam, offset);
    // A rejected read returns 0xFF without advancing the model or logging.
    if (!access_allowed(seam, offset, nullptr)) return 0xFF;
    // The time is taken after the stall, so the model runs to when the access actually reaches the
    // card, not to when it was issued.
    const Time now = Clock::now();
    card.model->advance(now);
    const uint8_t value = card.model->read8(seam.window, offset);
    log_access(card, now, seam, offset, value, ZK_SIM_READ);
    return value;
}

void seam_write32(void* context, uint32_t offset, uint32_t value) {
    const Seam& seam = *static_cast<const Seam*>(context);
    Card& card = *seam.card;
    std::unique_lock lock(card.mutex);
    stall_if_armed(lock, seam, offset);
    // A rejected write is dropped: the model is neither advanced nor shown the value.
    if (!access_allowed(seam, offset, &value)) return;
    const Time now = Clock::now();
    card.model->advance(now);
    card.model->write32(seam.window, offset, value);
    log_access(card, now, seam, offset, value, ZK_SIM_WRITE);
}

int cards_in_system(Bridge bridge, const char* export_name, uint32_t* count) {
    return guarded([&] {
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        count_call(export_name, nullptr);
        // A fixture that failed to load is refused as no hardware, after count_call, so the call
        // still counts.
        if (!hardware().fixture_error().empty())
            refuse(ZK_CARD_NO_HARDWARE, "%s: %s", export_name, hardware().fixture_error().c_str());
        if (!count) refuse(ZK_CARD_INVALID_ARGUMENT, "%s: null count", export_name);
        Hardware::BridgeCards& cards = hardware().cards(bridge);
        // The present list is copied into snapshot, the enumeration that card_for resolves later
        // indexes against.
        cards.snapshot = cards.present;
        cards.enumerated = true;
        *count = static_cast<uint32_t>(cards.snapshot.size());
        return ZK_CARD_OK;
    });
}

int card_field(Bridge bridge, const char* export_name, CardField field, uint32_t index, uint32_t* value) {
    return guarded([&] {
        Card* card = card_for(bridge, export_name, index);
        if (!value) refuse(ZK_CARD_INVALID_ARGUMENT, "%s: null output", export_name);
        const auto lock = lock_card(card, export_name, index);
        const Card& found = present(card, export_name, index);
        *value = field == CardField::device_id ? found.device_id : field == CardField::bus ? found.bus : found.slot;
        return ZK_CARD_OK;
    });
}

int open_card(Bridge bridge, const char* export_name, uint32_t index, uint32_t mode) {
    return guarded([&] {
        Card* card = card_for(bridge, export_name, index);
        // The mode is checked before the card is looked at, so a bad mode with a bad index is
        // refused as an invalid argument.
        if (mode != ZK_CARD_OPEN_EXCLUSIVE)
            refuse(ZK_CARD_INVALID_ARGUMENT, "%s: mode %u (only %d is known)", export_name, mode,
                   ZK_CARD_OPEN_EXCLUSIVE);
        const auto lock = lock_card(card, export_name, index);
        Card& found = present(card, export_name, index);
        // A second open in the same process is refused before the cross-process lock is tried.
        if (found.held) refuse(ZK_CARD_BUSY, "%s: card %s is already open in this process", export_name, found.name.c_str());
        // The lock is named from the bridge, bus and slot, so a second process opening the same
        // card fails to acquire it and is refused as busy.
        if (!found.lock.acquire(card_lock_name(bridge_info(bridge).name, found.bus, found.slot), ZK_CARD_SYSTEM_ERROR))
            refuse(ZK_CARD_BUSY, "%s: card %s is open in another process", export_name, found.name.c_str());
        found.held = true;
        return ZK_CARD_OK;
    });
}

int card_window(Bridge bridge, const char* export_name, uint32_t index, unsigned window, void** address,
                uint32_t* length, WindowAccess access) {
    return guarded([&] {
        Card* card = card_for(bridge, export_name, index);
        if (!address || !length) refuse(ZK_CARD_INVALID_ARGUMENT, "%s: null output", export_name);
        const auto lock = lock_card(card, export_name, index);
        Card& found = held(card, export_name, index);
        const uint32_t size = found.seams[window].size;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // The span is the window size rounded up to whole pages: a 4096-byte page and a
        // 0x1100-byte window give 8192.
        const size_t span = (size + page - 1) / page * page;
        // Each window is reserved once and reused on later calls, so the caller gets the same
        // address each time.
        if (!found.reservation[window]) {
            // Inaccessible memory: an access that bypasses the seam faults at once.
            void* reserved = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (reserved == MAP_FAILED)
                refuse(ZK_CARD_SYSTEM_ERROR, "%s: cannot reserve the window: %s", export_name, std::strerror(errno));
            found.reservation[window] = reserved;
        }
        // Only plain access hands the reservation to serve_plain_window with this window's seam.
        // Any other access leaves the pages inaccessible.
        if (access == WindowAccess::plain) serve_plain_window(found.reservation[window], span, &found.seams[window]);
        *address = found.reservation[window];
        *length = size;
        return ZK_CARD_OK;
    });
}

int close_card(Bridge bridge, const char* export_name, uint32_t index) {
    return guarded([&] {
        Card* card = card_for(bridge, export_name, index);
        const auto lock = lock_card(card, export_name, index);
        Card& found = held(card, export_name, index);
        // The cross-process lock is dropped before held is cleared. The window reservations are
        // left mapped.
        found.lock.release();
        found.held = false;
        return ZK_CARD_OK;
    });
}

int card_interface_version(Bridge bridge, const char* export_name) {
    return guarded([&] {
        std::lock_guard lock(hardware().mutex);
        hardware().ensure_fixture();
        count_call(export_name, nullptr);
        return bridge == Bridge::ox9162 ? hardware().settings.ox9162_version() : hardware().settings.ox952_version();
    });
}

// count_call runs first, so an injected failure for this export replaces the not-supported
// refusal.
int card_unsupported(Bridge, const char* export_name) {
    return guarded([&]() -> int {
        count_call(export_name, nullptr);
        refuse(ZK_CARD_NOT_SUPPORTED, "%s is not supported: interrupts are polled in the register window",
               export_name);
    });
}

int card_register_access(Bridge bridge, const char* export_name, uint32_t index, uint32_t window,
                         ZkRegisterAccess* access) {
    return guarded([&] {
        Card* card = card_for(bridge, export_name, index);
        if (!access) refuse(ZK_CARD_INVALID_ARGUMENT, "%s: null output", export_name);
        // The window is checked against the bridge before the card's existence: an OX9162 has one
        // window, an OX952 two.
        if (window >= bridge_info(bridge).window_count)
            refuse(ZK_CARD_INVALID_ARGUMENT, "%s: an %s card has no window %u", export_name, bridge_info(bridge).name,
                   window);
        const auto lock = lock_card(card, export_name, index);
        Card& found = held(card, export_name, index);
        *access = ZkRegisterAccess{&found.seams[window], seam_read8, seam_write32};
        return ZK_CARD_OK;
    });
}

} // namespace sim
