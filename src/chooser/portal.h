// The desktop's own file chooser, through the XDG desktop portal on the
// session bus (GNOME, KDE and others run one), asked without ever making the
// window wait: a dialog can stay open for minutes, and a bus can hang.
//
// A FileRequest talks to the bus on a thread of its own, with a GLib main
// context of its own. The window starts a request when the user asks for a
// file and polls it every frame; `changed` wakes the window when the answer
// is in, so a window that draws on demand sees it at once.
//
// Whether a portal answers is known only once a request has been started: a
// missing session bus, a bus that does not answer within kDetectTimeout, no
// portal on the bus, or a portal that fails, all end in Unavailable, and the
// window then asks for a path in a plain entry instead.
//
// GIO itself is loaded by the first request (gio_calls.h), not at start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chooser {

// How long the session bus has to connect us and say whether a portal runs.
inline constexpr std::chrono::milliseconds kDetectTimeout{2000};

// A choice the dialog offers among the files it shows, e.g.
// {"Recordings", {"*.pcap"}}.
struct Filter {
    std::string name;
    std::vector<std::string> globs;
};

struct Outcome {
    enum class Kind {
        Idle,         // nothing asked, or the last answer has been taken
        Pending,      // the bus or the user has not answered yet
        Chosen,       // `path` is the local file the user chose
        Cancelled,    // the user closed the dialog without a file
        Unavailable,  // no file chooser could be asked, or it gave nothing usable: `reason`
    };
    Kind kind = Kind::Idle;
    std::string path;
    std::string reason;
};

class FileRequest {
  public:
    // `changed` is called from the request's thread when an answer is in; it
    // must stay callable until the destructor returns.
    explicit FileRequest(std::function<void()> changed);
    // Closes a dialog still open. Returns within a fraction of a second even
    // when the bus does not answer.
    ~FileRequest();
    FileRequest(const FileRequest&) = delete;
    FileRequest& operator=(const FileRequest&) = delete;

    // Each start closes the request before it, answered or not. Both return at
    // once; main thread, like poll().
    void start_open(std::string title, std::vector<Filter> filters);
    // A folder, not a file (portals from version 3 on; older ones show files).
    void start_open_folder(std::string title);
    // `folder` is where the dialog starts (empty: the dialog's own choice).
    void start_save(std::string title, std::string suggested_name, std::string folder);

    // Pending until the answer is in; then the answer, once; then Idle.
    Outcome poll();

  private:
    class Session;
    void start(std::unique_ptr<Session> session);
    // Loads GIO on the first request; if it cannot be loaded, ends the
    // request before this one and answers Unavailable.
    bool gio_loaded();
    void stop();
    // From the session's thread: the answer, posted once.
    void post(Outcome outcome);

    std::function<void()> changed_;
    std::mutex mutex_;
    Outcome outcome_;  // guarded by mutex_
    std::unique_ptr<Session> session_;
    std::thread thread_;
};

}  // namespace chooser
