// nodeward-cli from exec to exit, with a simulated node already on a mocked
// port: `show` (find the node, read its settings) and `apply` (write a change
// and see the node report it). Each iteration is one run of the program,
// timed from just before its spawn to its exit; the process this runs in
// started under umockdev-wrapper once, which no iteration pays for.
//
//   umockdev-wrapper build/bench/bench_cli
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/samples.h"
#include "sim/testbed.h"
#include "src/settings/settings.h"

extern char** environ;

namespace {

// Runs the program with its output on /dev/null; its exit status.
int run(const std::vector<std::string>& args) {
    std::string program = NODEWARD_CLI_BIN;
    std::vector<std::string> words = args;
    std::vector<char*> argv{program.data()};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Bed {
    sim::Testbed bed;
    sim::Device node{sim::DeviceKind::GnssNode, bed.add_tty([] {
                         sim::TtySpec t;
                         t.serial = "CV";
                         t.model = "GNSS_Node";
                         return t;
                     }())};
    Bed() { node.set_config(samples::sample_gnss()); }
};

void timed(benchmark::State& state, const std::vector<std::vector<std::string>>& runs) {
    if (!sim::Testbed::active()) {
        state.SkipWithError("needs umockdev-wrapper");
        return;
    }
    Bed bed;
    size_t i = 0;
    for (auto _ : state) {
        const auto& args = runs[i++ % runs.size()];
        const auto start = std::chrono::steady_clock::now();
        const int status = run(args);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status != 0) {
            state.SkipWithError("nodeward-cli did not end with status 0");
            return;
        }
    }
}

void BM_Show(benchmark::State& state) { timed(state, {{"show"}}); }

void BM_ApplyAndVerify(benchmark::State& state) {
    // Each run changes a setting, so that every save is a real one.
    std::vector<std::vector<std::string>> runs;
    for (int rate : {11, 12}) {
        ConfigGnss c = samples::sample_gnss();
        c.mag_rate = static_cast<uint8_t>(rate);
        const std::string path = "/tmp/nodeward-bench-cli-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(rate) + ".txt";
        std::ofstream(path) << node_settings::settings_text(c);
        runs.push_back({"apply", path});
    }
    timed(state, runs);
    for (const auto& r : runs) std::remove(r[1].c_str());
}

}  // namespace

// One run per repetition, twenty of them: the median is the figure.
BENCHMARK(BM_Show)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyAndVerify)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
