// A second process for the virtual-hardware tests. It reaches the outside
// libraries through the driver's loaders and reports on its standard output.
//   cards <ox9162|ox952>        the enumeration: "<index> <did> <bus> <slot>"
//   hold-card <bridge> <index>  opens the card, says "held" (or "refused <code>"),
//                               closes it when its input ends
//   hold-interface <index>      the same with FT_Open
//   list                        the D2XX list: "<serial> <flags> <handle: null|set>"
//   exit-open <how>             opens OX952 card 0 and D2XX interface 0, says
//                               "opened", then leaves main: how = "open" (both
//                               stay open), "atexit" (closed by an atexit
//                               handler), "reader" (a thread blocks in FT_Read)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "core/outside_libraries.h"

namespace {

FT_HANDLE peer_handle = nullptr;

void say(const std::string& line) {
    std::cout << line << std::endl;
}

void wait_for_end_of_input() {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

int list_cards(const std::string& bridge) {
    auto& ox9162 = ox9162_library();
    auto& ox952 = ox952_library();
    const bool is_9162 = bridge == "ox9162";
    uint32_t count = 0;
    const int status = is_9162 ? ox9162.OX9162_CardsInSystem(&count) : ox952.OX952_CardsInSystem(&count);
    if (status != 0) return say("refused " + std::to_string(status)), 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t did = 0, bus = 0, slot = 0;
        if (is_9162) {
            ox9162.OX9162_Card_DID(i, &did);
            ox9162.OX9162_Card_BUS(i, &bus);
            ox9162.OX9162_Card_SLOT(i, &slot);
        } else {
            ox952.OX952_Card_DID(i, &did);
            ox952.OX952_Card_BUS(i, &bus);
            ox952.OX952_Card_SLOT(i, &slot);
        }
        say(std::to_string(i) + " " + std::to_string(did) + " " + std::to_string(bus) + " " + std::to_string(slot));
    }
    return 0;
}

int hold_card(const std::string& bridge, uint32_t index) {
    const bool is_9162 = bridge == "ox9162";
    uint32_t count = 0;
    is_9162 ? ox9162_library().OX9162_CardsInSystem(&count) : ox952_library().OX952_CardsInSystem(&count);
    const int status = is_9162 ? ox9162_library().OX9162_Open(index, 1) : ox952_library().OX952_Open(index, 1);
    if (status != 0) return say("refused " + std::to_string(status)), 0;
    say("held");
    wait_for_end_of_input();
    is_9162 ? ox9162_library().OX9162_Close(index) : ox952_library().OX952_Close(index);
    return 0;
}

int hold_interface(int index) {
    uint32_t count = 0;
    ftd2xx_library().FT_CreateDeviceInfoList(&count);
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = ftd2xx_library().FT_Open(index, &handle);
    if (status != FT_OK) return say("refused " + std::to_string(status)), 0;
    say("held");
    wait_for_end_of_input();
    ftd2xx_library().FT_Close(handle);
    return 0;
}

int list_interfaces() {
    auto& d2xx = ftd2xx_library();
    uint32_t count = 0;
    if (d2xx.FT_CreateDeviceInfoList(&count) != FT_OK) return say("refused"), 1;
    FT_DEVICE_LIST_INFO_NODE nodes[16];
    if (count > 16) count = 16;
    d2xx.FT_GetDeviceInfoList(nodes, &count);
    for (uint32_t i = 0; i < count; ++i)
        say(std::string(nodes[i].SerialNumber) + " " + std::to_string(nodes[i].Flags) + " " +
            (nodes[i].ftHandle ? "set" : "null"));
    return 0;
}

void close_both() {
    ox952_library().OX952_Close(0);
    ftd2xx_library().FT_Close(peer_handle);
}

int exit_open(const std::string& how) {
    uint32_t count = 0;
    ox952_library().OX952_CardsInSystem(&count);
    ftd2xx_library().FT_CreateDeviceInfoList(&count);
    if (ox952_library().OX952_Open(0, 1) != 0 || ftd2xx_library().FT_Open(0, &peer_handle) != FT_OK)
        return say("refused"), 1;
    if (how == "atexit") std::atexit(close_both);
    if (how == "reader") {
        // The pointer is copied: the loader nulls its own at exit while the
        // thread still runs.
        const auto read = ftd2xx_library().FT_Read;
        std::thread([read] {
            unsigned char buffer[16];
            uint32_t got = 0;
            read(peer_handle, buffer, sizeof buffer, &got); // never returns
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block
    }
    say("opened");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The loader objects exist before loading, so they are released after
    // any atexit handler registered below.
    load_shared_libraries();
    if (!ftd2xx_library().loaded() || !ox9162_library().loaded() || !ox952_library().loaded()) {
        say("libraries not loaded");
        return 2;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "cards" && argc == 3) return list_cards(argv[2]);
    if (command == "hold-card" && argc == 4) return hold_card(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (command == "hold-interface" && argc == 3) return hold_interface(std::atoi(argv[2]));
    if (command == "list") return list_interfaces();
    if (command == "exit-open" && argc == 3) return exit_open(argv[2]);
    say("usage: sim_peer cards|hold-card|hold-interface|list|exit-open ...");
    return 2;
}
