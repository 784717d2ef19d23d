/*
 * Builds tables of exported calls and runs them together while streams are drained. Each call
 * loops on its own thread until done is set. Each stream gets a reader thread that pulls
 * Zk_Get_Buffer_Data until it has samples_each samples or the deadline passes. After the readers
 * join, each call is given until the same deadline to reach min_rounds, and then the callers are
 * stopped. Failures go through one mutex and a set of texts already seen, so each distinct text is
 * reported once.
 */
#include "support/parallel_calls.h"

#include <atomic>
#include <mutex>
#include <thread>

std::vector<ParallelCall> library_calls(const std::vector<std::string>& aliases) {
    std::vector<ParallelCall> calls;
    for (const std::string& alias : aliases) {
        calls.push_back({"state of " + alias, [alias] {
                             double state = 0;
                             int type = 0;
                             return Zk_Get_Info_DeviceName(alias.c_str(), 2, &state, nullptr, &type);
                         }});
        calls.push_back({"type and serial of " + alias, [alias] {
                             char text[ZK_TEXT_SIZE];
                             int type = 0;
                             // The first non-zero code ends the call and is the code it reports.
                             if (int code = Zk_Get_Info_DeviceName(alias.c_str(), 1, nullptr, text, &type)) return code;
                             return Zk_Get_Info_DeviceName(alias.c_str(), 4, nullptr, text, &type);
                         }});
    }
    calls.push_back({"alias list", [] {
                         unsigned int count = 0;
                         if (int code = Zk_Get_Number_Of_Devices(&count)) return code;
                         char name[ZK_TEXT_SIZE];
                         // The count is read once; a non-zero code from any index ends the call
                         // with that code.
                         for (unsigned int i = 0; i < count; ++i)
                             if (int code = Zk_Get_DeviceName(name, static_cast<int>(i))) return code;
                         return 0;
                     }});
    calls.push_back({"type list", [] {
                         int count = 0;
                         if (int code = Zk_Get_Number_Of_Types(&count)) return code;
                         char name[ZK_TEXT_SIZE];
                         for (int i = 0; i < count; ++i) {
                             if (int code = Zk_Get_DeviceType(name, static_cast<unsigned int>(i))) return code;
                             double number = 0;
                             int type = 0;
                             if (int code = Zk_Get_Info_DeviceType(name, 2001, &number, nullptr, &type)) return code;
                         }
                         return 0;
                     }});
    calls.push_back({"library parameters", [] {
                         double number = 0;
                         char text[ZK_TEXT_SIZE];
                         int type = 0;
                         if (int code = Zk_Get_Parameters(0, 350, &number, text, &type)) return code;
                         return Zk_Get_Parameters(0, 401, &number, text, &type);
                     }});
    return calls;
}

ParallelCall port_reads(unsigned int handle, std::set<int> accepted) {
    return {"ports of handle " + std::to_string(handle),
            [handle] {
                zk_u32 values[2] = {};
                return Zk_Get_DI(handle, 0, values, 1);
            },
            std::move(accepted)};
}

ParallelRun run_in_parallel(const std::vector<ParallelCall>& calls, const std::vector<unsigned int>& streams,
                            size_t samples_each, long min_rounds, std::chrono::seconds limit) {
    ParallelRun run;
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::set<std::string> reported;
    auto fail = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        // insert reports whether the text is new; repeats of the same name and code are dropped.
        if (reported.insert(what).second) run.failures.push_back(what);
    };

    std::vector<std::thread> callers;
    // Sized once here: the callers hold it by reference, and atomics cannot be moved, so it must
    // never grow.
    std::vector<std::atomic<long>> rounds(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        callers.emplace_back([&, i] {
            while (!done.load()) {
                const int code = calls[i].call();
                if (!calls[i].accepted.count(code)) fail(calls[i].name + ": " + std::to_string(code));
                ++rounds[i];
            }
        });
    }

    std::vector<std::vector<zk_u32>> read(streams.size());
    std::vector<std::thread> readers;
    // Set after the callers start, and shared by the readers and the wait for rounds below.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (size_t s = 0; s < streams.size(); ++s) {
        readers.emplace_back([&, s] {
            std::vector<zk_u32> chunk(4096);
            // The last chunk is appended whole, so a stream can end with more than samples_each
            // samples.
            while (read[s].size() < samples_each) {
                if (std::chrono::steady_clock::now() > deadline) {
                    fail("stream of handle " + std::to_string(streams[s]) + ": too few samples");
                    return;
                }
                int received = 0;
                const int code = Zk_Get_Buffer_Data(streams[s], chunk.data(), static_cast<unsigned int>(chunk.size()),
                                                    &received);
                if (code != 0) {
                    fail("stream of handle " + std::to_string(streams[s]) + ": " + std::to_string(code));
                    return;
                }
                read[s].insert(read[s].end(), chunk.begin(), chunk.begin() + received);
                // Yields when nothing arrived rather than calling again at once.
                if (received == 0) std::this_thread::yield();
            }
        });
    }
    // Readers end the run first; the rounds checked afterwards count everything the callers did
    // meanwhile.
    for (std::thread& reader : readers) reader.join();
    // Every call has its turns, however the threads were scheduled.
    for (size_t i = 0; i < calls.size(); ++i) {
        while (rounds[i].load() < min_rounds && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Reached only when the deadline passed with the call still short of min_rounds.
        if (rounds[i].load() < min_rounds) fail(calls[i].name + ": too few rounds");
    }
    // Callers finish the round they are in before they see this, so a late failure can still be
    // recorded.
    done.store(true);
    for (std::thread& caller : callers) caller.join();

    for (size_t s = 0; s < streams.size(); ++s) run.samples[streams[s]] = std::move(read[s]);
    // Read after the join, so these counts are final.
    for (size_t i = 0; i < calls.size(); ++i) run.rounds[calls[i].name] = rounds[i].load();
    return run;
}
