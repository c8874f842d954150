// The diagnostic lines: written whole, wherever they go, whichever thread
// prints them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "base/diagnostics.h"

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

}  // namespace
