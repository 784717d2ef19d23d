#pragma once
// Runs exported calls that the header allows together, each in a loop on a
// thread of its own, while readers drain the streams of open devices. The run
// ends when every reader has its samples, so it lasts as long as the streams
// need, whatever the machine's load.
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/counted_calls.h"
#include "zorek_lyn36.h"

struct ParallelRun {
    std::map<unsigned int, std::vector<zk_u32>> samples; // read per streaming handle
    std::vector<std::string> failures;                   // "name: code", once per name and code
    std::map<std::string, long> rounds;                  // how often each call ran
};

// The library-wide calls of the header on these aliases: states, type names,
// serial numbers, the alias and type lists, library parameters.
std::vector<ParallelCall> library_calls(const std::vector<std::string>& aliases);
// Port reads of an open handle.
ParallelCall port_reads(unsigned int handle, std::set<int> accepted = {0});

// Runs calls until every handle of streams has handed out samples_each
// samples through Zk_Get_Buffer_Data and every call ran min_rounds times (or
// limit passes: a failure).
ParallelRun run_in_parallel(const std::vector<ParallelCall>& calls, const std::vector<unsigned int>& streams,
                            size_t samples_each, long min_rounds = 20,
                            std::chrono::seconds limit = std::chrono::seconds(120));
