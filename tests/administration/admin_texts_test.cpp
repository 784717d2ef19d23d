// Texts of the administration program that need no widgets: decoded codes,
// the error legend and its file, the versions of the outside libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/configuration.h"
#include "core/configuration_storage.h"
#include "core/locales.h"
#include "core/lyn36_library.h"
#include "core/outside_libraries.h"
#include "devices/buses.h"
#include "administration/error_legend.h"
#include "administration/versions_text.h"
#include "temporary_directory.h"
#include "zorek_sim/control.h"

namespace {

// Turns a null text into "N/A", so a lookup that finds nothing can be compared as a string against
// the rows.
std::string or_na(const char* text) { return text ? text : "N/A"; }

// Each row gives a code and what both lookups must return. The two lookups are independent: 23999
// still names Zk_Init_Driver without a message, 49002 has a message without a function, and
// 4294967294, near the top of the unsigned range, must not wrap onto any entry.
TEST(DecodeErrorCode, uses_the_two_tables_in_unsigned_arithmetic) {
    struct Row {
        unsigned int code;
        const char *message, *function;
    };
    for (const Row& row : std::vector<Row>{{23006, "wrong name", "Zk_Init_Driver"},
                                           {46010, "given parameter has value NULL", "Zk_Get_Parameters"},
                                           {7, "wrong values", "N/A"},
                                           {1000, "N/A", "Zk_Close_Driver"},
                                           {999, "N/A", "N/A"},
                                           {49002, "wrong device handle", "N/A"},
                                           {0, "N/A", "N/A"},
                                           {4294967294u, "N/A", "N/A"},
                                           {23999, "N/A", "Zk_Init_Driver"}}) {
        const DecodedError decoded = decode_error_code(row.code);
        EXPECT_EQ(or_na(decoded.message), row.message) << row.code;
        EXPECT_EQ(or_na(decoded.function), row.function) << row.code;
    }
}

// getline drops the piece after the final newline, so "a\nb\n" gives two lines and the counts
// below include no trailing empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ErrorsLegend, lists_every_code_and_call_number_in_the_active_language) {
    LocalesManager locales;
    activate_language_by_id(locales, 1);
    const std::string english = errors_legend_text();
    ASSERT_EQ(english.back(), '\n');
    EXPECT_EQ(english.find('\r'), std::string::npos);
    const std::vector<std::string> lines = lines_of(english);
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines[0], "Error codes:");
    EXPECT_EQ(lines[1], "2: wrong device handle");
    EXPECT_EQ(lines[46], "");
    EXPECT_EQ(lines[47], "Function numbers:");
    EXPECT_EQ(lines[95], "48000: Zk_Write_PCIReg");
    const std::regex entry("[0-9]+: .+");
    for (size_t i = 0; i < lines.size(); ++i)
        if (i != 0 && i != 46 && i != 47) {
            EXPECT_TRUE(std::regex_match(lines[i], entry)) << lines[i];
        }

    // The Czech text is taken between two switches, so the rest of this test and the tests after
    // it see English again.
    activate_language_by_id(locales, 0);
    const std::vector<std::string> czech = lines_of(errors_legend_text());
    activate_language_by_id(locales, 1);
    ASSERT_EQ(czech.size(), 96u);
    EXPECT_EQ(czech[0], "Chybové kódy:");
    EXPECT_EQ(czech[47], "Čísla funkcí:");
    EXPECT_NE(czech[1], lines[1]) << "messages are translated";
    EXPECT_EQ(czech[95], lines[95]) << "function names are not";
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ErrorsLegend, a_failed_write_leaves_nothing_behind_and_an_old_legend_untouched) {
    TemporaryDirectory directory;
    const std::filesystem::path dir = directory.path();
    std::ofstream(dir / "file") << "x";
    // These are three paths no file can be written at: under a regular file, under a missing
    // directory, and a directory itself. Each write must throw.
    EXPECT_THROW(write_errors_legend((dir / "file" / "legend.txt").string()), std::ios_base::failure);
    EXPECT_THROW(write_errors_legend((dir / "missing" / "legend.txt").string()), std::ios_base::failure);
    std::filesystem::create_directory(dir / "a_directory");
    EXPECT_THROW(write_errors_legend((dir / "a_directory").string()), std::ios_base::failure);

    // Over an old legend, a write that fails midway: the file size limit.
    const std::filesystem::path legend = dir / "legend.txt";
    std::ofstream(legend) << "the old legend\n";
    // The limit and the ignored signal are set only in a forked child, so the test process keeps
    // writing files normally.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child, so the function itself must report it.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 512 bytes, soft and hard. The legend must be larger than this for the write
        // to break off midway.
        const rlimit limit{512, 512};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            write_errors_legend(legend.string());
        } catch (const std::ios_base::failure&) {
            // _exit runs no exit handlers and flushes none of the stdio buffers the child
            // inherited. The exit status alone tells the parent the outcome.
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failure was reported";
    // After the failed write, the old legend must be untouched and the directory must hold only
    // what the test itself made.
    EXPECT_EQ(contents(legend), "the old legend\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a_directory", "file", "legend.txt"})) << "no temporary file";

    write_errors_legend(legend.string());
    EXPECT_EQ(contents(legend), errors_legend_text());
}

class Versions : public ::testing::Test {
protected:
    // The libraries are loaded once for the suite. zk_sim_reset runs after each test, so a version
    // a test set does not reach the next one.
    static void SetUpTestSuite() { load_shared_libraries(); }
    void TearDown() override { zk_sim_reset(); }
    // Each call builds a new storage, configuration and library, so every text reflects the
    // simulator settings of that moment.
    std::string text() {
        ConfigurationStorage storage;
        Configuration configuration(&storage);
        Lyn36Library library(&configuration, make_buses());
        return versions_text(library);
    }
};

TEST_F(Versions, name_the_build_and_each_outside_library_with_its_version) {
    LocalesManager locales;
    activate_language_by_id(locales, 1);
    const std::vector<std::string> lines = lines_of(text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("zorek_lyn36: 3\\.10-([0-9a-f]{7}|unknown)"))) << lines[0];
    EXPECT_EQ(lines[1], "libftd2xx.so: 2.11");
    EXPECT_EQ(lines[2], "libzorek_ox9162.so: 1.0");
    EXPECT_EQ(lines[3], "libzorek_ox952.so: 1.0");

    // The simulated versions show as the hundreds, a point and the rest: 208 gives 2.8, 5 gives
    // 0.5 and 120 gives 1.20. So the part after the point is neither padded nor trimmed.
    for (const auto& [version, shown] : std::vector<std::pair<double, std::string>>{{208, "2.8"}, {5, "0.5"}, {120, "1.20"}}) {
        ASSERT_EQ(zk_sim_set_setting("ox9162_version", version), ZK_SIM_OK);
        ASSERT_EQ(zk_sim_set_setting("ox952_version", version), ZK_SIM_OK);
        const std::vector<std::string> now = lines_of(text());
        EXPECT_EQ(now[2], "libzorek_ox9162.so: " + shown);
        EXPECT_EQ(now[3], "libzorek_ox952.so: " + shown);
    }
    // The D2XX version is read by bytes instead: 0x00011400 shows as 1.20, with 0x01 before the
    // point and 0x14, which is 20, after it.
    ASSERT_EQ(zk_sim_set_setting("d2xx_version", 0x00011400), ZK_SIM_OK);
    EXPECT_EQ(lines_of(text())[1], "libftd2xx.so: 1.20");
}

TEST_F(Versions, a_missing_library_or_function_is_not_available_on_its_line_only) {
    struct Case {
        const char* probe;
        const char* language;
        std::vector<std::string> tails;
    };
    // Each case runs a probe in a child process with a language code. The first two expect all
    // three libraries to be unavailable, in English and in Czech; the third expects only the ox952
    // line to be unavailable.
    for (const Case& c : std::vector<Case>{
             {ZK_VERSIONS_PROBE_EMPTY, "en", {"libftd2xx.so: not available", "libzorek_ox9162.so: not available",
                                              "libzorek_ox952.so: not available"}},
             {ZK_VERSIONS_PROBE_EMPTY, "cs", {"libftd2xx.so: není k dispozici", "libzorek_ox9162.so: není k dispozici",
                                              "libzorek_ox952.so: není k dispozici"}},
             {ZK_VERSIONS_PROBE_WITHOUT_OX952_VERSION, "en",
              {"libftd2xx.so: 2.11", "libzorek_ox9162.so: 1.0", "libzorek_ox952.so: not available"}}}) {
        SCOPED_TRACE(std::string(c.probe) + " " + c.language);
        ChildProcess probe(c.probe, {c.language});
        const std::vector<std::string> lines = lines_of(probe.read_all());
        EXPECT_EQ(probe.wait(), 0);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex("zorek_lyn36: 3\\.10-([0-9a-f]{7}|unknown)"))) << lines[0];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.tails);
    }
}

} // namespace
