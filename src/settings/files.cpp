// Contents: checking bytes for text; reading a file, bounded; a settings file
// on its own (through the same reader as a paste); the comparison with the node
// and the edits, and applying ticked rows; writing through a new file and a
// rename; backup names and backups that never replace a file.
#include "src/settings/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "src/settings/text_reader.h"

namespace node_settings {

namespace {

namespace fs = std::filesystem;

// The GNU strerror_r may return a fixed string and leave buf untouched, so its result is what gets
// copied, and the copy is made before buf goes out of scope.
std::string reason(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // the GNU form: returns the text
}

// Closes a descriptor when it goes out of scope.
class Fd {
  public:
    // Takes ownership of fd. A negative one is accepted and not closed, so the result of open()
    // can be handed in directly and tested through get() afterwards.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; the error of close(), or 0.
    int close() {
        // The member is set to -1 before the close, so the destructor cannot close the same number
        // again, which another open may hold by then. A second call finds -1 and returns 0.
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int fd_;
};

std::string size_text(uint64_t bytes) {
    // Below 1 MiB the size is rounded up to whole KiB, so 1 byte reads "1 KiB" and 1025 bytes read
    // "2 KiB".
    if (bytes < 1024 * 1024) return std::to_string((bytes + 1023) / 1024) + " KiB";
    // Tenths of a MiB, rounded to the nearest by adding half a MiB before the integer division:
    // 2000000 bytes give 20524288 / 1048576 = 19, shown as "1.9 MiB".
    const uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

FileError too_big(const std::string& path, uint64_t bytes) {
    return {path + " is " + size_text(bytes) + ", and a settings file is at most " +
            size_text(kMaxSettingsFileBytes) + ": this is not one"};
}

// The length of the UTF-8 sequence that starts `s`, or 0 when it is none
// (overlong forms, surrogates and code points past U+10FFFF are none).
size_t utf8_length(std::string_view s) {
    // Reads s[0] without a check, so s must not be empty. The bytes after the first are tested
    // against s.size() in cont, so a sequence cut off by the end of the text counts as none.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return i < s.size() && b(i) >= lo && b(i) <= hi;
    };
    const unsigned c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 fall through to 0, since they could only start an overlong form of an ASCII
    // character.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    // The second byte carries the narrower limits. After E0 it starts at A0, as E0 9F BF would be
    // U+07FF, which fits in two bytes; after ED it stops at 9F, as ED A0 80 would be the surrogate
    // U+D800. Both cases must come before the general E1 to EF test, which would let the
    // surrogates through.
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    // The same limits for four bytes: F0 8F BF BF would be U+FFFF, which fits in three, and F4 90
    // 80 80 would be U+110000, past the last code point.
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

std::string hex_byte(unsigned char c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // One digit for each half of the byte: E9 gives 14 and 9, so "0xE9".
    return std::string("0x") + kDigits[c >> 4] + kDigits[c & 15];
}

// "4 and 9", "4, 9 and 12".
std::string line_list(const std::vector<int>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The separator goes before an item, and the last item gets " and ", so two lines have no
        // comma and a single one stands alone.
        if (i > 0) out += i + 1 == lines.size() ? " and " : ", ";
        out += std::to_string(lines[i]);
    }
    return out;
}

// ---- writing ----------------------------------------------------------------

// A name no other writer picks: the process, a count and the time.
std::string temp_name() {
    // The count tells apart names made in one process, also by several threads at once, and the
    // process number those of different processes. write_temp still creates the file exclusively,
    // so a name left over from an earlier run is found out there.
    static std::atomic<unsigned> count{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return ".nodeward-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + "-" +
           std::to_string(static_cast<unsigned long long>(ticks) % 1000000007ULL) + ".tmp";
}

fs::path folder_of(const fs::path& path) {
    // A bare file name has an empty parent, which open() would not take as a folder, so
    // "settings.txt" gives ".".
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Flushes a folder's entries (a rename into it) to the disk; where a file
// system cannot, the rename still stands.
void sync_folder(const fs::path& folder) {
    // Called after the new name is in place. Failures here are not reported: the file's own bytes
    // were flushed before, and the caller's write has already taken effect.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// `text` in a new file in `folder`, flushed and closed, with the permissions
// of `like` when it names a file; its path, or the error (named after
// `shown`). The new file is gone again after a failure.
base::Result<std::string, FileError> write_temp(const fs::path& folder, std::string_view text,
                                                const std::string& like, const std::string& shown) {
    const auto cannot = [&](int err) {
        return FileError{"cannot write " + shown + ": " + reason(err)};
    };
    std::string path;
    int fd = -1;
    // O_EXCL makes open() fail when the name exists, so an existing file is not opened or cut
    // short. That error alone leads to another name; any other ends the attempt at once, and 100
    // taken names in a row are reported as EEXIST.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        path = (folder / temp_name()).string();
        // 0666 before the umask, as any new file of the user's.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return cannot(errno);
    }
    if (fd < 0) return cannot(EEXIST);
    Fd file(fd);
    // For failures while the file is still open. The error is built before this runs, so the close
    // and the unlink cannot change the errno it describes.
    const auto fail = [&](FileError e) {
        file.close();
        ::unlink(path.c_str());
        return e;
    };
    struct stat st {};
    // An empty `like` (a backup) or one that names no regular file leaves the permissions open()
    // gave. Otherwise fchmod sets them exactly, as the umask does not apply to it; the mask 07777
    // drops the file type bits from st_mode.
    if (!like.empty() && ::stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(cannot(errno));
    }
    if (auto e = write_and_sync(fd, text, shown)) return fail(std::move(*e));
    // Some file systems report a failed write only at close, so its result counts too: the caller
    // must not rename a file whose bytes may not have arrived.
    if (const int err = file.close()) {
        ::unlink(path.c_str());
        return cannot(err);
    }
    return path;
}

}  // namespace

// ---- reading ------------------------------------------------------------------

std::optional<std::string> text_problem(std::string_view bytes) {
    // Walks the text one UTF-8 sequence at a time and stops at the first problem. Lines count from
    // 1, and line_start is the offset of the current line's first byte. Empty text has no problem.
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The newline is taken before the length check, so a line of exactly kMaxSettingsLineBytes
        // bytes still passes.
        if (c == '\n') {
            ++line;
            line_start = ++i;
            continue;
        }
        if (i - line_start >= kMaxSettingsLineBytes) {
            return "line " + std::to_string(line) + " is longer than " +
                   std::to_string(kMaxSettingsLineBytes) + " bytes: this is no settings text";
        }
        // NUL is valid UTF-8 and utf8_length would return 1 for it, so it needs a test of its own.
        if (c == 0) {
            return "line " + std::to_string(line) + " holds a NUL byte: this is no text file";
        }
        const size_t n = utf8_length(bytes.substr(i));
        if (n == 0) {
            // The column counts bytes, not characters: after a two-byte character at the start of
            // a line, a bad byte right behind it is at column 3.
            return "line " + std::to_string(line) + " is not UTF-8 text (byte " + hex_byte(c) +
                   " at column " + std::to_string(i - line_start + 1) + ")";
        }
        i += n;
    }
    return std::nullopt;
}

namespace {

// At most one byte more than the bound from `fd`, then the text checks: a
// file that grew since it was looked at, one whose size the system does not
// know (under /proc), a pipe or a terminal are all read no further than that.
base::Result<std::string, FileError> read_bounded(int fd, const std::string& label) {
    // The extra byte tells a file of exactly the bound, which is taken, from a longer one, without
    // reading the rest of it.
    std::string text(kMaxSettingsFileBytes + 1, '\0');
    size_t n = 0;
    while (n < text.size()) {
        // One read may return less than was asked for, as pipes and terminals often do, so the
        // loop goes on until the end of input (0) or a full buffer.
        const ssize_t got = ::read(fd, text.data() + n, text.size() - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FileError{"cannot read " + label + ": " + reason(errno)};
        if (got == 0) break;
        n += static_cast<size_t>(got);
    }
    if (n > kMaxSettingsFileBytes) {
        return FileError{label + " holds more than " + size_text(kMaxSettingsFileBytes) +
                         ", and a settings file is at most that: this is not one"};
    }
    text.resize(n);
    if (const auto problem = text_problem(text)) return FileError{label + ": " + *problem};
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

}  // namespace

base::Result<std::string, FileError> read_settings_file(const std::string& path,
                                                        SettingsSource from) {
    const auto cannot = [&](int err) {
        return FileError{"cannot read " + path + ": " + reason(err)};
    };
    // Without blocking: a pipe's open would wait for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return cannot(errno);
    struct stat st {};
    // The open descriptor is examined, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return cannot(errno);
    if (S_ISDIR(st.st_mode)) return FileError{path + " is a folder, not a settings file"};
    const bool pipe_taken = from == SettingsSource::FilesAndPipes && S_ISFIFO(st.st_mode);
    if (!S_ISREG(st.st_mode) && !pipe_taken) {
        return FileError{from == SettingsSource::FilesAndPipes
                             ? path + " is a device or a socket, not a settings file"
                             : path + " is a device, a pipe or a socket, not a settings file"};
    }
    // Refuses a large file before reading any of it and can name its size. The limit in
    // read_bounded is still needed, for a file that grows after this and for pipes, which have no
    // size to go by.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
        return too_big(path, static_cast<uint64_t>(st.st_size));
    }
    // A pipe is read as it comes (`apply <(...)`).
    if (pipe_taken) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return read_bounded(fd.get(), path);
}

base::Result<std::string, FileError> read_settings_input(int fd, const std::string& label) {
    // The descriptor stays the caller's and is not closed here. Pipes and sockets are taken as
    // well, unlike in read_settings_file, with read_bounded setting the limit.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileError{"cannot read " + label + ": " + reason(errno)};
    if (S_ISDIR(st.st_mode)) return FileError{label + " is a folder, not a settings file"};
    // A person typing the text is fine; /dev/zero is not.
    if (S_ISCHR(st.st_mode) && !::isatty(fd)) {
        return FileError{label + " is a device, not a settings file"};
    }
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes) {
        return too_big(label, static_cast<uint64_t>(st.st_size));
    }
    return read_bounded(fd, label);
}

// ---- what a file holds --------------------------------------------------------

FileSettings parse_settings_file(std::string_view file_text) {
    // Works in three passes: sort the lines into refusals and groups by setting, read a value from
    // each group of one line, then list the settings the file did not name. A text refused as a
    // whole returns with its reason and nothing else filled in.
    FileSettings out;
    const text::Text read = text::read_text(file_text);
    if (read.refused) {
        out.refused = *read.refused;
        return out;
    }
    // Starts from the reader's blank configuration and is given just the offered values, so a
    // refused or repeated setting keeps what the blank one holds.
    out.config = read.blank;

    // The lines of each setting, in the order the file first names them.
    std::vector<std::vector<const text::Line*>> named;
    for (const text::Line& l : read.lines) {
        const Refusal refusal{l.number, std::string(l.text), l.why};
        switch (l.what) {
            case text::Line::What::Unknown: out.unknown.push_back(refusal); continue;
            case text::Line::What::NotNameValue:
            case text::Line::What::KindAgain: out.refusals.push_back(refusal); continue;
            case text::Line::What::Value: break;
        }
        // A group is created with its first line, so ls[0] exists. The groups point into
        // read.lines, which must not change until the values are made.
        const auto same = std::find_if(named.begin(), named.end(),
                                       [&](const auto& ls) { return ls[0]->setting == l.setting; });
        if (same != named.end()) {
            same->push_back(&l);
        } else {
            named.push_back({&l});
        }
    }

    for (const auto& lines : named) {
        const text::Line& first = *lines[0];
        const Row& r = row(first.setting);
        FileValue v;
        v.setting = first.setting;
        v.text = first.text;
        for (const text::Line* l : lines) {
            v.lines.push_back(l->number);
            if (!v.word.empty()) v.word += ", ";
            v.word += l->word;
        }
        if (lines.size() > 1) {
            v.why = "named on lines " + line_list(v.lines) + ": no value is taken";
            std::vector<int> rest(v.lines.begin() + 1, v.lines.end());
            out.duplicates.push_back(
                {first.number, v.text,
                 "named again on line" + std::string(rest.size() > 1 ? "s " : " ") +
                     line_list(rest) + ": no value of " + std::string(r.key) + " is taken"});
        } else {
            text::Value read_value = text::read_value(r, first.word);
            v.value = read_value.value;
            v.offered = read_value.offered;
            v.why = std::move(read_value.why);
            if (v.offered) {
                // The dereference relies on read_value setting a value whenever it says offered.
                set_in(r, out.config, *v.value);
            } else {
                out.refusals.push_back({first.number, v.text, v.why});
            }
        }
        out.values.push_back(std::move(v));
    }
    // The first pass added lines that are no values and the second added refused values after
    // them, so the list is not in file order until it is sorted.
    std::stable_sort(out.refusals.begin(), out.refusals.end(),
                     [](const Refusal& a, const Refusal& b) { return a.line < b.line; });

    for (const Setting s : settings_of(out.config)) {
        // Searches the values, which also hold refused and repeated settings: a setting the file
        // names badly is not reported as missing.
        const bool named_here = std::any_of(out.values.begin(), out.values.end(),
                                            [&](const FileValue& v) { return v.setting == s; });
        if (!named_here) out.missing.push_back(s);
    }
    return out;
}

std::vector<std::string> file_refusal_lines(const FileSettings& file, size_t shown) {
    // Works on a copy, so the three lists in `file` stay apart. Entries with the same line keep
    // the order refusals, unknown, duplicates.
    std::vector<Refusal> all = file.refusals;
    all.insert(all.end(), file.unknown.begin(), file.unknown.end());
    all.insert(all.end(), file.duplicates.begin(), file.duplicates.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
    return refusal_lines(all, shown);
}

// ---- comparing ----------------------------------------------------------------

Comparison compare_with_file(const FileSettings& file, const Config& stored, const Config& edit) {
    Comparison out;
    // Set before any refusal, so a refused comparison still says which configuration it was made
    // against.
    out.stored = stored;
    if (is_none(stored)) {
        out.refused = "no node is connected to compare the file with";
        return out;
    }
    // Must come before the kinds are compared: a file refused as a whole has no configuration
    // filled in, and would be reported as the wrong kind of node instead of with its own reason.
    if (file.refused) {
        out.refused = *file.refused;
        return out;
    }
    const std::string_view file_kind = text::kind_word(file.config);
    const std::string_view node_kind = text::kind_word(stored);
    if (file_kind != node_kind) {
        out.refused = "this file holds the settings of " + std::string(text::kind_name(file_kind)) +
                      ", and the connected node is " + std::string(text::kind_name(node_kind));
        return out;
    }
    // The loop below looks up each of the stored configuration's settings in the edit and
    // dereferences the result, which needs both to be of one kind.
    if (!same_kind(edit, stored)) {
        out.refused = "the edits are for another kind of node than the one connected";
        return out;
    }

    // One row for each setting of the node, in the order of settings_of, whether or not the file
    // names it. A row without a file value neither differs nor is ticked.
    for (const Setting s : settings_of(stored)) {
        const Row& r = row(s);
        CompareRow c;
        c.setting = s;
        c.stored = *value_in(r, stored);
        c.edit = *value_in(r, edit);
        const auto v = std::find_if(file.values.begin(), file.values.end(),
                                    [&](const FileValue& fv) { return fv.setting == s; });
        if (v != file.values.end()) {
            c.file_word = v->word;
            if (v->lines.size() > 1) {
                c.refused = v->why;
            } else {
                c.file = v->value;
                // Asked again here because takes() is also given the stored value, which the parse
                // did not have. A refused value stays in c.file, so the row can still show that it
                // differs.
                if (!text::takes({v->value, v->offered, {}}, c.stored)) c.refused = v->why;
            }
        }
        // Compared with the node, not with the edit: with 10 stored, 10 in the file and 12 in the
        // edit, the row does not differ and starts unticked.
        c.differs = c.file && *c.file != c.stored;
        c.ticked = c.differs && !c.refused;
        out.rows.push_back(std::move(c));
    }

    out.unknown = file.unknown;
    out.duplicates = file.duplicates;
    out.missing = file.missing;
    // The refused lines that are no setting's value; those show on their rows.
    for (const Refusal& r : file.refusals) {
        const bool a_value =
            std::any_of(file.values.begin(), file.values.end(), [&](const auto& v) {
                return std::find(v.lines.begin(), v.lines.end(), r.line) != v.lines.end();
            });
        if (!a_value) out.others.push_back(r);
    }
    return out;
}

Comparison compare_with_file(const Config& stored, const Config& edit, std::string_view file_text) {
    return compare_with_file(parse_settings_file(file_text), stored, edit);
}

namespace {

// One test for both the count and the applying, so they agree on a row. The tick alone is not
// enough, as it can be set on a row that is refused or has no file value.
bool applies(const CompareRow& r) { return r.ticked && !r.refused && r.file; }

}  // namespace

size_t selected_count(const std::vector<CompareRow>& rows) {
    return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), applies));
}

Config apply_selected(const std::vector<CompareRow>& rows, const Config& edit) {
    // All rows are checked before any is applied, unticked ones too: a single setting foreign to
    // the edit, as after a change to another kind of node, returns the edit unchanged instead of
    // half applied.
    const auto own = settings_of(edit);
    for (const CompareRow& r : rows) {
        if (std::find(own.begin(), own.end(), r.setting) == own.end()) return edit;
    }
    // Builds on the edit, so changes to settings that are not applied survive: an edit of A=3 and
    // B=7 with A=5 ticked gives A=5 and B=7.
    Config out = edit;
    for (const CompareRow& r : rows) {
        if (applies(r)) set_in(row(r.setting), out, *r.file);
    }
    return out;
}

// ---- writing --------------------------------------------------------------------

std::optional<FileError> write_and_sync(int fd, std::string_view text, std::string_view path) {
    const auto cannot = [&](int err) {
        return FileError{"cannot write " + std::string(path) + ": " + reason(err)};
    };
    // write() may take part of the text: if it takes 4096 of 5000 bytes, the next round offers the
    // remaining 904. A return of 0 is made an error, since retrying it could loop forever. The
    // descriptor stays open for the caller.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cannot(errno);
        if (n == 0) return cannot(EIO);
        text.remove_prefix(static_cast<size_t>(n));
    }
    // EINVAL: a descriptor that cannot be flushed (a pipe); nothing is lost.
    if (::fsync(fd) != 0 && errno != EINVAL) return cannot(errno);
    return std::nullopt;
}

base::Result<std::monostate, FileError> write_settings_file(const std::string& path,
                                                            std::string_view text) {
    const auto cannot = [&](int err) {
        return FileError{"cannot write " + path + ": " + reason(err)};
    };
    fs::path target(path);
    // A path such as "folder/" names no file to replace and gets the error for a directory.
    if (path.empty() || !target.has_filename()) return cannot(EISDIR);
    // A link stays a link: the file it names is the one replaced.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    // The new file is made in the target's own folder, after a link is resolved, because rename()
    // cannot move a file across file systems. It takes the target's permissions, while errors name
    // the path as the caller gave it.
    const auto temp = write_temp(folder_of(target), text, target.string(), path);
    if (!temp) return temp.error();
    // The rename swaps the whole file at once, so a reader finds the old text or the new, not a
    // part. Up to here a failure leaves the old file as it was.
    if (::rename(temp.value().c_str(), target.c_str()) != 0) {
        // Kept before the unlink, which may overwrite errno.
        const int err = errno;
        ::unlink(temp.value().c_str());
        return cannot(err);
    }
    sync_folder(folder_of(target));
    return std::monostate{};
}

std::string backup_file_name(const Config& config, std::chrono::system_clock::time_point when,
                             unsigned counter) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Local time to the second; the counter at the end of the name tells apart backups made within
    // the same second.
    localtime_r(&t, &local);
    char stamp[64];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    const std::string_view kind = text::kind_word(config);
    std::string name = "nodeward-";
    // With no kind word, its hyphen is left out too, so the name has no doubled one.
    if (!kind.empty()) name += std::string(kind) + "-";
    name += "settings-";
    name.append(stamp, n);
    return name + "-" + std::to_string(counter) + ".txt";
}

base::Result<std::string, FileError> write_backup(const std::string& folder, const Config& stored,
                                                  std::chrono::system_clock::time_point now) {
    if (is_none(stored)) return FileError{"no node's settings to back up yet"};
    const std::string shown = "a backup in " + folder;
    // The text is written and flushed once, under a temporary name, and the loop below just looks
    // for a free final name. The empty `like` gives the backup a new file's permissions.
    const auto temp = write_temp(fs::path(folder), settings_text(stored), {}, shown);
    if (!temp) return temp.error();
    const auto fail = [&](FileError e) {
        ::unlink(temp.value().c_str());
        return e;
    };
    // More than this many backups of one second means something else is wrong.
    constexpr unsigned kMaxCounter = 1000;
    // The names are tried in order, so with 1 and 2 taken the backup gets 3. Each way out of the
    // loop either gives the temporary file its final name or removes it.
    for (unsigned counter = 1; counter <= kMaxCounter; ++counter) {
        const std::string target =
            (fs::path(folder) / backup_file_name(stored, now, counter)).string();
        // Never over an existing file: a rename that refuses to replace, or
        // where the file system has none, a second link.
        if (::renameat2(AT_FDCWD, temp.value().c_str(), AT_FDCWD, target.c_str(),
                        RENAME_NOREPLACE) == 0) {
            sync_folder(folder);
            return target;
        }
        if (errno == EEXIST) continue;
        // These errors mean that the system or the file system lacks a rename that refuses to
        // replace, so the link is tried next. Any other is a real failure and ends the search.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            return fail({"cannot write " + target + ": " + reason(errno)});
        }
        // link() also fails with EEXIST when the name is taken, so it keeps the same promise. On
        // success the file has two names until the unlink removes the temporary one.
        if (::link(temp.value().c_str(), target.c_str()) == 0) {
            ::unlink(temp.value().c_str());
            sync_folder(folder);
            return target;
        }
        if (errno == EEXIST) continue;
        return fail({"cannot write " + target + ": " + reason(errno)});
    }
    return fail({"cannot write " + shown + ": " + std::to_string(kMaxCounter) +
                 " backups of this second are there already"});
}

}  // namespace node_settings
