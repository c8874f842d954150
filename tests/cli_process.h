// nodeward-cli as a child process of a test (or benchmark) that owns the
// mocked ports: started under the same umockdev-wrapper preload, the child's
// libudev and opens see the testbed's /sys and /dev.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cli_test {

struct CliResult {
    int exit_code = -1;  // when it exited
    int signal = 0;      // when a signal ended it
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The environment of the child: this one's, with what a sanitizer build of
// the program needs under umockdev-wrapper (its preload library comes before
// the sanitizer's runtime, and GLib's and umockdev's allocations live as long
// as the process, as tests/sanitizer_defaults.cpp says for the tests).
inline const std::string& child_environment_suppressions() {
    static const std::string path =
        "/tmp/nodeward-cli-test-" + std::to_string(::getpid()) + ".supp";
    return path;
}

inline std::vector<std::string> child_environment() {
    static const std::string suppressions = [] {
        const std::string& path = child_environment_suppressions();
        if (FILE* f = std::fopen(path.c_str(), "we")) {
            std::fputs("leak:libglib\nleak:libgio\nleak:libumockdev\nleak:g_malloc\nleak:g_type\n",
                       f);
            std::fclose(f);
        }
        std::atexit([] { std::remove(child_environment_suppressions().c_str()); });
        return path;
    }();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("ASAN_OPTIONS=") && !v.starts_with("LSAN_OPTIONS=")) env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? std::string(lsan) + ":" : "") +
                  "suppressions=" + suppressions);
    return env;
}

struct ChildOptions {
    std::string input{};  // written to its standard input, which is then closed
    // Runs in the child between fork and exec: async-signal-safe calls only.
    std::function<void()> before_exec{};
};

// A running nodeward-cli whose standard output and error the test reads as
// they come. Killed when destroyed if still running.
class CliChild {
  public:
    explicit CliChild(const std::vector<std::string>& args, const ChildOptions& o = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
            throw std::runtime_error("pipe2");
        std::vector<std::string> argv_s{NODEWARD_CLI_BIN};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_s = child_environment();
        std::vector<char*> envp;
        for (auto& e : env_s) envp.push_back(e.data());
        envp.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            // The test runner's own signal mask and dispositions are not the child's.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            if (o.before_exec) o.before_exec();
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
        if (!o.input.empty() &&
            ::write(in[1], o.input.data(), o.input.size()) != static_cast<ssize_t>(o.input.size()))
            throw std::runtime_error("writing the child's input");
        ::close(in[1]);
        reader_ = std::thread([this] { read_loop(); });
    }

    ~CliChild() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        reader_.join();  // the pipes end with the child
    }
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    // Waits until standard output holds `n` whole lines; false on time-out.
    bool wait_lines(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(std::count(out_.begin(), out_.end(), '\n')) >= n;
        });
    }
    // Waits until standard error holds `text` `n` times; false on time-out.
    bool wait_err(const std::string& text, size_t n = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [&] {
            size_t found = 0;
            for (size_t at = err_.find(text); at != std::string::npos;
                 at = err_.find(text, at + text.size()))
                ++found;
            return found >= n;
        });
    }
    std::string out() {
        std::lock_guard lock(mu_);
        return out_;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // Stops reading standard output and closes it, as `head` does once it has its lines.
    void close_output() {
        close_out_ = true;
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return out_fd_ < 0; });
    }

    // Waits for the child to end; kills it after `timeout`.
    CliResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        CliResult r;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                r.timed_out = true;
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ended_ = std::chrono::steady_clock::now();
        reaped_ = true;
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        std::unique_lock lock(mu_);
        // Whatever it wrote before it ended is in the pipes: read to the end.
        cv_.wait(lock, [&] { return out_fd_ < 0 && err_fd_ < 0; });
        r.out = out_;
        r.err = err_;
        return r;
    }
    std::chrono::steady_clock::duration lifetime() const { return ended_ - started_; }

  private:
    void read_loop() {
        char buf[4096];
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (close_out_ && out_fd_ >= 0) {
                    ::close(out_fd_);
                    out_fd_ = -1;
                    cv_.notify_all();
                }
                if (out_fd_ < 0 && err_fd_ < 0) return;
            }
            pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(p, 2, 20) < 0 && errno != EINTR) return;
            std::lock_guard lock(mu_);
            for (int i = 0; i < 2; ++i) {
                int& fd = i == 0 ? out_fd_ : err_fd_;
                if (fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
                } else {
                    ::close(fd);
                    fd = -1;
                }
            }
            cv_.notify_all();
        }
    }

    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_, ended_;
    std::atomic<bool> reaped_{false};
    std::atomic<bool> close_out_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::thread reader_;
};

// Runs nodeward-cli to its end.
inline CliResult run_cli(const std::vector<std::string>& args, const ChildOptions& o = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    CliChild child(args, o);
    return child.finish(timeout);
}

}  // namespace cli_test
