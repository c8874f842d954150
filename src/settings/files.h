// Settings kept in files: reading a file the user chose (bounded, text only),
// what a settings file holds on its own, comparing it with the node and the
// edits and taking the chosen values into the edits, and writing files and
// backups so that a crash or a full disk never leaves half a file.
//
// Everything but the four functions that touch the disk is pure. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "src/records/config.h"
#include "src/settings/settings.h"
#include "src/settings/table.h"

namespace node_settings {

// What went wrong with a file, as one sentence for the window.
struct FileError {
    std::string sentence;
    bool operator==(const FileError&) const = default;
};

// ---- reading -----------------------------------------------------------------

// A settings text is a few hundred bytes; with comments a few kilobytes. A file
// far larger than that is something else (a log, a picture, a recording) and
// is refused before a byte of it is read, so that choosing the wrong file
// costs nothing.
inline constexpr size_t kMaxSettingsFileBytes = 64 * 1024;
// A "name = value" line is under 60 bytes; a comment may be longer. A longer
// line means the file is no settings text.
inline constexpr size_t kMaxSettingsLineBytes = 1024;

// Why `bytes` is not a text a settings file may hold, naming the line: a NUL
// byte, bytes that are not UTF-8, a line over kMaxSettingsLineBytes. Nothing
// when it is fine. Lines end at "\n".
std::optional<std::string> text_problem(std::string_view bytes);

// The text of the file at `path`, its UTF-8 byte order mark left out, or why
// it cannot be one: it is missing or unreadable ("cannot read <path>: <reason>"),
// a folder or a device, larger than kMaxSettingsFileBytes, or text_problem()
// refuses it.
// Where a settings text may come from: the window takes files only (a pipe
// could keep it waiting); the command-line tool takes pipes too.
enum class SettingsSource : uint8_t { Files, FilesAndPipes };
base::Result<std::string, FileError> read_settings_file(
    const std::string& path, SettingsSource from = SettingsSource::Files);
// The same from an open descriptor (standard input), named `label` in what
// it says: a file, a pipe or a terminal, never more than the bound; a device
// other than a terminal is refused.
base::Result<std::string, FileError> read_settings_input(int fd, const std::string& label);

// ---- what a file holds -------------------------------------------------------

// A setting the file names.
struct FileValue {
    Setting setting{};
    std::vector<int> lines;  // every line that names it: more than one is refused
    std::string text;        // the first of those lines, trimmed
    std::string word;        // what the file gives as its value ("156", "3x")
    // The value the file gives when the setting's member can hold it; nothing
    // when the word is no such value, or the name is given more than once.
    std::optional<uint32_t> value;
    bool offered = false;  // the setting's control takes the value
    std::string why;       // when not offered, or the name is given twice: why
    bool operator==(const FileValue&) const = default;
};

struct FileSettings {
    // Set when the text as a whole is refused (not a settings text, another
    // version, no kind); nothing else is then filled in.
    std::optional<std::string> refused;
    // The default record of the file's kind holding the values the file gives
    // and the controls take; every other setting keeps the default.
    Config config;
    std::vector<FileValue> values;  // each setting the file names, in text order
    std::vector<Setting> missing;   // the kind's settings the file does not name
    // Refused lines, in line order: values the controls do not take, lines that
    // are no "name = value", a second kind. A name's lines are here only when
    // it is given once.
    std::vector<Refusal> refusals;
    std::vector<Refusal> unknown;     // names no setting of the kind has
    std::vector<Refusal> duplicates;  // one for each name given more than once, every line named
};

FileSettings parse_settings_file(std::string_view text);

// Every refused line of a file, unknown names and names given twice with the
// rest, in line order, as refusal_lines() shows them.
std::vector<std::string> file_refusal_lines(const FileSettings& file, size_t shown = 5);

// ---- comparing with the node ------------------------------------------------

struct CompareRow {
    Setting setting{};
    uint32_t stored = 0;           // on the node
    std::optional<uint32_t> file;  // in the file; nothing when it gives no usable value
    std::string file_word;         // what the file gives, empty when it does not name the setting
    uint32_t edit = 0;             // in the edits when compared
    bool differs = false;          // the file has a value, and it is not the node's
    bool ticked = false;           // to be applied; first: differs and not refused
    std::optional<std::string> refused;  // why the file's value cannot be applied
    bool operator==(const CompareRow&) const = default;
};

struct Comparison {
    // Set when nothing can be compared (a file for the other kind of node, a
    // file that is no settings text, no node); the lists are then empty.
    std::optional<std::string> refused;
    std::vector<CompareRow> rows;     // every setting of the node, in the window's order
    std::vector<Refusal> unknown;     // names the node has no setting for
    std::vector<Refusal> duplicates;  // names given more than once
    std::vector<Refusal> others;      // lines that are no "name = value", a second kind
    std::vector<Setting> missing;     // not in the file: left as they are
    Config stored;                    // the node's settings compared with
};

// The file's values beside the node's and the edits'. A value outside its
// control's range or choices is refused, unless it is what the node stores for
// that setting (as for a paste).
Comparison compare_with_file(const FileSettings& file, const Config& stored, const Config& edit);
Comparison compare_with_file(const Config& stored, const Config& edit, std::string_view file_text);

// `edit` with the file's values of the ticked rows that are not refused;
// nothing else changes. Rows for another kind of node change nothing.
Config apply_selected(const std::vector<CompareRow>& rows, const Config& edit);
// The rows apply_selected() would take.
size_t selected_count(const std::vector<CompareRow>& rows);

// ---- writing -----------------------------------------------------------------

// Writes all of `text` to `fd` and flushes it to the disk; the sentence names
// `path`: "cannot write <path>: No space left on device".
std::optional<FileError> write_and_sync(int fd, std::string_view text, std::string_view path);

// Replaces the file at `path` with `text` whole: the text goes to a new file in
// the same folder, which is flushed and then renamed over `path`. A file that
// was there keeps its permissions; on any failure it is left as it was and
// the new file removed.
base::Result<std::monostate, FileError> write_settings_file(const std::string& path,
                                                            std::string_view text);

// "nodeward-gnss-settings-2026-12-16-183005-1.txt": the node's kind, the local
// date and time to the second, and `counter`.
std::string backup_file_name(const Config& config, std::chrono::system_clock::time_point when,
                             unsigned counter);

// Writes settings_text(stored) into `folder` under backup_file_name() with the
// first counter from 1 whose name is free; an existing file is never replaced.
// The path written, or why not.
base::Result<std::string, FileError> write_backup(const std::string& folder, const Config& stored,
                                                  std::chrono::system_clock::time_point now);

}  // namespace node_settings
