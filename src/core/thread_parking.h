#pragma once
// Holds the producer of samples while a synchronous data-request callback
// runs, so the callback sees a buffer that does not change under it. Only the
// producer ever waits here: the data-request thread raises and lowers the
// hold without waiting, so a producer that is blocked, has ended or has
// failed cannot hang it.
#include <atomic>
#include <condition_variable>
#include <mutex>

class ThreadParking {
public:
    // Data-request thread, with the buffer lock held: pushes wait from now on.
    void park() { raised_.store(true); }

    // Data-request thread, after the callback.
    void release_parked_thread() {
        {
            std::lock_guard lock(mutex_);
            raised_.store(false);
        }
        released_.notify_all();
    }

    // Both stops: no push waits any more until rearm, whatever the hold.
    void release_all() {
        {
            std::lock_guard lock(mutex_);
            abandoned_.store(true);
        }
        released_.notify_all();
    }

    // A new acquisition or data request: holds take effect again.
    void rearm() { abandoned_.store(false); }

    bool holds() const { return raised_.load() && !abandoned_.load(); }

    // Producer: returns once no hold is up.
    void wait_while_parked() {
        if (!holds()) return;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !holds(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<bool> raised_{false};
    std::atomic<bool> abandoned_{false};
};
