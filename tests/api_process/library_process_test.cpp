// The driver library loaded with dlopen into a probe process of its own:
// attach and detach, the exports it answers, a copy without its outside
// libraries, a failed attach, and a process that exits with it still loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "support/scratch_environment.h"
#include "support/scoped_variable.h"
#include "../support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;

struct ProbeRun {
    std::vector<std::string> lines;
    int status = -1;
};

// The device types this library drives: 23 PCI card models (MRV, MRV-4267C,
// MRH, MRK) and 10 USB module models (WENO-82, WENO-9).
constexpr int known_types = 33;

// What a working library answers to the probe's basics: the types of its
// families, no aliases in an empty configuration, and an unknown alias
// refused in Czech, the default language, as Windows-1250 ("chybný název").
const std::vector<std::string> working_basics = {
    "types 0 " + std::to_string(known_types),
    "devices 0 0",
    "init 23006",
    "decode 23006 0",
    "function Zk_Init_Driver",
    "message chybn\xFD n\xE1zev",
};

// Zk_Driver_Version's answer ("<result> <library> <driver>") for the three
// outside libraries, and for a select past them.
std::vector<std::string> versions(const char* outside_select_answer) {
    std::vector<std::string> lines;
    for (int select = 0; select < 3; ++select)
        lines.push_back("version " + std::to_string(select) + ": " + outside_select_answer);
    lines.push_back("version 3: 8005 310 -1");
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LibraryProcess : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ready()); }

    const TemporaryDirectory& work() const { return scratch.directory(); }

    static ProbeRun probe(const std::string& library, const std::vector<std::string>& steps) {
        std::vector<std::string> arguments{library};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        ChildProcess child(ZK_LIBRARY_PROBE, arguments);
        ProbeRun run;
        if (!child.started()) return run;
        while (auto line = child.read_line()) run.lines.push_back(*line);
        run.status = child.wait();
        return run;
    }

    std::string log_text() const {
        std::ifstream log(fs::path(work().path()) / "current" / "ZOREK_LYN36.log");
        return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    }

    ScratchEnvironment scratch;
};

TEST_F(LibraryProcess, dlopen_attaches_and_dlclose_detaches) {
    const ProbeRun run = probe(ZK_DRIVER_LIBRARY, {"qt", "open", "qt", "basics", "versions", "close"});
    // The library brings no Qt: its catalogs are plain bytes.
    const auto wanted = std::vector<std::string>{"qt_loaded 0", "open 1", "qt_loaded 0"} + working_basics +
                        std::vector<std::string>{
                            "version 0: 0 310 100", // the virtual cards' interface version
                            "version 1: 0 310 211", // the virtual D2XX library's 0x00020B00
                            "version 2: 0 310 100",
                            "version 3: 8005 310 -1",
                            "close 0",
                        };
    EXPECT_THAT(run.lines, ElementsAreArray(wanted));
    EXPECT_EQ(run.status, 0);
}

TEST_F(LibraryProcess, a_second_load_after_unloading_attaches_again) {
    const ProbeRun run =
        probe(ZK_DRIVER_LIBRARY, {"open", "basics", "close", "mapped", "open", "basics", "close", "mapped"});
    // Unloaded for real, so the second load attaches from scratch.
    const auto once = std::vector<std::string>{"open 1"} + working_basics + std::vector<std::string>{"close 0", "mapped 0"};
    EXPECT_THAT(run.lines, ElementsAreArray(once + once));
    EXPECT_EQ(run.status, 0);
}

TEST_F(LibraryProcess, a_copy_alone_attaches_without_its_outside_libraries) {
    const fs::path alone = fs::path(work().path()) / "alone";
    fs::create_directory(alone);
    fs::copy_file(ZK_DRIVER_LIBRARY, alone / "libzorek_lyn36.so");
    // The process-wide lock comes with it: the library cannot load without it.
    fs::copy_file(ZK_LOCK_LIBRARY, alone / "libzorek_lyn36_lock.so");

    const ProbeRun run = probe((alone / "libzorek_lyn36.so").string(), {"open", "basics", "versions", "close"});
    // Each select names a library that is missing: Error 4, the version still given.
    EXPECT_THAT(run.lines, ElementsAreArray(std::vector<std::string>{"open 1"} + working_basics +
                                            versions("8004 310 -1") + std::vector<std::string>{"close 0"}));
    EXPECT_EQ(run.status, 0);
}

// The started administration program outlives the library: nothing of the
// library waits for it, and it never stays a zombie of the application.
TEST_F(LibraryProcess, the_library_unloads_while_the_started_administration_program_runs) {
    const fs::path alone = fs::path(work().path()) / "alone";
    fs::create_directory(alone);
    fs::copy_file(ZK_DRIVER_LIBRARY, alone / "libzorek_lyn36.so");
    fs::copy_file(ZK_LOCK_LIBRARY, alone / "libzorek_lyn36_lock.so");
    // A stand-in that outlives the unload a little and tells who its parent is then.
    const fs::path parent_file = alone / "parent";
    {
        std::ofstream stand_in(alone / "admin");
        stand_in << "#!/bin/sh\nsleep 0.3\ncut -d' ' -f4 /proc/$$/stat > " << parent_file.string() << ".tmp\nmv "
                 << parent_file.string() << ".tmp " << parent_file.string() << "\n";
    }
    fs::permissions(alone / "admin", fs::perms::owner_all);

    // A display the check accepts: the stand-in needs none.
    const ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
    const ProbeRun run = probe((alone / "libzorek_lyn36.so").string(),
                               {"open", "pid", "administrate", "close", "mapped", "wait=600", "children"});
    ASSERT_EQ(run.lines.size(), 6u) << testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[2], "administrate 0");
    EXPECT_EQ(run.lines[3], "close 0");
    EXPECT_EQ(run.lines[4], "mapped 0");
    EXPECT_EQ(run.lines[5], "children 0");
    EXPECT_EQ(run.status, 0);

    // The stand-in's report, however late it comes.
    wait_until([&] { return fs::exists(parent_file); }, "the stand-in's report");
    std::ifstream parent(parent_file);
    int parent_pid = 0;
    ASSERT_TRUE(parent >> parent_pid);
    EXPECT_NE("pid " + std::to_string(parent_pid), run.lines[1]);
}

// Every export that needs the library's state, as the probe calls them, and
// what each answers without it: call number * 1000 + 4, or a bare 4.
const std::pair<const char*, int> missing_driver_answers[] = {
    {"Zk_Init_Driver", 23004},
    {"Zk_Close_Driver", 1004},
    {"Zk_Get_Number_Of_Devices", 19004},
    {"Zk_Get_DeviceName", 13004},
    {"Zk_Get_Number_Of_Types", 20004},
    {"Zk_Get_DeviceType", 14004},
    {"Zk_Get_Info_DeviceName", 17004},
    {"Zk_Get_Info_DeviceType", 18004},
    {"Zk_Driver_Version", 8004},
    {"Zk_Visual_Administrate", 40004},
    {"Zk_Visual_Parameters", 41004},
    {"Zk_Get_Parameters", 46004}, // a device parameter
    {"Zk_Get_Parameters", 46004}, // a library-wide one
    {"Zk_Set_Parameters", 33004},
    {"Zk_Set_Parameters", 33004},
    {"Zk_Config_Ability_Generate_IRQ", 2004},
    {"Zk_Config_Acquisition", 3004},
    {"Zk_Config_IRQTimer", 6004},
    {"Zk_Config_ScanCounter", 7004},
    {"Zk_Config_Timing_Acquisition", 4},
    {"Zk_Get_Buffer_Data", 9004},
    {"Zk_Get_Buffer_Status", 10004},
    {"Zk_Get_Counter", 11004},
    {"Zk_Get_Counter_Status", 12004},
    {"Zk_Get_DI", 15004},
    {"Zk_Get_SingleAcquisition", 21004},
    {"Zk_Load_Counter", 24004},
    {"Zk_Load_Counter_Status", 25004},
    {"Zk_Save_Counter", 26004},
    {"Zk_Save_Counter_Parameters", 27004},
    {"Zk_Save_StartStop_Counter", 28004},
    {"Zk_Set_AO", 29004},
    {"Zk_Set_Counter", 30004},
    {"Zk_Set_Counter_Parameters", 31004},
    {"Zk_Set_DO", 32004},
    {"Zk_Start_Acquisition", 34004},
    {"Zk_Start_Buffer_Data_Request", 35004},
    {"Zk_Start_Buffer_Data_Request_Sync", 4},
    {"Zk_Start_Counter", 36004},
    {"Zk_Stop_Acquisition", 37004},
    {"Zk_Stop_Buffer_Data_Request", 38004},
    {"Zk_Stop_Counter", 39004},
    {"Zk_Wait_For_IRQ", 42004},
    {"Zk_Read_PCIReg", 47004},
    {"Zk_Write_PCIReg", 48004},
};

TEST_F(LibraryProcess, a_failed_attach_answers_missing_driver_and_touches_nothing) {
    const ProbeRun run = probe(ZK_FAILING_DRIVER_LIBRARY, {"open", "exports", "decode=20004", "decode=4", "slave", "close"});

    std::vector<std::string> wanted{"open 1"};
    for (const auto& [name, code] : missing_driver_answers) wanted.push_back(std::string(name) + " " + std::to_string(code));
    // Decoded from the tables alone: no language was ever chosen.
    wanted = wanted + std::vector<std::string>{
                          "untouched 1",
                          "decode 20004 0",
                          "function Zk_Get_Number_Of_Types",
                          "message missing driver",
                          "decode 4 0",
                          "function N/A",
                          "message missing driver",
                          "slave null",
                          "close 0",
                      };
    EXPECT_THAT(run.lines, ElementsAreArray(wanted));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(log_text().find("library attach failed: attach failure forced by the test build"), std::string::npos)
        << log_text();
}

// The library's detach runs at exit, before the outside libraries go.
struct ExitCase {
    const char* name;
    const char* library;
    const char* last_line; // the probe's last step got its answer
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

const ExitCase exit_cases[] = {
    {"attached", ZK_DRIVER_LIBRARY, "version 3: 8005 310 -1"},
    {"attach_failed", ZK_FAILING_DRIVER_LIBRARY, "version 3: 8004 -1 -1"},
};

class ExitWhileLoaded : public LibraryProcess, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWhileLoaded, ends_the_process_cleanly) {
    const ProbeRun run = probe(GetParam().library, {"open", "basics", "versions"});
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), GetParam().last_line);
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExitWhileLoaded, testing::ValuesIn(exit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
