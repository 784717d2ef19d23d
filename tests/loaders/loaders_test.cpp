// The run-time loaders of the outside libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "child_process.h"
#include "temporary_directory.h"
#include "core/error.h"
#include "core/outside_libraries.h"

namespace {

// --- Each variant directory, loaded by a probe program of its own -----------

struct LibraryState {
    std::string loaded_and_nulls; // "<loaded> <nulls>"
    std::string failure;
};

// Runs the variant directory's own loader_probe and keys each printed line by library name; the
// probe must exit with 0.
std::map<std::string, LibraryState> probe(const std::string& variant) {
    ChildProcess probe(std::string(ZK_VARIANTS_DIR) + "/" + variant + "/loader_probe", {});
    std::map<std::string, LibraryState> states;
    while (auto line = probe.read_line()) {
        std::istringstream in(*line);
        std::string file, loaded, nulls, failure;
        in >> file >> loaded >> nulls;
        // Skipping whitespace and then reading the rest of the line keeps a failure message with
        // spaces whole; it stays empty when the probe printed none.
        std::getline(in >> std::ws, failure);
        states[file] = {loaded + " " + nulls, failure};
    }
    EXPECT_EQ(probe.wait(), 0);
    return states;
}

struct VariantCase {
    const char* variant;
    // "<loaded> <nulls>" and a text the failure contains, per library.
    const char* ftd2xx[2];
    // An empty failure text means the failure must be empty, not merely contain it.
    const char* ox9162[2];
    const char* ox952[2];
};

// For example, a missing FT_SetVIDPID leaves ftd2xx loaded with only that function null, while a
// missing FT_Purge fails the whole load, leaves every function null and names FT_Purge.
const VariantCase variant_cases[] = {
    {"complete", {"1 -", ""}, {"1 -", ""}, {"1 -", ""}},
    {"without_setvidpid", {"1 FT_SetVIDPID", ""}, {"1 -", ""}, {"1 -", ""}},
    {"without_purge", {"0 *", "FT_Purge"}, {"1 -", ""}, {"1 -", ""}},
    {"without_ox952_version", {"1 -", ""}, {"1 -", ""}, {"0 *", "OX952_InterfaceVersion"}},
    {"empty", {"0 *", "libftd2xx.so"}, {"0 *", "libzorek_ox9162.so"}, {"0 *", "libzorek_ox952.so"}},
    {"not_a_library", {"0 *", "not_a_library/libftd2xx.so"}, {"0 *", "libzorek_ox9162.so"},
     {"0 *", "libzorek_ox952.so"}},
};

class Variant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variant, loads_what_its_directory_holds) {
    const VariantCase& c = GetParam();
    const auto states = probe(c.variant);
    // The probe prints library names without the lib prefix and .so suffix, while failure texts
    // name the full file.
    const std::pair<const char*, const char* const*> expected[] = {
        {"ftd2xx", c.ftd2xx}, {"zorek_ox9162", c.ox9162}, {"zorek_ox952", c.ox952}};
    for (const auto& [file, state] : expected) {
        ASSERT_EQ(states.count(file), 1u) << file;
        const LibraryState& actual = states.at(file);
        EXPECT_EQ(actual.loaded_and_nulls, state[0]) << file;
        if (*state[1]) EXPECT_NE(actual.failure.find(state[1]), std::string::npos) << file << ": " << actual.failure;
        else EXPECT_EQ(actual.failure, "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, Variant, ::testing::ValuesIn(variant_cases),
                         [](const auto& info) { return std::string(info.param.variant); });

// --- In this process, beside the complete set --------------------------------

TEST(Loaders, load_the_three_libraries_with_every_function) {
    load_shared_libraries();
    SharedLibrary* libraries[] = {&ftd2xx_library(), &ox9162_library(), &ox952_library()};
    // Expected function counts, in the same order as the libraries array.
    const size_t function_counts[] = {17, 12, 13};
    for (size_t i = 0; i < 3; ++i) {
        SharedLibrary& library = *libraries[i];
        EXPECT_TRUE(library.loaded()) << library.file_name() << ": " << library.failure();
        EXPECT_EQ(library.failure(), "");
        const auto functions = library.functions();
        EXPECT_EQ(functions.size(), function_counts[i]) << library.file_name();
        for (const auto& [name, resolved] : functions) EXPECT_TRUE(resolved) << name;
    }
    uint32_t version = 0;
    EXPECT_EQ(ftd2xx_library().FT_GetLibraryVersion(&version), 0u);
    EXPECT_EQ(version, 0x00020B00u);
    EXPECT_EQ(ox952_library().OX952_InterfaceVersion(), 100);
    // add_if_missing appends the name of each library that is not loaded, so it stays empty when
    // all three loaded.
    std::deque<std::string> missing;
    for (SharedLibrary* library : libraries) add_if_missing(missing, *library);
    EXPECT_TRUE(missing.empty());
}

// Unloading clears the loaded flag and every function pointer; the final load puts the library
// back for later tests in this process.
TEST(Loaders, unload_forgets_the_module_and_every_function) {
    Ox9162& library = ox9162_library();
    library.load();
    ASSERT_TRUE(library.loaded());
    library.unload();
    EXPECT_FALSE(library.loaded());
    for (const auto& [name, resolved] : library.functions()) EXPECT_FALSE(resolved) << name;
    EXPECT_EQ(library.OX9162_Open, nullptr);
    std::deque<std::string> missing;
    add_if_missing(missing, library);
    // The missing list holds the library's short name, the same one the probe prints.
    EXPECT_EQ(missing, std::deque<std::string>{"zorek_ox9162"});
    library.load();
    EXPECT_TRUE(library.loaded());
}

// A loader whose list names a function the library lacks, after one it has.
class LackingLibrary : public SharedLibrary {
public:
    // The real ftd2xx library is opened. FT_Teleport borrows FT_Close's pointer type because it is
    // looked up by its string name.
    LackingLibrary() : SharedLibrary("ftd2xx") {}
    ~LackingLibrary() override { release(); }
    decltype(&::FT_Open) FT_Open = nullptr;
    decltype(&::FT_Close) FT_Teleport = nullptr;

protected:
    // FT_Open is bound first and succeeds; FT_Teleport then fails, which lets the test check that
    // an earlier resolution is undone.
    void bind_functions(FunctionBinder& bind) override {
        bind(FT_Open, "FT_Open");
        bind(FT_Teleport, "FT_Teleport");
    }
};

TEST(Loaders, a_missing_required_function_fails_the_load_with_its_name) {
    LackingLibrary library;
    try {
        library.load();
        FAIL() << "loaded without FT_Teleport";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), 4);
        EXPECT_STREQ(e.what(), "FT_Teleport");
    }
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.failure(), "FT_Teleport");
    // A failed load leaves no function half-resolved.
    EXPECT_EQ(library.FT_Open, nullptr) << "resolved before the failure, then released";
}

TEST(Loaders, an_absent_library_stays_unloaded_quietly) {
    // The file is named lib<name>.so; an absent file leaves the library unloaded and recorded in
    // failure() instead of throwing.
    SharedLibrary library("zorek_no_such_library");
    EXPECT_NO_THROW(library.load());
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(library.failure().find("libzorek_no_such_library.so"), std::string::npos) << library.failure();
}

// --- A D2XX library planted in the current directory -------------------------

// An empty element of LD_LIBRARY_PATH names the current directory; a
// library planted there must never enter an application that loads ours.
struct PlantedRun {
    // Everything the host printed.
    std::string output;
    // True when the planted library's marker file appeared in the directory, meaning its code ran.
    bool marked = false;
};

PlantedRun run_beside_planted_library(const std::string& host_argument) {
    TemporaryDirectory directory;
    // The planted copy sits in a fresh directory under the name the driver loads.
    std::filesystem::copy_file(ZK_PLANTED_FTD2XX, directory.path() + "/libftd2xx.so");
    // env -C runs the host inside that directory, and the leading empty element of LD_LIBRARY_PATH
    // makes the dynamic loader search the current directory first.
    ChildProcess host("/usr/bin/env", {"-C", directory.path(), "LD_LIBRARY_PATH=:/nonexistent", ZK_PLANTED_HOST,
                                       host_argument});
    PlantedRun run;
    run.output = host.read_all();
    EXPECT_EQ(host.wait(), 0) << run.output;
    run.marked = std::filesystem::exists(directory.path() + "/planted_ftd2xx_ran");
    return run;
}

TEST(PlantedLibrary, the_system_search_would_take_it) {
    // As a control, "-bare" shows that the system search does pick up the planted file, so a leak
    // would be caught.
    const PlantedRun run = run_beside_planted_library("-bare");
    EXPECT_TRUE(run.marked) << run.output;
}

TEST(PlantedLibrary, the_driver_library_loads_its_own_instead) {
    const PlantedRun run = run_beside_planted_library(ZK_DRIVER_LIBRARY);
    EXPECT_FALSE(run.marked) << run.output;
    // The driver must load libftd2xx.so from its own library's directory and report that path as
    // the only output.
    const std::string own = std::filesystem::path(ZK_DRIVER_LIBRARY).parent_path().string() + "/libftd2xx.so";
    EXPECT_EQ(run.output, "loaded " + own + "\n");
}

} // namespace
