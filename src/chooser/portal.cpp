/*
 * Asks the desktop portal over D-Bus to show a file dialog and hands its answer to the window.
 * Each request runs as a Session on its own thread and GLib main context: find the bus, connect,
 * check that the portal has an owner, call it, then wait for the Response signal. An outcome goes
 * through post() into a slot under a mutex, which poll() empties. Session state belongs to the
 * session's thread; the window reaches it only through request_stop(), and must join the thread
 * before the session is destroyed.
 */
#include "src/chooser/portal.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "src/chooser/gio_calls.h"
#include "src/chooser/paths.h"

namespace chooser {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// After the window lets go of a request: how long the bus may take to carry
// the message that closes the dialog before the thread gives up on it. The
// window waits this long at most.
constexpr guint kStopGraceMs = 500;

// GIO's functions; loaded before any session starts.
const Gio& lib() { return *gio(); }

// The G_VARIANT_TYPE macro calls g_variant_type_checked_ by name, which would not link here, so
// type strings go through the table instead.
const GVariantType* variant_type(const char* type) { return lib().g_variant_type_checked_(type); }

// The source object of a call on the bus: the connection it was made on.
GDBusConnection* connection(GObject* bus) { return reinterpret_cast<GDBusConnection*>(bus); }

Outcome unavailable(std::string reason) {
    return Outcome{Outcome::Kind::Unavailable, {}, std::move(reason)};
}

// Takes over the error: its text is copied before the error is freed, so the caller must not touch
// it afterwards. Anything else needed from it, such as cancelled(), has to be read first.
std::string take_message(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) lib().g_error_free(error);
    return text;
}

bool cancelled(const GError* error) {
    return lib().g_error_matches(error, lib().g_io_error_quark(), G_IO_ERROR_CANCELLED);
}

// The session bus's address, without starting a bus: where none is set, GLib
// would launch one of its own through X11, which outlives the window and has
// no portal on it anyway.
std::string session_bus_address() {
    const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (set != nullptr && *set != '\0') return set;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // A leftover plain file or a missing path is no bus: only a socket is accepted, and an empty
    // address tells begin() to give up at once.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // Characters with a meaning in D-Bus addresses, such as a comma or a semicolon, must be
    // escaped or the path would be cut at them.
    gchar* escaped = lib().g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    lib().g_free(escaped);
    return address;
}

// Where the portal puts the request for `token`: known before the call, so
// that the answer cannot arrive before we listen for it.
std::string request_path(std::string_view unique_name, std::string_view token) {
    std::string path = "/org/freedesktop/portal/desktop/request/";
    // A unique name of ":1.42" with token "nodeward1" gives ".../request/1_42/nodeward1": the
    // colon is dropped and dots become underscores, since object paths allow neither.
    for (char c : unique_name.substr(unique_name.starts_with(':') ? 1 : 0)) {
        path += c == '.' ? '_' : c;
    }
    path += '/';
    path += token;
    return path;
}

// The counter is shared by all sessions in the process and atomic because each runs on its own
// thread. Tokens start at "nodeward1", and different tokens keep the request paths apart.
std::string next_token() {
    static std::atomic<unsigned> count{0};
    return "nodeward" + std::to_string(count.fetch_add(1) + 1);
}

// D-Bus strings must be valid UTF-8, while titles and file names may hold other bytes; GLib puts
// replacement characters in place of the bad ones.
std::string valid_utf8(const std::string& s) {
    gchar* valid = lib().g_utf8_make_valid(s.c_str(), static_cast<gssize>(s.size()));
    std::string out(valid);
    lib().g_free(valid);
    return out;
}

// What one dialog should offer. Empty filters, name and folder are left out of the call
// altogether, so the portal picks its own defaults. Choosing a folder is an OpenFile call with an
// extra option, not a method of its own.
struct Ask {
    bool save = false;
    bool folder_only = false;  // choose a folder, not a file
    std::string title;
    std::vector<Filter> filters;
    std::string suggested_name;
    std::string folder;
};

// The result is a floating variant: the caller does not unref it but passes it on to
// g_variant_new, which takes it over. The nested builders work the same way, each ended value
// being consumed by the builder around it.
GVariant* options_for(const Ask& ask, const std::string& token) {
    GVariantBuilder options;
    lib().g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    lib().g_variant_builder_add(&options, "{sv}", "handle_token",
                                lib().g_variant_new_string(token.c_str()));
    if (!ask.filters.empty()) {
        GVariantBuilder filters;
        lib().g_variant_builder_init(&filters, variant_type("a(sa(us))"));
        for (const Filter& f : ask.filters) {
            GVariantBuilder globs;
            lib().g_variant_builder_init(&globs, variant_type("a(us)"));
            for (const std::string& g : f.globs) {
                lib().g_variant_builder_add(&globs, "(us)", 0u, valid_utf8(g).c_str());
            }
            lib().g_variant_builder_add(&filters, "(s@a(us))", valid_utf8(f.name).c_str(),
                                        lib().g_variant_builder_end(&globs));
        }
        lib().g_variant_builder_add(&options, "{sv}", "filters",
                                    lib().g_variant_builder_end(&filters));
    }
    if (!ask.suggested_name.empty()) {
        lib().g_variant_builder_add(
            &options, "{sv}", "current_name",
            lib().g_variant_new_string(valid_utf8(ask.suggested_name).c_str()));
    }
    if (ask.folder_only) {
        lib().g_variant_builder_add(&options, "{sv}", "directory",
                                    lib().g_variant_new_boolean(TRUE));
    }
    if (!ask.folder.empty()) {
        // A path in bytes, with its terminating NUL: file names need not be UTF-8.
        lib().g_variant_builder_add(&options, "{sv}", "current_folder",
                                    lib().g_variant_new_bytestring(ask.folder.c_str()));
    }
    return lib().g_variant_builder_end(&options);
}

}  // namespace

// One request, from finding the bus to the dialog's answer, on its own thread
// and main context. Everything but request_stop() runs on that thread.
class FileRequest::Session {
  public:
    // Calls into GIO straight away, so gio() must already have succeeded; the start functions
    // check that before they make a session.
    Session(FileRequest& owner, Ask ask)
        : owner_(owner),
          ask_(std::move(ask)),
          context_(lib().g_main_context_new()),
          cancel_(lib().g_cancellable_new()) {}
    ~Session() {
        lib().g_object_unref(cancel_);
        lib().g_main_context_unref(context_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run() {
        // GIO delivers the callbacks of asynchronous calls to the context that is the thread's
        // default when the call is made. Without this push they would go to the global context,
        // which this loop does not run.
        lib().g_main_context_push_thread_default(context_);
        begin();
        // If begin() found no bus, nothing is outstanding and the session ends here. Otherwise the
        // loop would still run until the grace timer fired.
        check_done();
        while (!finished_) lib().g_main_context_iteration(context_, TRUE);
        // The subscription holds a raw pointer to this session, so it goes before the connection
        // is released and before the thread returns.
        if (subscription_ != 0) lib().g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        if (bus_ != nullptr) lib().g_object_unref(bus_);
        drop_timer(detect_timer_);
        drop_timer(grace_timer_);
        lib().g_main_context_pop_thread_default(context_);
    }

    // Any thread: ends the request, closing a dialog still open.
    void request_stop() {
        // Not g_main_context_invoke: it would run the call on this thread
        // whenever the session's thread sits between two iterations.
        GSource* idle = lib().g_idle_source_new();
        // High priority lets the stop run ahead of ordinary callbacks that are ready at the same
        // time.
        lib().g_source_set_priority(idle, G_PRIORITY_HIGH);
        lib().g_source_set_callback(idle, on_stop, this, nullptr);
        // Attaching wakes the context if it is blocked. The context then holds its own reference,
        // so ours can be dropped at once. If the loop has already ended, the source never runs and
        // goes away with the context.
        lib().g_source_attach(idle, context_);
        lib().g_source_unref(idle);
    }

  private:
    void begin() {
        const std::string address = session_bus_address();
        if (address.empty()) {
            finish(unavailable("there is no session bus"));
            return;
        }
        // One timer spans both connecting and the owner check. It is dropped once the portal is
        // found, because the dialog itself may stay open as long as the user likes.
        detect_timer_ = lib().g_timeout_source_new(static_cast<guint>(kDetectTimeout.count()));
        lib().g_source_set_callback(detect_timer_, on_detect_timeout, this, nullptr);
        lib().g_source_attach(detect_timer_, context_);
        ++outstanding_;
        lib().g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel_, on_connected, this);
    }

    // A connection that arrives after stopping began is still stored, so that run() releases it;
    // only the next step is skipped. An error caused by our own cancelling is not reported.
    static void on_connected(GObject*, GAsyncResult* result, gpointer self) {
        auto& s = *static_cast<Session*>(self);
        GError* error = nullptr;
        GDBusConnection* bus = lib().g_dbus_connection_new_for_address_finish(result, &error);
        --s.outstanding_;
        if (bus == nullptr) {
            const bool quiet = cancelled(error) || s.stopping_;
            const std::string why = take_message(error);
            if (!quiet) s.finish(unavailable("the session bus cannot be reached: " + why));
        } else {
            s.bus_ = bus;
            if (!s.stopping_) s.ask_for_owner();
        }
        s.check_done();
    }

    // Asks the bus whether the name has an owner rather than calling the portal, so the question
    // starts no service and gets an answer even where there is no portal.
    void ask_for_owner() {
        ++outstanding_;
        lib().g_dbus_connection_call(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", lib().g_variant_new("(s)", kPortalName), variant_type("(b)"),
            G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kDetectTimeout.count()), cancel_, on_owner,
            this);
    }

    static void on_owner(GObject* bus, GAsyncResult* result, gpointer self) {
        auto& s = *static_cast<Session*>(self);
        GError* error = nullptr;
        GVariant* reply = lib().g_dbus_connection_call_finish(connection(bus), result, &error);
        --s.outstanding_;
        if (reply == nullptr) {
            const bool quiet = cancelled(error) || s.stopping_;
            const std::string why = take_message(error);
            if (!quiet) s.finish(unavailable("the session bus did not answer: " + why));
        } else {
            gboolean owned = FALSE;
            lib().g_variant_get(reply, "(b)", &owned);
            lib().g_variant_unref(reply);
            if (s.stopping_) {
                // the window let go meanwhile
            } else if (!owned) {
                s.finish(unavailable("no desktop portal runs on the session bus"));
            } else {
                drop_timer(s.detect_timer_);
                s.ask_portal();
            }
        }
        s.check_done();
    }

    static gboolean on_detect_timeout(gpointer self) {
        auto& s = *static_cast<Session*>(self);
        if (!s.stopping_) {
            s.finish(unavailable("the session bus did not answer within " +
                                 std::to_string(kDetectTimeout.count()) + " ms"));
        }
        s.check_done();
        return G_SOURCE_REMOVE;
    }

    void ask_portal() {
        const std::string token = next_token();
        handle_ = request_path(lib().g_dbus_connection_get_unique_name(bus_), token);
        // Listening has to come before the call: the user's answer is a signal, and one sent
        // before the subscription exists would be lost.
        listen_at(handle_);
        ++outstanding_;
        // The reply to this call carries only the request's handle, not the user's choice, so the
        // call's default timeout (-1) puts no limit on how long the dialog stays open.
        lib().g_dbus_connection_call(
            bus_, kPortalName, kPortalPath, kFileChooser, ask_.save ? "SaveFile" : "OpenFile",
            lib().g_variant_new("(ss@a{sv})", "", valid_utf8(ask_.title).c_str(),
                                options_for(ask_, token)),
            variant_type("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_, on_asked, this);
    }

    // Keeps at most one subscription: listening at a new path first drops the old one.
    void listen_at(const std::string& path) {
        if (subscription_ != 0) lib().g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        subscription_ = lib().g_dbus_connection_signal_subscribe(
            bus_, kPortalName, kRequest, "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr);
    }

    // The handle in the reply is borrowed from it, so it is compared and copied before the reply
    // is released. Once stopping, the handle is left alone: if the response came first, the dialog
    // is already gone and must not be closed again.
    static void on_asked(GObject* bus, GAsyncResult* result, gpointer self) {
        auto& s = *static_cast<Session*>(self);
        GError* error = nullptr;
        GVariant* reply = lib().g_dbus_connection_call_finish(connection(bus), result, &error);
        --s.outstanding_;
        if (reply == nullptr) {
            const bool quiet = cancelled(error) || s.stopping_;
            const std::string why = take_message(error);
            if (!quiet) {
                s.handle_.clear();  // no dialog to close
                s.finish(unavailable("the desktop portal's file chooser failed: " + why));
            }
        } else {
            const gchar* handle = nullptr;
            lib().g_variant_get(reply, "(&o)", &handle);
            // Portals older than handle_token choose the path themselves.
            if (!s.stopping_ && s.handle_ != handle) {
                s.handle_ = handle;
                s.listen_at(s.handle_);
            }
            lib().g_variant_unref(reply);
        }
        s.check_done();
    }

    // Response 1 means the user cancelled, 0 means the results hold the choice, and any other
    // value ends as Unavailable. Only the first URI is used. A signal of another shape is ignored
    // and the request stays open.
    static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer self) {
        auto& s = *static_cast<Session*>(self);
        if (s.stopping_ || !lib().g_variant_is_of_type(parameters, variant_type("(ua{sv})")))
            return;
        // An empty handle keeps wind_down(), reached through finish(), from sending Close to a
        // request that no longer exists.
        s.handle_.clear();  // the dialog is closed
        guint32 response = 2;
        GVariant* results = nullptr;
        lib().g_variant_get(parameters, "(u@a{sv})", &response, &results);
        Outcome outcome;
        if (response == 1) {
            outcome.kind = Outcome::Kind::Cancelled;
        } else if (response != 0) {
            outcome = unavailable("the file chooser ended without a file");
        } else {
            const gchar** uris = nullptr;
            if (lib().g_variant_lookup(results, "uris", "^a&s", &uris) && uris[0] != nullptr) {
                auto path = path_from_uri(uris[0]);
                outcome = path ? Outcome{Outcome::Kind::Chosen, std::move(path.value()), {}}
                               : unavailable(std::move(path.error().reason));
            } else {
                outcome = unavailable("the file chooser gave no file");
            }
            // Only the array is ours; its strings belong to results, which is why path_from_uri()
            // runs before either is released. If the lookup failed, the pointer is still null and
            // g_free does nothing.
            lib().g_free(uris);
        }
        lib().g_variant_unref(results);
        s.finish(std::move(outcome));
        s.check_done();
    }

    static gboolean on_stop(gpointer self) {
        auto& s = *static_cast<Session*>(self);
        s.wind_down();
        s.check_done();
        return G_SOURCE_REMOVE;
    }

    // The outcome is posted before winding down, so the window need not wait for the bus to carry
    // a last message. A stop asked for by the window goes to wind_down() directly and posts
    // nothing.
    void finish(Outcome outcome) {
        owner_.post(std::move(outcome));
        wind_down();
    }

    // Cancels what is under way and closes a dialog still open; the thread
    // ends once every call has come back, or after kStopGraceMs.
    void wind_down() {
        // Several callbacks may lead here, for instance a stop just after an answer; the first one
        // does the work, so there is one Close and one grace timer.
        if (stopping_) return;
        stopping_ = true;
        lib().g_cancellable_cancel(cancel_);
        drop_timer(detect_timer_);
        if (bus_ != nullptr && !handle_.empty()) {
            // Sent without the cancellable, which has just been cancelled and would abort it. No
            // reply is awaited; the flush counts as outstanding instead, which keeps the loop
            // alive until the message has left.
            lib().g_dbus_connection_call(bus_, kPortalName, handle_.c_str(), kRequest, "Close",
                                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                         nullptr, nullptr);
            ++outstanding_;
            lib().g_dbus_connection_flush(bus_, nullptr, on_flushed, this);
        }
        grace_timer_ = lib().g_timeout_source_new(kStopGraceMs);
        lib().g_source_set_callback(grace_timer_, on_grace_over, this, nullptr);
        lib().g_source_attach(grace_timer_, context_);
    }

    static void on_flushed(GObject* bus, GAsyncResult* result, gpointer self) {
        auto& s = *static_cast<Session*>(self);
        lib().g_dbus_connection_flush_finish(connection(bus), result, nullptr);
        --s.outstanding_;
        s.check_done();
    }

    // Ends the loop even with calls still outstanding, so a bus that hangs cannot hold up the join
    // in FileRequest::stop().
    static gboolean on_grace_over(gpointer self) {
        static_cast<Session*>(self)->finished_ = true;
        return G_SOURCE_REMOVE;
    }

    // Must follow each change to outstanding_ or stopping_, as any callback can be the last. After
    // an answer with nothing else under way, the count is 0 and the loop ends without waiting for
    // the grace timer.
    void check_done() {
        if (stopping_ && outstanding_ == 0) finished_ = true;
    }

    // Destroying detaches the source from its context; the unref gives up our own reference. The
    // pointer is cleared, so dropping a timer twice, as wind_down() and then run() do, is
    // harmless.
    static void drop_timer(GSource*& timer) {
        if (timer == nullptr) return;
        lib().g_source_destroy(timer);
        lib().g_source_unref(timer);
        timer = nullptr;
    }

    FileRequest& owner_;
    const Ask ask_;
    GMainContext* context_;
    GCancellable* cancel_;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::string handle_;  // the open dialog's request object; empty when none
    GSource* detect_timer_ = nullptr;
    GSource* grace_timer_ = nullptr;
    int outstanding_ = 0;  // asynchronous calls whose callback has not run yet
    // Set once and never cleared: from then on, results are released but no longer acted on.
    bool stopping_ = false;
    bool finished_ = false;
};

FileRequest::FileRequest(std::function<void()> changed) : changed_(std::move(changed)) {}

FileRequest::~FileRequest() { stop(); }

void FileRequest::start_open(std::string title, std::vector<Filter> filters) {
    // Comes before the Session is made, because its constructor already calls through the table.
    if (!gio_loaded()) return;
    Ask ask;
    ask.title = std::move(title);
    ask.filters = std::move(filters);
    start(std::make_unique<Session>(*this, std::move(ask)));
}

void FileRequest::start_open_folder(std::string title) {
    if (!gio_loaded()) return;
    Ask ask;
    ask.folder_only = true;
    ask.title = std::move(title);
    start(std::make_unique<Session>(*this, std::move(ask)));
}

void FileRequest::start_save(std::string title, std::string suggested_name, std::string folder) {
    if (!gio_loaded()) return;
    Ask ask;
    ask.save = true;
    ask.title = std::move(title);
    ask.suggested_name = std::move(suggested_name);
    ask.folder = std::move(folder);
    start(std::make_unique<Session>(*this, std::move(ask)));
}

// Hands out a final outcome once and then puts back a default one; a pending outcome stays in
// place, so this can be called every frame.
Outcome FileRequest::poll() {
    std::lock_guard lock(mutex_);
    Outcome out = outcome_;
    if (out.kind != Outcome::Kind::Pending) outcome_ = Outcome{};
    return out;
}

void FileRequest::start(std::unique_ptr<Session> session) {
    // Joins the previous session's thread first, so that a late answer from it cannot land in the
    // new request's slot.
    stop();
    {
        std::lock_guard lock(mutex_);
        // Must be set before the thread starts: post() drops whatever arrives while the slot is
        // not Pending.
        outcome_ = Outcome{Outcome::Kind::Pending, {}, {}};
    }
    session_ = std::move(session);
    thread_ = std::thread([s = session_.get()] { s->run(); });
}

bool FileRequest::gio_loaded() {
    if (gio() != nullptr) return true;
    stop();
    {
        std::lock_guard lock(mutex_);
        outcome_ = unavailable(std::string("GIO cannot be loaded: ") + gio_failure());
    }
    // Runs on the caller's thread, inside the start call, whereas post() makes the same call from
    // the session's thread.
    if (changed_) changed_();
    return false;
}

// The order matters: the stop source and the thread both hold raw pointers to the session, so it
// is destroyed only after the join. An outcome already posted stays for poll().
void FileRequest::stop() {
    if (!session_) return;
    session_->request_stop();
    thread_.join();
    session_.reset();
}

void FileRequest::post(Outcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (outcome_.kind != Outcome::Kind::Pending) return;
        outcome_ = std::move(outcome);
    }
    // Called after the lock is released, so the callback may itself call poll() without blocking
    // on the mutex.
    if (changed_) changed_();
}

}  // namespace chooser
