#pragma once
// What D2XX's receive queue tells about a module's losses while it streams.
// A module sends while the host's queue has room; once the queue cannot take
// its next unit (a block, a record), the module holds it in a buffer of its
// own and, when that is full too, drops data and tells nobody during the
// stream. Only the reader frees room in the queue.
#include <cstddef>

// Whether the module may have lost data up to now: read bytes were just
// taken from a queue of queue_bytes, and queued is what it held right after.
// Since the reader last looked, the queue never held more than read + queued,
// so a loss leaves this mark on the first look after it; a queue that is
// busy but still has room for a unit lost nothing.
constexpr bool host_queue_was_full(size_t read, size_t queued, size_t queue_bytes, size_t unit) {
    const size_t room_needed = unit < queue_bytes ? unit : queue_bytes;
    return read + queued > queue_bytes - room_needed;
}
