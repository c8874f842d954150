// The diagnostic lines: written whole, wherever they go, whichever thread
// prints them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/diagnostics.h"
#include "base/std_descriptors.h"

namespace {

TEST(Diagnostics, LinesFromTwoThreadsNeverMix) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    set_diagnostic_destination(fds[1]);
    // Short lines and lines longer than the stack buffer, from each thread.
    const std::string lines[] = {"Error saving config.", std::string(300, 'a'),
                                 "Error sending IMU Cal command.", std::string(1000, 'b')};
    constexpr int kEach = 3000;
    auto printer = [&](int first) {
        for (int i = 0; i < kEach; ++i) print_diagnostic(lines[(first + i % 2)]);
    };
    std::thread one(printer, 0), two(printer, 2);
    one.join();
    two.join();
    set_diagnostic_destination(STDOUT_FILENO);
    close(fds[1]);
    reader.join();
    close(fds[0]);

    std::map<std::string, int> counts;
    std::istringstream in(got);
    for (std::string line; std::getline(in, line);) ++counts[line];
    ASSERT_EQ(counts.size(), 4u);
    for (const auto& l : lines) EXPECT_EQ(counts[l], kEach / 2) << l.substr(0, 30);
    EXPECT_EQ(got.back(), '\n');
}

// The window's start, in a child started as a desktop launcher starts it:
// with SIGPIPE at its default, whatever the test runner set.
int exit_status_of(void (*child)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        child();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardOutput, AGoneReaderOrAClosedDescriptorCostsALineNeverTheProgram) {
    // Standard output is a pipe nobody reads any more.
    EXPECT_EQ(exit_status_of([] {
                  int fds[2];
                  if (pipe(fds) != 0) _exit(3);
                  dup2(fds[1], STDOUT_FILENO);
                  close(fds[0]);
                  close(fds[1]);
                  keep_output_harmless();
                  print_diagnostic("Error saving config.");
                  print_diagnostic("Error saving config.");
              }),
              0);
    // Descriptor 1 closed at start: the next file opened (a serial port,
    // say) does not take its number and receives none of the lines.
    char path[] = "/tmp/nodeward-stdout-XXXXXX";
    const int kept = mkstemp(path);
    ASSERT_GE(kept, 0);
    close(kept);
    static const char* port_path = path;
    EXPECT_EQ(exit_status_of([] {
                  close(STDOUT_FILENO);
                  keep_output_harmless();
                  const int port = open(port_path, O_WRONLY);
                  if (port == STDOUT_FILENO) _exit(4);
                  print_diagnostic("Error saving config.");
              }),
              0);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    unlink(path);
}

}  // namespace
