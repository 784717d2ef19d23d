// The verdicts of a benchmark program: kept while a benchmark runs, completed
// when its runs are reported, listed at the end; and the program's main,
// which exits 1 when a target was missed or a benchmark failed.
#include "verdicts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace zk_bench {

namespace {

// met and missed come from a comparison. no_target shows a figure without a target. median_pending
// waits for the report's median time. error marks a failed benchmark. Only missed and error make
// main exit 1.
enum class Outcome { met, missed, no_target, median_pending, error };

struct Verdict {
    std::string key;    // one verdict per key and benchmark
    std::string figure; // what was measured, with its value
    std::string target; // what was wanted, or why nothing is
    Outcome outcome = Outcome::no_target;
    // Compared with the median real time after it is converted to target_unit.
    double target_time = 0; // median_pending only, in target_unit
    benchmark::TimeUnit target_unit = benchmark::kNanosecond;
};

// One finished verdict together with the benchmark's run name, as it is printed and appended.
struct Row {
    std::string benchmark;
    Verdict verdict;
};

// The verdicts of the benchmark running now; its report takes them.
std::mutex pending_mutex;
// Judge calls fill pending and the reporter empties it, so every access to it takes pending_mutex.
std::vector<Verdict> pending;
std::vector<Row> rows;

// 0.4, 100, 26.0M: short figures for the label and the closing table.
std::string number(double value) {
    char text[32];
    // The thresholds look at the magnitude, so negative values get suffixes too: -2.5e6 gives
    // "-2.5M", 12000 gives "12.0k" and 0.04 gives "0.04" through %.3g.
    const double size = value < 0 ? -value : value;
    if (size >= 1e9) std::snprintf(text, sizeof text, "%.1fG", value / 1e9);
    else if (size >= 1e6) std::snprintf(text, sizeof text, "%.1fM", value / 1e6);
    else if (size >= 1e4) std::snprintf(text, sizeof text, "%.1fk", value / 1e3);
    else std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string with_unit(double value, const std::string& unit) {
    // When the unit is empty, no trailing space is added.
    return unit.empty() ? number(value) : number(value) + " " + unit;
}

const char* outcome_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::met: return "met";
    case Outcome::missed: return "MISSED";
    case Outcome::error: return "ERROR";
    case Outcome::median_pending: return "judged after the repetitions";
    case Outcome::no_target: break;
    }
    return "no target";
}

// Joins the verdicts with "; ". For example, a met judgement reads "forwarding adds 30 ns, target
// <= 50 ns: met".
std::string label_of(const std::vector<Verdict>& verdicts) {
    std::string label;
    for (const Verdict& v : verdicts) {
        if (!label.empty()) label += "; ";
        if (v.outcome == Outcome::no_target) {
            label += (v.figure.empty() ? "" : v.figure + "; ") + "no target: " + v.target;
            continue;
        }
        if (v.outcome == Outcome::median_pending) {
            label += "median target " + v.target;
            continue;
        }
        label += v.figure + ", target " + v.target + ": " + outcome_text(v.outcome);
    }
    return label;
}

// Keeps the latest verdict of each key (a benchmark function runs several times).
void keep(benchmark::State& state, Verdict verdict) {
    std::lock_guard lock(pending_mutex);
    // Matching by key means a later run of the same benchmark replaces its verdict instead of
    // adding a duplicate.
    auto same = std::find_if(pending.begin(), pending.end(), [&](const Verdict& v) { return v.key == verdict.key; });
    if (same != pending.end()) *same = std::move(verdict);
    else pending.push_back(std::move(verdict));
    // The label is rebuilt from all pending verdicts, so the newest label shows every kept one.
    state.SetLabel(label_of(pending));
}

double real_seconds(const benchmark::BenchmarkReporter::Run& run) {
    // GetAdjustedRealTime is in the run's time unit, so dividing by the unit's multiplier gives
    // seconds: 1500 in microseconds, with a multiplier of 1e6, gives 0.0015 s.
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// The console table as usual; each benchmark's verdicts once its runs are in.
class VerdictReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        if (runs.empty()) return;
        const Run* median = nullptr;
        const Run* failed = nullptr;
        bool aggregates = false;
        for (const Run& run : runs) {
            aggregates |= run.run_type == Run::RT_Aggregate;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") median = &run;
            if (run.error_occurred) failed = &run;
        }
        // The repetitions are reported first, their aggregates next.
        if (!failed && !aggregates && runs.front().repetitions > 1) return;

        std::vector<Verdict> verdicts;
        {
            std::lock_guard lock(pending_mutex);
            // Swapping leaves pending empty for the next benchmark.
            verdicts.swap(pending);
        }
        const std::string name = runs.front().run_name.str();
        if (failed) {
            // A failure yields a single error row, and that benchmark's pending verdicts are
            // dropped.
            rows.push_back({name, {"error", "-", failed->error_message, Outcome::error}});
            return;
        }
        // A benchmark that judged nothing still gets a row that shows its time.
        if (verdicts.empty()) verdicts.push_back({"time", "", "none declared", Outcome::no_target});
        const Run& shown = median ? *median : runs.front();
        const std::string time_name = median ? "median " : "time ";
        for (Verdict& v : verdicts) {
            if (v.outcome == Outcome::median_pending) {
                // A median of 0.0015 s with a target unit of ms gives 1.5; the verdict is met if
                // 1.5 <= target_time.
                const double time = real_seconds(shown) * benchmark::GetTimeUnitMultiplier(v.target_unit);
                v.figure = time_name + with_unit(time, benchmark::GetTimeUnitString(v.target_unit));
                v.outcome = time <= v.target_time ? Outcome::met : Outcome::missed;
            } else if (v.figure.empty()) {
                // Verdicts judged without a figure, such as no_target with an empty figure, show
                // the reported time.
                v.figure = time_name + with_unit(shown.GetAdjustedRealTime(), benchmark::GetTimeUnitString(shown.time_unit));
            }
            rows.push_back({name, v});
        }
    }
};

void print_rows() {
    if (rows.empty()) return;
    // The starting widths are the lengths of the header words, so the headers always fit.
    size_t width[3] = {9, 6, 6}; // "benchmark", "figure", "target"
    for (const Row& row : rows) {
        width[0] = std::max(width[0], row.benchmark.size());
        width[1] = std::max(width[1], row.verdict.figure.size());
        width[2] = std::max(width[2], row.verdict.target.size());
    }
    const auto line = [&](const std::string& a, const std::string& b, const std::string& c, const char* d) {
        std::printf("  %-*s  %-*s  %-*s  %s\n", int(width[0]), a.c_str(), int(width[1]), b.c_str(), int(width[2]),
                    c.c_str(), d);
    };
    std::printf("\nVerdicts\n");
    line("benchmark", "figure", "target", "verdict");
    for (const Row& row : rows) line(row.benchmark, row.verdict.figure, row.verdict.target, outcome_text(row.verdict.outcome));
}

// scripts/bench gathers the rows of every program into one summary.
void append_rows(const char* path, const std::string& program) {
    // Append mode lets the tab-separated rows of several programs build up in one file.
    FILE* file = std::fopen(path, "a");
    if (!file) {
        std::fprintf(stderr, "cannot append the verdicts to %s\n", path);
        return;
    }
    for (const Row& row : rows)
        std::fprintf(file, "%s\t%s\t%s\t%s\t%s\n", program.c_str(), row.benchmark.c_str(), row.verdict.figure.c_str(),
                     row.verdict.target.c_str(), outcome_text(row.verdict.outcome));
    std::fclose(file);
}

} // namespace

void judge(benchmark::State& state, const std::string& figure, double value, Goal goal, double target,
           const std::string& unit) {
    // With at_most, a value of 30 against a target of 50 in ns gives the figure "forwarding adds
    // 30 ns", the target "<= 50 ns" and the outcome met. The figure text also serves as the key.
    const bool met = goal == Goal::at_least ? value >= target : value <= target;
    keep(state, {figure, figure + " " + with_unit(value, unit),
                 (goal == Goal::at_least ? ">= " : "<= ") + with_unit(target, unit), met ? Outcome::met : Outcome::missed});
}

void judge(benchmark::State& state, const std::string& seen, const std::string& wanted, bool met) {
    // The wanted text is the key, so repeating the same condition replaces the earlier verdict.
    keep(state, {wanted, seen, wanted, met ? Outcome::met : Outcome::missed});
}

void judge_median_time(benchmark::State& state, double target, benchmark::TimeUnit unit) {
    // The time is not known until the report, so ReportRuns replaces the figure "median" and
    // settles the outcome.
    keep(state, {"median", "median", "<= " + with_unit(target, benchmark::GetTimeUnitString(unit)),
                 Outcome::median_pending, target, unit});
}

void no_target(benchmark::State& state, const std::string& why, const std::string& seen) {
    // The key "time" allows one no_target verdict per benchmark; a later one replaces it.
    keep(state, {"time", seen, why, Outcome::no_target});
}

} // namespace zk_bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    using Reporter = zk_bench::VerdictReporter;
    // Colour is used only when stdout is a terminal.
    Reporter reporter(isatty(STDOUT_FILENO) ? Reporter::OO_ColorTabular : Reporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    zk_bench::print_rows();
    // Keeps the text after the last '/'. Without a '/', rfind returns npos, and npos + 1 wraps to
    // 0, so the whole name is kept.
    const std::string program = std::string(argv[0]).substr(std::string(argv[0]).rfind('/') + 1);
    // An unset or empty ZK_BENCH_VERDICTS writes no file.
    if (const char* path = std::getenv("ZK_BENCH_VERDICTS"); path && *path) zk_bench::append_rows(path, program);
    // A missed target or an error in any row makes the program exit 1.
    const bool failed = std::any_of(zk_bench::rows.begin(), zk_bench::rows.end(), [](const zk_bench::Row& row) {
        return row.verdict.outcome == zk_bench::Outcome::missed || row.verdict.outcome == zk_bench::Outcome::error;
    });
    return failed ? 1 : 0;
}
