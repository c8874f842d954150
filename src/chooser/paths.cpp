/*
 * Turns URIs and typed text into local paths, and builds default names for new files. Expected
 * failures come back as a Refusal with a sentence for the user. The URI and folder functions use
 * GLib through the loaded table; if it is missing, a URI is refused, while the default folder
 * falls back to HOME. Typed text goes through trimming, home or base folder expansion, textual
 * normalisation, and then the checks for its purpose.
 */
#include "src/chooser/paths.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "src/chooser/gio_calls.h"

namespace chooser {

namespace {

namespace fs = std::filesystem;

// The error_code overload does not throw: a path that cannot be examined counts as no folder.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The home folder as GLib finds it (HOME, else the password entry); HOME
// alone if GLib cannot be loaded.
std::string home_folder() {
    if (const Gio* g = gio()) return g->g_get_home_dir();
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "/";
}

}  // namespace

base::Result<std::string, Refusal> path_from_uri(std::string_view uri) {
    const std::string text(uri);
    const Gio* const lib = gio();
    if (lib == nullptr) return Refusal{gio_failure()};
    gchar* host = nullptr;
    GError* error = nullptr;
    gchar* path = lib->g_filename_from_uri(text.c_str(), &host, &error);
    if (path == nullptr) {
        // GLib's message names the URI; a file chooser that answers with
        // anything else than file:// gave a place Nodeward cannot open.
        std::string reason = text.starts_with("file:")
                                 ? error->message
                                 : "Nodeward opens local files only, not " + text;
        lib->g_error_free(error);
        return Refusal{std::move(reason)};
    }
    // Copied first, since the text belongs to GLib's buffer, freed just below.
    std::string out(path);
    const bool remote = host != nullptr && std::string_view(host) != "localhost";
    lib->g_free(path);
    lib->g_free(host);
    if (remote) return Refusal{"Nodeward opens local files only, not " + text};
    return out;
}

std::string default_folder() {
    const Gio* const lib = gio();
    const gchar* documents =
        lib != nullptr ? lib->g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS) : nullptr;
    // user-dirs.dirs may name a folder the user has since removed: a default
    // that the entry would refuse at once helps nobody.
    if (documents != nullptr && is_folder(documents)) return documents;
    return home_folder();
}

std::string default_file_name(std::string_view stem, std::string_view extension,
                              std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    // The stamp is 17 characters for a four-digit year, such as 2026-12-16-153012, so it fits the
    // buffer with its NUL.
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string name(stem);
    name += '-';
    name.append(stamp, n);
    if (!extension.empty()) {
        name += '.';
        name += extension;
    }
    return name;
}

std::string default_path(std::string_view stem, std::string_view extension,
                         std::chrono::system_clock::time_point when) {
    return (fs::path(default_folder()) / default_file_name(stem, extension, when)).string();
}

base::Result<std::string, Refusal> check_typed_path(std::string_view typed, Purpose purpose,
                                                    std::string_view folder) {
    const std::string_view text = trimmed(typed);
    if (text.empty()) return Refusal{"Type the path of a file."};
    fs::path path;
    if (text == "~" || text.starts_with("~/")) {
        // For a bare "~" the offset is min(2, 1) = 1, which leaves an empty rest; for "~/a.txt" it
        // is 2, which leaves "a.txt".
        path = fs::path(home_folder()) / std::string(text.substr(std::min<size_t>(2, text.size())));
    } else {
        path = fs::path(folder) / std::string(text);  // an absolute `text` replaces `folder`
    }
    // Works on the text alone: "/a/b/../c" becomes "/a/c" without looking at the disk, so symbolic
    // links are not followed.
    path = path.lexically_normal();
    const std::string shown = path.string();
    if (purpose == Purpose::Folder) {
        if (is_folder(path)) return shown;
        return Refusal{"There is no folder " + shown + "."};
    }
    if (is_folder(path)) return Refusal{shown + " is a folder: add the file's name."};
    if (purpose == Purpose::Open) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return Refusal{"There is no file " + shown + "."};
        return shown;
    }
    // Reached only when no such folder exists: "/tmp/new/" ends in a slash and so has no file name
    // to save under.
    if (!path.has_filename()) return Refusal{shown + " is a folder: add the file's name."};
    const fs::path parent = path.parent_path();
    if (!is_folder(parent)) return Refusal{"The folder " + parent.string() + " does not exist."};
    return shown;
}

}  // namespace chooser
