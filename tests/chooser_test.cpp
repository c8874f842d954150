// Choosing files: the portal client against the stand-in portal
// (portal_standin.py) on the private bus that chooser_bus.sh gives each case,
// buses that are missing or silent, and the paths the window suggests and
// accepts when no portal answers.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/chooser/paths.h"
#include "src/chooser/portal.h"

namespace {

using chooser::FileRequest;
using chooser::Outcome;
using Kind = chooser::Outcome::Kind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr guint32 kNeverAnswer = 99;  // portal_standin.py

// A temporary folder of its own for a test, removed with all its contents at the end. If it cannot
// be made, path_ stays empty and the destructor removes nothing. Copying is off because the first
// copy to go would delete the folder under the other.
class Scratch {
  public:
    Scratch() {
        char name[] = "/tmp/nodeward-chooser-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~Scratch() {
        // The overload with an error code does not throw for file system errors, which a
        // destructor must not let out.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One environment variable set (or unset) for the guard's life.
class EnvSetting {
  public:
    EnvSetting(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied at once, since the pointer from getenv may not outlive the
        // setenv below. The name itself is kept as a pointer and must outlive the guard; the tests
        // pass literals.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            // No value means the variable is absent, which is not the same as set to an empty
            // string.
            unsetenv(name);
        }
    }
    // Puts back the earlier value, or removes the variable if there was none. Several guards in
    // one scope are undone in reverse order.
    ~EnvSetting() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Tries `done` at once and then about every 10 ms. The time is looked at only after a failed try,
// so `done` runs at least once even with a limit of zero, and the wait can overrun the limit by
// one sleep and one try.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(10000)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// Polls as the window does, once a frame, until the answer is in.
Outcome wait_for_answer(FileRequest& request) {
    // If time runs out the outcome is still Pending, so the result of eventually() needs no look
    // here: the caller's check of the kind or path fails instead.
    Outcome out{Kind::Pending, {}, {}};
    eventually([&] {
        out = request.poll();
        return out.kind != Kind::Pending;
    });
    return out;
}

std::string printed(GVariant* v) {
    // A key missing from the options comes here as null and then shows up as a readable mismatch
    // instead of a crash.
    if (v == nullptr) return "(none)";
    // FALSE leaves out type annotations, so an unsigned zero prints as 0 and not as "uint32 0",
    // which the expected texts rely on.
    gchar* text = g_variant_print(v, FALSE);
    std::string out(text);
    g_free(text);
    return out;
}

// ---- the portal -------------------------------------------------------------

class PortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr) << "runs on the bus of tests/chooser_bus.sh";
        GError* error = nullptr;
        // Makes a new connection rather than sharing GLib's session bus singleton, so TearDown can
        // close it without touching anyone else's. The message bus flag makes GLib say Hello to
        // the daemon, which is needed before other calls are accepted.
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(bus_, nullptr) << error->message;
        GVariant* owner = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", kPortal), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        ASSERT_NE(owner, nullptr) << error->message;
        const gchar* name = nullptr;
        g_variant_get(owner, "(&s)", &name);
        // "&s" only lends a pointer into the reply, so the name is copied before the reply is
        // released.
        standin_ = name;
        g_variant_unref(owner);
        drop(standin("Reset"));
        drop(standin("ClearCalls"));
    }

    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, so there may be
        // no connection yet.
        if (bus_ == nullptr) return;
        // Undoes the test that takes the portal off the bus.
        drop(standin("SetPresent", g_variant_new("(b)", TRUE)));
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    // A call to the stand-in's mock interface, through its unique name: it
    // answers there even while it has let go of the portal's name.
    GVariant* standin(const char* method, GVariant* args = nullptr) {
        // The caller owns the reply and gives it to drop(); on failure it is null and the test is
        // already marked as failed. Arguments fresh from g_variant_new are floating, and the call
        // takes them over.
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, standin_.c_str(), kPortalPath, "org.freedesktop.DBus.Mock", method, args, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        // EXPECT and not ASSERT, because an ASSERT can only return from a function without a
        // result.
        EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return reply;
    }
    // Takes null as well, so the result of a failed standin() call can be passed straight in.
    static void drop(GVariant* v) {
        if (v != nullptr) g_variant_unref(v);
    }

    // `response` is the code the portal's Response signal carries: the cases below use 0 for a
    // finished dialog, 1 for a cancelled one and 2 for one that ended otherwise.
    void answer_with(guint32 response, const char* uri) {
        drop(standin("SetAnswer", g_variant_new("(us)", response, uri)));
    }

    // The arguments of the last OpenFile or SaveFile the stand-in took (freed
    // with the test).
    std::vector<GVariant*> last_call(const char* method) {
        // Stays empty while the method has not been called, which lets a test poll until the call
        // arrives.
        std::vector<GVariant*> args;
        GVariant* calls = standin("GetMethodCalls", g_variant_new("(s)", method));
        if (calls == nullptr) return args;
        // The reply wraps a list of calls, and the second member of a call is its list of
        // arguments, each boxed in a variant. With two calls on the list, n is 2 and index 1 is
        // the latest.
        GVariant* list = g_variant_get_child_value(calls, 0);
        const gsize n = g_variant_n_children(list);
        if (n > 0) {
            GVariant* call = g_variant_get_child_value(list, n - 1);
            GVariant* boxed = g_variant_get_child_value(call, 1);
            for (gsize i = 0; i < g_variant_n_children(boxed); ++i) {
                GVariant* v = g_variant_get_child_value(boxed, i);
                // Unboxing gives a new reference, so the argument outlives the box released on the
                // next line. Each get_child_value here likewise has its own unref.
                args.push_back(g_variant_get_variant(v));
                g_variant_unref(v);
            }
            g_variant_unref(boxed);
            g_variant_unref(call);
        }
        g_variant_unref(list);
        g_variant_unref(calls);
        // The fixture now owns these references; the returned vector only points to them and must
        // not be unreferenced by a test.
        held_.insert(held_.end(), args.begin(), args.end());
        return args;
    }

    std::vector<std::string> closed_requests() {
        std::vector<std::string> out;
        GVariant* reply = standin("Closed");
        if (reply == nullptr) return out;
        GVariantIter* it = nullptr;
        const gchar* path = nullptr;
        // "ao" allocates an iterator that has to be freed, while "&o" in the loop lends paths from
        // the reply. emplace_back copies each path before the reply goes.
        g_variant_get(reply, "(ao)", &it);
        while (g_variant_iter_next(it, "&o", &path)) out.emplace_back(path);
        g_variant_iter_free(it);
        g_variant_unref(reply);
        return out;
    }

    ~PortalTest() override {
        // Runs after TearDown, so the arguments from last_call stay valid for the whole test body.
        for (GVariant* v : held_) g_variant_unref(v);
    }

    GDBusConnection* bus_ = nullptr;
    std::string standin_;
    std::vector<GVariant*> held_;
    // Declared before request_ and so destroyed after it: the callback never outlives the request
    // while the counter it raises is already gone.
    std::atomic<int> wakes_{0};
    FileRequest request_{[this] { ++wakes_; }};
};

TEST_F(PortalTest, TheDialogsAnswerIsPolledOnceAndWakesTheWindow) {
    struct Case {
        const char* what;
        guint32 response;
        const char* uri;
        Kind kind;
        const char* path_or_reason;
    };
    // Response 0 alone does not make a file: the URI must also name a local one, or the outcome is
    // Unavailable with a reason. In the first URI %20 stands for a space and %C3%A9 for the two
    // UTF-8 bytes of é.
    const Case cases[] = {
        {"a local file", 0, "file:///tmp/nodeward%20runs/caf%C3%A9.pcap", Kind::Chosen,
         "/tmp/nodeward runs/café.pcap"},
        {"cancelled", 1, "", Kind::Cancelled, ""},
        {"a file on another machine", 0, "sftp://example.org/run.pcap", Kind::Unavailable,
         "local files only"},
        {"no file", 0, "", Kind::Unavailable, "gave no file"},
        {"ended otherwise", 2, "", Kind::Unavailable, "ended without a file"},
    };
    // One request object for all: each start follows the answer before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer_with(c.response, c.uri);
        // Taken before the start, so that a wake left from an earlier case cannot pass for this
        // one's.
        const int woken = wakes_;
        request_.start_open("Open recording", {});
        const Outcome got = wait_for_answer(request_);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == Kind::Chosen) {
            EXPECT_EQ(got.path, c.path_or_reason);
        } else if (c.kind == Kind::Unavailable) {
            EXPECT_THAT(got.reason, HasSubstr(c.path_or_reason));
        }
        // The poll may see the answer before the wake has been counted, hence the wait.
        EXPECT_TRUE(eventually([&] { return wakes_ > woken; }));
        // The answer was handed out by the poll that ended the wait, so the request is free for
        // the next start.
        EXPECT_EQ(request_.poll().kind, Kind::Idle);
    }
}

TEST_F(PortalTest, TheDialogGetsTheTitleNameFolderAndFilters) {
    request_.start_save("Record to", "nodeward-2026-12-16-153012.pcap", "/tmp/nodeward runs");
    EXPECT_EQ(wait_for_answer(request_).path, "/tmp/nodeward-standin.pcap");
    const auto save = last_call("SaveFile");
    // The title is argument 1 and the options dictionary is argument 2. The size is asserted first
    // because both are indexed below.
    ASSERT_EQ(save.size(), 3u);
    EXPECT_EQ(printed(save[1]), "'Record to'");
    GVariant* name = g_variant_lookup_value(save[2], "current_name", G_VARIANT_TYPE_STRING);
    EXPECT_EQ(printed(name), "'nodeward-2026-12-16-153012.pcap'");
    drop(name);
    // A path in bytes, NUL included, as the portal expects.
    GVariant* folder = g_variant_lookup_value(save[2], "current_folder", G_VARIANT_TYPE_BYTESTRING);
    ASSERT_NE(folder, nullptr);
    gsize n = 0;
    const char* bytes = static_cast<const char*>(g_variant_get_fixed_array(folder, &n, 1));
    // The folder has 18 characters, and the count of 19 takes in the literal's own terminating
    // NUL.
    EXPECT_EQ(std::string(bytes, n), std::string("/tmp/nodeward runs", 19));
    drop(folder);
    // Only the presence of a string is checked, since the token itself is up to the client.
    EXPECT_TRUE(g_variant_lookup(save[2], "handle_token", "&s", nullptr));

    request_.start_open("Open recording", {{"Recordings", {"*.pcap", "*.pcapng"}}, {"All", {"*"}}});
    EXPECT_EQ(wait_for_answer(request_).kind, Kind::Chosen);
    const auto open = last_call("OpenFile");
    ASSERT_EQ(open.size(), 3u);
    // A list of named filters, each with pairs of a kind and a pattern; kind 0 is a glob pattern,
    // as opposed to a MIME type.
    GVariant* filters = g_variant_lookup_value(open[2], "filters", G_VARIANT_TYPE("a(sa(us))"));
    EXPECT_EQ(printed(filters),
              "[('Recordings', [(0, '*.pcap'), (0, '*.pcapng')]), ('All', [(0, '*')])]");
    drop(filters);
    // The option must be missing when files are wanted; below, choosing a folder goes through the
    // same OpenFile method with `directory` set to true.
    EXPECT_FALSE(g_variant_lookup(open[2], "directory", "b", nullptr));

    request_.start_open_folder("Keep copies in");
    EXPECT_EQ(wait_for_answer(request_).kind, Kind::Chosen);
    const auto folder_call = last_call("OpenFile");
    ASSERT_EQ(folder_call.size(), 3u);
    gboolean directory = FALSE;
    EXPECT_TRUE(g_variant_lookup(folder_call[2], "directory", "b", &directory));
    EXPECT_TRUE(directory);
}

TEST_F(PortalTest, WithoutAPortalOnTheBusTheWindowFallsBack) {
    // The bus stays up and only the portal's name goes away, so this tests a desktop without a
    // portal and not one without a bus.
    drop(standin("SetPresent", g_variant_new("(b)", FALSE)));
    const auto start = Clock::now();
    request_.start_open("Open recording", {});
    const Outcome got = wait_for_answer(request_);
    EXPECT_EQ(got.kind, Kind::Unavailable);
    EXPECT_THAT(got.reason, HasSubstr("no desktop portal"));
    // A name without an owner must be reported as soon as the bus says so, without waiting out the
    // timeout meant for silent buses.
    EXPECT_LT(Clock::now() - start, chooser::kDetectTimeout);
}

// Where DBUS_SESSION_BUS_ADDRESS is not set, the bus is XDG_RUNTIME_DIR/bus.
TEST_F(PortalTest, TheBusIsFoundInTheRuntimeFolderToo) {
    // Copied into a string here, because the variable is unset further down.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address.starts_with("unix:path=")) << address;
    // "unix:path=" is 10 characters long, and a comma starts further keys. From
    // "unix:path=/tmp/bus,guid=ab" the comma at 18 leaves 8 characters, "/tmp/bus". Without a
    // comma the count is huge and substr stops at the end of the text.
    const std::string socket = address.substr(10, address.find(',') - 10);
    Scratch runtime;
    // Connecting to a socket follows symbolic links, so the real bus can be reached under the name
    // `bus` in the scratch folder.
    fs::create_symlink(socket, runtime.path() / "bus");
    // Both guards end with the test body, before TearDown; the fixture's own connection was opened
    // earlier and does not notice.
    const EnvSetting unset("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const EnvSetting folder("XDG_RUNTIME_DIR", runtime.path().string());
    request_.start_open("Open recording", {});
    EXPECT_EQ(wait_for_answer(request_).path, "/tmp/nodeward-standin.pcap");
}

TEST_F(PortalTest, LettingGoOfAnOpenDialogClosesItAtOnce) {
    answer_with(kNeverAnswer, "");
    // A request of its own instead of request_, so the test can destroy it while the dialog is
    // open.
    auto request = std::make_unique<FileRequest>([] {});
    request->start_save("Record to", "run.pcap", "");
    ASSERT_TRUE(eventually([&] { return !last_call("SaveFile").empty(); }));
    EXPECT_EQ(request->poll().kind, Kind::Pending);

    const auto start = Clock::now();
    request.reset();
    // The destructor must not wait for an answer that will never come.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    std::vector<std::string> closed;
    // The assignment inside the condition keeps the last list fetched, so the checks below look at
    // what ended the wait.
    EXPECT_TRUE(eventually([&] { return !(closed = closed_requests()).empty(); }));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_THAT(closed[0], ::testing::StartsWith("/org/freedesktop/portal/desktop/request/"));
}

// ---- no bus, or one that does not answer --------------------------------------

// A socket that takes connections and never says a word.
class SilentBus {
  public:
    // Listening without ever calling accept is enough: the kernel completes connections into the
    // backlog, so a client connects and then waits for a greeting that does not come.
    explicit SilentBus(const fs::path& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the buffer; as `addr` starts zeroed, the last byte
        // stays NUL.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // A constructor cannot use ASSERT, so the outcome is kept for the test to check through
        // bound().
        bound_ =
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentBus() { close(fd_); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

TEST(NoBus, AMissingOrSilentBusSendsTheWindowToThePathEntry) {
    Scratch scratch;
    const fs::path silent = scratch.path() / "silent";
    SilentBus bus(silent);
    ASSERT_TRUE(bus.bound());
    struct Case {
        const char* what;
        std::optional<std::string> address;
        const char* reason;
        bool takes_the_timeout;
    };
    // The last column tells a bus that fails at once from one that has to be given up on after
    // kDetectTimeout.
    const Case cases[] = {
        {"no session bus", std::nullopt, "no session bus", false},
        {"nothing listens", "unix:path=" + (scratch.path() / "nothing").string(),
         "cannot be reached", false},
        {"a bus that never answers", "unix:path=" + silent.string(), "did not answer within", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EnvSetting address("DBUS_SESSION_BUS_ADDRESS", c.address);
        // The scratch folder holds no socket named `bus`, so the fallback to the runtime folder
        // finds nothing and the machine's real session bus stays out of the test.
        const EnvSetting runtime("XDG_RUNTIME_DIR", scratch.path().string());
        FileRequest request([] {});
        const auto start = Clock::now();
        request.start_save("Record to", "run.pcap", "/tmp");
        // The window goes on drawing while the bus makes up its mind.
        EXPECT_LT(Clock::now() - start, chooser::kDetectTimeout / 4);
        const Outcome got = wait_for_answer(request);
        EXPECT_EQ(got.kind, Kind::Unavailable);
        EXPECT_THAT(got.reason, HasSubstr(c.reason));
        // Compares both ways: the silent bus must use the whole timeout, and the other two must
        // answer before it.
        EXPECT_EQ(Clock::now() - start >= chooser::kDetectTimeout, c.takes_the_timeout);
    }
}

TEST(NoBus, LettingGoWhileTheBusIsSilentReturnsAtOnce) {
    Scratch scratch;
    SilentBus bus(scratch.path() / "silent");
    ASSERT_TRUE(bus.bound());
    const EnvSetting address("DBUS_SESSION_BUS_ADDRESS",
                             "unix:path=" + (scratch.path() / "silent").string());
    auto request = std::make_unique<FileRequest>([] {});
    request->start_open("Open recording", {});
    // Gives the request time to connect and begin waiting for the silent bus. The check for
    // Pending below holds only while kDetectTimeout is longer than this sleep.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(request->poll().kind, Kind::Pending);
    const auto start = Clock::now();
    request.reset();
    // Destroying the request must break off the attempt to reach the bus instead of sitting it
    // out.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

// ---- paths --------------------------------------------------------------------

TEST(PathFromUri, LocalFilesOnly) {
    struct Case {
        const char* uri;
        const char* path;  // null: refused
    };
    // An empty host and "localhost" both mean this machine; another host, another scheme, a broken
    // escape, a bare path and empty text are refused.
    const Case cases[] = {
        {"file:///tmp/run.pcap", "/tmp/run.pcap"},
        {"file:///tmp/nodeward%20runs/caf%C3%A9.pcap", "/tmp/nodeward runs/café.pcap"},
        {"file://localhost/tmp/run.pcap", "/tmp/run.pcap"},
        {"file://example.org/tmp/run.pcap", nullptr},
        {"sftp://example.org/tmp/run.pcap", nullptr},
        {"file:///tmp/bad%zzescape", nullptr},
        {"/tmp/run.pcap", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto got = chooser::path_from_uri(c.uri);
        // Asserted, because the lines below read either the value or the error, depending on which
        // one is there.
        ASSERT_EQ(got.ok(), c.path != nullptr);
        if (got) {
            EXPECT_EQ(got.value(), c.path);
        } else {
            EXPECT_FALSE(got.error().reason.empty());
        }
    }
}

TEST(DefaultName, StemLocalDateAndTimeExtension) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = 15;
    local.tm_min = 30;
    local.tm_sec = 12;
    // Lets mktime work out whether summer time applies. The time is built as local time and the
    // name shows local time, so the expected text is the same in any time zone.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(chooser::default_file_name("nodeward", "pcap", when),
              "nodeward-2026-12-16-153012.pcap");
    // With no extension the dot is left out too.
    EXPECT_EQ(chooser::default_file_name("settings", "", when), "settings-2026-12-16-153012");
    EXPECT_EQ(chooser::default_path("nodeward", "csv", when),
              (fs::path(chooser::default_folder()) / "nodeward-2026-12-16-153012.csv").string());
}

// default_folder() in a fresh process with HOME and the desktop's folder list
// as each case sets them.
TEST(DefaultFolder, TheDesktopsDocumentsFolderElseHome) {
    struct Case {
        const char* what;
        const char* dirs_file;  // relative to HOME; null: none
        bool config_home_set;   // XDG_CONFIG_HOME names HOME/.config
        const char* documents;  // the line's value; "@" stands for the scratch folder
        const char* made;       // a folder made under the scratch folder, or null
        const char* expected;   // "@": the scratch folder, "~": HOME
    };
    // The four cases with a list cover a folder under HOME, one outside it, the default place of
    // the list, and a listed folder that does not exist, which must give HOME just as having no
    // list does.
    const Case cases[] = {
        {"under home", "cfg/user-dirs.dirs", true, "$HOME/Papers", "home/Papers", "~/Papers"},
        {"anywhere", "cfg/user-dirs.dirs", true, "@/elsewhere", "elsewhere", "@/elsewhere"},
        {"in ~/.config", ".config/user-dirs.dirs", false, "$HOME/Papers", "home/Papers",
         "~/Papers"},
        {"since removed", "cfg/user-dirs.dirs", true, "$HOME/Gone", nullptr, "~"},
        {"no list", nullptr, true, nullptr, nullptr, "~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path home = scratch.path() / "home";
        fs::create_directories(home);
        // "@/elsewhere" becomes the scratch folder followed by "/elsewhere", and "~" alone becomes
        // HOME. "$HOME/Papers" passes unchanged, so it is the probe's process that has to resolve
        // $HOME in the list.
        auto expand = [&](std::string s) {
            if (s.starts_with("@")) s = scratch.path().string() + s.substr(1);
            if (s.starts_with("~")) s = home.string() + s.substr(1);
            return s;
        };
        if (c.made != nullptr) fs::create_directories(scratch.path() / c.made);
        if (c.dirs_file != nullptr) {
            fs::create_directories((home / c.dirs_file).parent_path());
            std::ofstream(home / c.dirs_file)
                << "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                << "XDG_DOCUMENTS_DIR=\"" << expand(c.documents) << "\"\n";
        }
        // The probe gets these variables and nothing of the test's own environment, so the folders
        // of whoever runs the tests cannot leak in.
        std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
        // Points to HOME/cfg, where most cases put their list. When it is left unset, the list has
        // to be found in HOME/.config, the XDG default.
        if (c.config_home_set) env.push_back("XDG_CONFIG_HOME=" + (home / "cfg").string());
        std::vector<gchar*> envp;
        // The pointers lead into the strings of `env`, so `env` must not grow or change between
        // here and the spawn.
        for (std::string& e : env) envp.push_back(e.data());
        // GLib finds the end of both the environment and the arguments by a null pointer.
        envp.push_back(nullptr);
        gchar* argv[] = {const_cast<gchar*>(NODEWARD_FOLDER_PROBE), nullptr};
        gchar* out = nullptr;
        gint status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr,
                                 &out, nullptr, &status, &error))
            << error->message;
        EXPECT_EQ(status, 0);
        // The probe prints with puts, which adds the newline.
        EXPECT_EQ(std::string(out), expand(c.expected) + "\n");
        g_free(out);
    }
}

TEST(TypedPath, WhatTheEntryAccepts) {
    Scratch scratch;
    const std::string dir = scratch.path().string();
    fs::create_directories(scratch.path() / "runs");
    std::ofstream(scratch.path() / "runs" / "old.pcap") << "x";
    // A std::string must not be built from a null pointer, so a missing HOME becomes an empty
    // string.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    using chooser::Purpose;
    struct Case {
        std::string typed;
        Purpose purpose;
        std::string path;    // accepted as this
        std::string reason;  // or refused with this in the reason
    };
    // Relative paths start from the folder given to the check, so "new.pcap" becomes
    // runs/new.pcap, and "." and ".." are resolved. Saving over an existing file is accepted, but
    // the folder must exist. Opening needs an existing file, and choosing a folder needs an
    // existing folder. Blanks and line ends around the text are dropped.
    const Case cases[] = {
        {dir + "/runs/new.pcap", Purpose::Save, dir + "/runs/new.pcap", ""},
        {"  " + dir + "/runs/new.pcap \n", Purpose::Save, dir + "/runs/new.pcap", ""},
        {"new.pcap", Purpose::Save, dir + "/runs/new.pcap", ""},
        {"../runs/./new.pcap", Purpose::Save, dir + "/runs/new.pcap", ""},
        {"~/new.pcap", Purpose::Save, home + "/new.pcap", ""},
        {dir + "/runs/old.pcap", Purpose::Save, dir + "/runs/old.pcap", ""},
        {dir + "/gone/new.pcap", Purpose::Save, "", "The folder " + dir + "/gone does not exist"},
        {dir + "/runs", Purpose::Save, "", "is a folder"},
        {dir + "/runs/", Purpose::Save, "", "is a folder"},
        {"   ", Purpose::Save, "", "Type the path"},
        {dir + "/runs/old.pcap", Purpose::Open, dir + "/runs/old.pcap", ""},
        {dir + "/runs/none.pcap", Purpose::Open, "", "There is no file"},
        {dir + "/runs", Purpose::Open, "", "is a folder"},
        {dir + "/runs/", Purpose::Folder, dir + "/runs/", ""},
        {"~", Purpose::Folder, home + "/", ""},
        {dir + "/runs/old.pcap", Purpose::Folder, "", "There is no folder"},
        {dir + "/gone", Purpose::Folder, "", "There is no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = chooser::check_typed_path(c.typed, c.purpose, dir + "/runs");
        // An empty reason marks a case that must be accepted; a mismatch prints the path or the
        // refusal that came instead.
        ASSERT_EQ(got.ok(), c.reason.empty()) << (got ? got.value() : got.error().reason);
        if (got) {
            EXPECT_EQ(got.value(), c.path);
        } else {
            EXPECT_THAT(got.error().reason, HasSubstr(c.reason));
        }
    }
}

}  // namespace
