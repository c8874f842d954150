// Settings kept in files: which bytes are a text, reading a file bounded, what
// a file holds on its own, the comparison with the node and applying ticked
// rows, capped lists of refusals, and writing files and backups whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/settings/files.h"
#include "src/settings/settings.h"
#include "tests/samples.h"

using namespace node_settings;

namespace {

namespace fs = std::filesystem;
using samples::sample_gnss;
using samples::sample_rx;

// Each test feeds bytes or files to the settings code and compares the whole result, the exact
// sentences included, with a value written out by hand. Expected records come from `edited`, which
// changes its own copy of a sample and returns it as a Config, so a later comparison also catches
// a field that changed when it should not. Tests that touch the disk run on FilesTest, whose
// `put`, `contents` and `names` work in one scratch folder; listing that folder afterwards shows
// whether a write left anything extra behind.
template <class Record, class F>
Config edited(Record c, F change) {
    change(c);
    return c;
}

// A folder of its own for each test, removed after it.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string, and `dir_` is taken from it only after the call.
        std::string templ = (fs::temp_directory_path() / "nodeward-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void put(const std::string& name, const std::string& bytes) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file, so the code under test can read all the bytes as soon as `put` returns.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Reads in binary, so line endings and odd bytes come back as stored. A file that cannot be
    // opened gives an empty string, the same as an empty file.
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
    // Hidden files are listed too and folders are not entered, so a leftover temporary file would
    // show whatever its name.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

// ---- text ---------------------------------------------------------------------

TEST(SettingsFileText, ProblemsNameTheirLine) {
    // Used as a line of exactly the limit, once ended by a newline and once by the end of the
    // text, and then with one more byte to cross the limit.
    const std::string long_line(kMaxSettingsLineBytes, 'x');
    // No `problem` means the bytes are accepted as text. The NUL case passes its length, 12,
    // because a string built from a plain literal would stop at the NUL. In the Latin-1 case "node
    // = caf" takes ten columns, which puts the bad byte at column 11.
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> problem;
    } cases[] = {
        {"a settings text", settings_text(sample_gnss()), std::nullopt},
        {"empty", "", std::nullopt},
        {"CRLF lines and a tab", "a = 1\r\n\tb = 2\r\n", std::nullopt},
        {"two, three and four byte sequences", "# caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n",
         std::nullopt},
        {"the longest line allowed", long_line + "\n" + long_line, std::nullopt},
        {"a line one byte longer", "a\n" + long_line + "x\n",
         "line 2 is longer than 1024 bytes: this is no settings text"},
        {"a NUL byte", std::string("a = 1\nb = \0\n", 12),
         "line 2 holds a NUL byte: this is no text file"},
        {"Latin-1", "ok\n\nnode = caf\xE9\n", "line 3 is not UTF-8 text (byte 0xE9 at column 11)"},
        {"a lone continuation byte", "\x80", "line 1 is not UTF-8 text (byte 0x80 at column 1)"},
        {"an overlong slash", "a\xC0\xAF", "line 1 is not UTF-8 text (byte 0xC0 at column 2)"},
        {"a surrogate", "\xED\xA0\x80", "line 1 is not UTF-8 text (byte 0xED at column 1)"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "line 1 is not UTF-8 text (byte 0xF4 at column 1)"},
        {"cut off at the end", "ok\n\xE2\x82", "line 2 is not UTF-8 text (byte 0xE2 at column 1)"},
        {"cut off by a newline", "\xE2\x82\nx", "line 1 is not UTF-8 text (byte 0xE2 at column 1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_problem(c.bytes), c.problem) << c.what;
}

// ---- reading ------------------------------------------------------------------

TEST_F(FilesTest, ReadsASettingsFileAndLeavesOutTheByteOrderMark) {
    const std::string text = settings_text(sample_rx());
    put("plain.txt", text);
    // The three bytes in front are the UTF-8 byte order mark. The value read back has to equal
    // `text` without them, or the first line would no longer match the expected heading.
    put("bom.txt", "\xEF\xBB\xBF" + text);
    for (const char* name : {"plain.txt", "bom.txt"}) {
        const auto read = read_settings_file(path(name));
        ASSERT_TRUE(read) << read.error().sentence;
        EXPECT_EQ(read.value(), text) << name;
    }
    // The largest file taken, and one byte more.
    const std::string line(99, 'x');
    // Lines of 100 bytes keep well under the line limit, so size alone decides the outcome.
    std::string full;
    while (full.size() + 100 <= kMaxSettingsFileBytes) full += line + "\n";
    // Fills up to the exact limit: of 65536 bytes, 655 lines take 65500 and 36 more are added
    // here. One byte beyond that is reported as 65 KiB, so the size in the sentence is rounded up
    // and never reads as the allowed 64 KiB.
    full.append(kMaxSettingsFileBytes - full.size(), 'y');
    put("full.txt", full);
    put("over.txt", full + "y");
    EXPECT_TRUE(read_settings_file(path("full.txt")));
    EXPECT_EQ(
        read_settings_file(path("over.txt")).error().sentence,
        path("over.txt") + " is 65 KiB, and a settings file is at most 64 KiB: this is not one");
}

// Covers refusals by size, by failed open, by type of file and by content. Each must give one
// complete sentence that starts with or contains the path, since that sentence is all the caller
// gets to show.
TEST_F(FilesTest, ReadRefusesWhatIsNoSettingsFileInOneSentence) {
    // A 100 MB file costs nothing: it is refused by its size, and holes are never read.
    {
        const int fd = ::open(path("big.bin").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Extending an empty file this way allocates no data blocks. 100,000,000 bytes divided by
        // 1,048,576 is 95.37, hence the 95.4 MiB in the expected sentence.
        ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);
        ::close(fd);
    }
    // Serves as a path component further down: looking for a name inside a regular file fails with
    // "Not a directory", a different error from a missing file.
    put("file", "x");
    // The length is given because of the embedded NUL: 20 bytes for the first line, 9 for "kind =
    // rx", then the NUL and the newline make 31.
    put("nul.txt", std::string("nodeward-settings 1\nkind = rx\0\n", 31));
    put("latin1.txt", "nodeward-settings 1\n# r\xE9glages\n");
    // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer
    // and hang the test, so the refusal has to come without such a wait.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");

    struct Case {
        std::string path;
        std::string sentence;
    } cases[] = {
        {path("big.bin"),
         path("big.bin") + " is 95.4 MiB, and a settings file is at most 64 KiB: this is not one"},
        {path("gone.txt"), "cannot read " + path("gone.txt") + ": No such file or directory"},
        {path("file/inside.txt"), "cannot read " + path("file/inside.txt") + ": Not a directory"},
        {path("folder"), path("folder") + " is a folder, not a settings file"},
        {path("pipe"), path("pipe") + " is a device, a pipe or a socket, not a settings file"},
        {"/dev/zero", "/dev/zero is a device, a pipe or a socket, not a settings file"},
        {path("nul.txt"), path("nul.txt") + ": line 2 holds a NUL byte: this is no text file"},
        {path("latin1.txt"),
         path("latin1.txt") + ": line 2 is not UTF-8 text (byte 0xE9 at column 4)"},
    };
    for (const Case& c : cases) {
        // No source is named here, so the default applies, under which a pipe is refused along
        // with devices and sockets.
        const auto read = read_settings_file(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().sentence, c.sentence);
    }
    // The command-line tool takes pipes, and reads no more of them than the bound.
    const auto device = read_settings_file("/dev/zero", SettingsSource::FilesAndPipes);
    // /dev/zero never ends, so reading it to the end would not return. With pipes allowed, the
    // sentence no longer lists a pipe among the things refused.
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().sentence, "/dev/zero is a device or a socket, not a settings file");
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    // This entry point takes a descriptor that is already open and a name to use in its sentences.
    // The test closes the descriptor itself afterwards.
    const auto input = read_settings_input(zero, "input");
    ::close(zero);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().sentence, "input is a device, not a settings file");
}

// ---- what a file holds --------------------------------------------------------

TEST(SettingsFile, HoldsItsOwnValuesWithoutANode) {
    // The numbers beside the lines are the ones expected in `lines` and in the refusals below.
    // Together the lines cover accepted values, a value out of range, a choice not offered, a
    // malformed number, a line without "=", names the node lacks and a name given three times.
    const std::string text =
        "nodeward-settings 1\n"          // 1
        "kind = gnss\n"                  // 2
        "node_id = 12\n"                 // 3
        "imu_ratio = 3\n"                // 4
        "mag_rate = 156\n"               // 5: out of range
        "imu_ratio = 4\n"                // 6: given again
        "colour = red\n"                 // 7: no such setting
        "can_bitrate = 8 M\n"            // 8: not offered
        "baro_rate = 3x\n"               // 9
        "fused_rate 50\n"                // 10
        "aux_channel_count = 4\n"        // 11: a receiver's
        "imu_ratio = 5\n"                // 12: a third time
        "custom_fused_format = true\n";  // 13
    const FileSettings f = parse_settings_file(text);
    // `refused` is about the text as a whole. Faulty single lines leave it unset and are reported
    // in the lists instead.
    ASSERT_FALSE(f.refused);
    // Only what the controls take; the rest keeps the default record's values.
    EXPECT_EQ(f.config, edited(ConfigGnss{}, [](auto& g) {
                  g.common.node_id = 12;
                  g.custom_fused_format = true;
              }));
    // Values stand in the order in which their names first appear in the file. A repeated name
    // gets one entry with all its lines, so imu_ratio sits second with 4, 6 and 12.
    std::vector<std::pair<Setting, std::vector<int>>> named;
    for (const FileValue& v : f.values) named.emplace_back(v.setting, v.lines);
    EXPECT_EQ(named, (std::vector<std::pair<Setting, std::vector<int>>>{
                         {Setting::NodeId, {3}},
                         {Setting::ImuRatio, {4, 6, 12}},
                         {Setting::MagRate, {5}},
                         {Setting::CanBitrate, {8}},
                         {Setting::BaroRate, {9}},
                         {Setting::CustomFusedFormat, {13}},
                     }));
    // A repeated name yields no value at all, neither the first nor the last. The words from the
    // file are joined as "3, 4, 5" so that they can still be shown.
    EXPECT_EQ(f.values[1], (FileValue{Setting::ImuRatio,
                                      {4, 6, 12},
                                      "imu_ratio = 3",
                                      "3, 4, 5",
                                      std::nullopt,
                                      false,
                                      "named on lines 4, 6 and 12: no value is taken"}));
    // A refused value is kept for a comparison with what a node stores.
    EXPECT_EQ(f.values[2].value, 156u);
    // The refusal for this line offers six choices, 250 k to 5 M. The value 6 is still recognised
    // and kept, although the control does not take it.
    EXPECT_EQ(f.values[3].value, 6u);  // 8 M
    // "3x" cannot be read as a number, so unlike 156 above there is nothing to keep for a
    // comparison.
    EXPECT_EQ(f.values[4].value, std::nullopt);
    EXPECT_EQ(f.missing,
              (std::vector<Setting>{Setting::DynamicId, Setting::CanFd, Setting::GnssRatio,
                                    Setting::FusedRate, Setting::AhrsRatio}));
    // Only lines about known settings or of a wrong form belong here. Unknown and repeated names
    // have lists of their own, so no line is reported twice.
    EXPECT_EQ(f.refusals,
              (std::vector<Refusal>{
                  {5, "mag_rate = 156", "out of range 0 to 155"},
                  {8, "can_bitrate = 8 M", "not one of: 250 k, 500 k, 1 M, 2 M, 4 M, 5 M"},
                  {9, "baro_rate = 3x", "not a whole number"},
                  {10, "fused_rate 50", "not a \"name = value\" line"},
              }));
    EXPECT_EQ(f.unknown,
              (std::vector<Refusal>{
                  {7, "colour = red", "no setting of that name on a GNSS node"},
                  {11, "aux_channel_count = 4", "no setting of that name on a GNSS node"},
              }));
    // One entry stands for the whole group: it sits at the first line and names the later ones.
    EXPECT_EQ(
        f.duplicates,
        (std::vector<Refusal>{{4, "imu_ratio = 3",
                               "named again on lines 6 and 12: no value of imu_ratio is taken"}}));
    EXPECT_EQ(file_refusal_lines(f, 3),
              (std::vector<std::string>{
                  "Line 4 refused (imu_ratio = 3): named again on lines 6 and 12: no value of "
                  "imu_ratio is taken",
                  "Line 5 refused (mag_rate = 156): out of range 0 to 155",
                  "Line 7 refused (colour = red): no setting of that name on a GNSS node",
                  "\u2026 and 4 more refused lines",
              }));
}

// Written text must read back to the same record with no complaint for both kinds of node, so a
// setting added to the writer but not to the reader fails here.
TEST(SettingsFile, ReadsWhatTheProgramWritesAndRefusesOtherTexts) {
    for (const Config& c : {Config{sample_gnss()}, Config{sample_rx()}}) {
        const FileSettings f = parse_settings_file(settings_text(c));
        EXPECT_FALSE(f.refused);
        EXPECT_EQ(f.config, c);
        // Equal records alone would not show that a setting is absent from the text if it happened
        // to hold its default, so the number of values is checked too.
        EXPECT_EQ(f.values.size(), settings_of(c).size());
        EXPECT_TRUE(f.missing.empty() && f.refusals.empty() && f.unknown.empty() &&
                    f.duplicates.empty());
    }
    struct Case {
        std::string text;
        std::string why;
    } cases[] = {
        {"", "not a settings text: its first line is not \"nodeward-settings 1\""},
        {"\xFF\xFE\x00\x00", "not a settings text: its first line is not \"nodeward-settings 1\""},
        {"nodeward-settings 2\nkind = rx\n",
         "\"nodeward-settings 2\" is not a version this program reads (\"nodeward-settings 1\")"},
        {"nodeward-settings 1\nnode_id = 3\n",
         "the text does not say which kind of node it is for (\"kind = gnss\" or \"kind = rx\")"},
        {"nodeward-settings 1\nkind = gps\n", "\"gps\" is not a kind of node (gnss or rx)"},
    };
    for (const Case& c : cases) {
        const FileSettings f = parse_settings_file(c.text);
        EXPECT_EQ(f.refused, c.why) << c.text;
        // A refused text leaves no partial result: no record and no values that a caller could use
        // by mistake.
        EXPECT_TRUE(is_none(f.config) && f.values.empty() && f.missing.empty());
    }
}

// ---- comparing ----------------------------------------------------------------

// The rules of a comparison, row by row, and that only ticked rows are applied.
TEST(SettingsFileCompare, RowsFollowTheRulesAndOnlyTickedRowsApply) {
    // The node holds a node id its control does not offer; the edits have moved
    // the mag rate.
    const Config stored = edited(sample_gnss(), [](auto& g) { g.common.node_id = 200; });
    // `edited` returns a Config, so the GNSS record is taken out of it before the lambda can reach
    // its fields. The edits therefore keep node id 200 and differ from the node in two rates.
    const Config edit = edited(std::get<ConfigGnss>(stored), [](auto& g) {
        g.mag_rate = 77;
        g.fused_rate = 111;
    });
    const std::string text =
        "nodeward-settings 1\n"          // 1
        "kind = gnss\n"                  // 2
        "node_id = 200\n"                // 3: outside the control, but what the node holds
        "can_bitrate = 8 M\n"            // 4: not offered, and not the node's
        "mag_rate = 156\n"               // 5: out of range
        "baro_rate = 10\n"               // 6: differs (node 20)
        "gnss_ratio = 2\n"               // 7: the node's own value
        "imu_ratio = 1\n"                // 8
        "fused_rate = 300\n"             // 9: differs (node 100)
        "imu_ratio = 2\n"                // 10: given again
        "colour = red\n"                 // 11
        "aux_channel_count = 4\n"        // 12
        "can_fd = maybe\n"               // 13
        "custom_fused_format = true\n";  // 14: differs
    Comparison c = compare_with_file(stored, edit, text);
    ASSERT_FALSE(c.refused) << *c.refused;

    // Rows follow the order of the settings, not of the file. `differs` compares the file with the
    // node, not with the edits, and a row starts ticked only if it differs and is not refused. Mag
    // rate 156 differs from the node's 50 but is out of range, so it stays unticked; node id 200
    // equals the stored one, so it is not refused even though the control does not offer it.
    struct Expect {
        Setting setting;
        std::optional<uint32_t> file;
        std::string word;
        bool differs;
        bool ticked;
        std::optional<std::string> refused;
    } expected[] = {
        // clang-format off
        {Setting::NodeId,            200u, "200",   false, false, std::nullopt},
        {Setting::DynamicId,         {},   "",      false, false, std::nullopt},  // not in the file
        {Setting::CanFd,             {},   "maybe", false, false, "not one of: true, false"},
        {Setting::CanBitrate,        6u,   "8 M",   true,  false,
         "not one of: 250 k, 500 k, 1 M, 2 M, 4 M, 5 M"},
        {Setting::GnssRatio,         2u,   "2",     false, false, std::nullopt},
        {Setting::FusedRate,         300u, "300",   true,  true,  std::nullopt},
        {Setting::ImuRatio,          {},   "1, 2",  false, false,
         "named on lines 8 and 10: no value is taken"},
        {Setting::AhrsRatio,         {},   "",      false, false, std::nullopt},  // not in the file
        {Setting::MagRate,           156u, "156",   true,  false, "out of range 0 to 155"},
        {Setting::BaroRate,          10u,  "10",    true,  true,  std::nullopt},
        {Setting::CustomFusedFormat, 1u,   "true",  true,  true,  std::nullopt},
        // clang-format on
    };
    // Stops the test on a wrong count, because the loop uses one index for both lists.
    ASSERT_EQ(c.rows.size(), std::size(expected));
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const CompareRow& r = c.rows[i];
        const Expect& e = expected[i];
        // Adds the setting's name to a failure inside the loop, which would otherwise show only
        // the values.
        SCOPED_TRACE(std::string(setting_key(e.setting)));
        EXPECT_EQ(r.setting, e.setting);
        EXPECT_EQ(r.stored, value_in(row(e.setting), stored));
        EXPECT_EQ(r.edit, value_in(row(e.setting), edit));
        EXPECT_EQ(r.file, e.file);
        EXPECT_EQ(r.file_word, e.word);
        EXPECT_EQ(r.differs, e.differs);
        EXPECT_EQ(r.ticked, e.ticked);
        EXPECT_EQ(r.refused, e.refused);
    }
    // CanFd and ImuRatio are not listed, although neither gave a usable value: missing means the
    // file never names the setting.
    EXPECT_EQ(c.missing, (std::vector<Setting>{Setting::DynamicId, Setting::AhrsRatio}));
    EXPECT_EQ(c.unknown,
              (std::vector<Refusal>{
                  {11, "colour = red", "no setting of that name on a GNSS node"},
                  {12, "aux_channel_count = 4", "no setting of that name on a GNSS node"},
              }));
    EXPECT_EQ(c.duplicates,
              (std::vector<Refusal>{
                  {8, "imu_ratio = 1", "named again on line 10: no value of imu_ratio is taken"}}));
    EXPECT_TRUE(c.others.empty());

    // As ticked: the differing rows the controls take, nothing else; the mag
    // rate and the settings not in the file keep their edits.
    EXPECT_EQ(selected_count(c.rows), 3u);
    // Fused rate goes from the edited 111 to 300 and baro rate from 20 to 10, while the edited mag
    // rate 77 stays, since its row is refused.
    EXPECT_EQ(apply_selected(c.rows, edit), edited(std::get<ConfigGnss>(edit), [](auto& g) {
                  g.fused_rate = 300;
                  g.baro_rate = 10;
                  g.custom_fused_format = true;
              }));

    // The user unticks the fused rate, ticks the node id (the node's own
    // value goes back into the edits) and ticks refused rows, which stay out.
    const auto at = [&](Setting s) -> CompareRow& {
        // Returns a reference into `c.rows`, so setting `ticked` through it changes what is
        // applied next. The setting must have a row, which the loop above has checked for all
        // those used here.
        return *std::find_if(c.rows.begin(), c.rows.end(),
                             [&](const CompareRow& r) { return r.setting == s; });
    };
    at(Setting::FusedRate).ticked = false;
    at(Setting::NodeId).ticked = true;
    at(Setting::MagRate).ticked = true;
    at(Setting::ImuRatio).ticked = true;
    // The file does not name this setting, so the tick has no value to bring into the edits.
    at(Setting::DynamicId).ticked = true;
    // Starts from node id 5 to make the effect of that row visible; with 200 already in the edits,
    // applying it would change nothing.
    const Config edit_other_id =
        edited(std::get<ConfigGnss>(edit), [](auto& g) { g.common.node_id = 5; });
    // The expected record is built from `edit`, so it has node id 200 again and keeps fused rate
    // 111, now that its row is unticked.
    EXPECT_EQ(apply_selected(c.rows, edit_other_id),
              edited(std::get<ConfigGnss>(edit), [](auto& g) {
                  g.baro_rate = 10;
                  g.custom_fused_format = true;
              }));
    // Rows of a GNSS node say nothing about a receiver's edits.
    EXPECT_EQ(apply_selected(c.rows, sample_rx()), Config{sample_rx()});
}

// A refused comparison has a reason and no rows, so there is nothing to tick or apply. The kind of
// node must match, and without a node there is nothing to compare with.
TEST(SettingsFileCompare, RefusesAFileItCannotCompare) {
    const std::string gnss_file = settings_text(sample_gnss());
    const std::string rx_file = settings_text(sample_rx());
    struct Case {
        const char* what;
        Config stored;
        std::string text;
        std::string why;
    } cases[] = {
        {"a receiver's file, a GNSS node", sample_gnss(), rx_file,
         "this file holds the settings of a receiver node, and the connected node is a GNSS node"},
        {"a GNSS node's file, a receiver", sample_rx(), gnss_file,
         "this file holds the settings of a GNSS node, and the connected node is a receiver node"},
        {"no node", Config{}, gnss_file, "no node is connected to compare the file with"},
        {"not a settings text", sample_gnss(), "hello\n",
         "not a settings text: its first line is not \"nodeward-settings 1\""},
    };
    for (const Case& c : cases) {
        // The same record serves as node and edits, because a refusal must not depend on the
        // edits.
        const Comparison r = compare_with_file(c.stored, c.stored, c.text);
        EXPECT_EQ(r.refused, c.why) << c.what;
        EXPECT_TRUE(r.rows.empty() && r.unknown.empty() && r.missing.empty()) << c.what;
    }
    // A file of the node's own settings: nothing differs, nothing is ticked.
    const Comparison same = compare_with_file(sample_rx(), sample_rx(), rx_file);
    ASSERT_FALSE(same.refused);
    EXPECT_EQ(same.rows.size(), settings_of(sample_rx()).size());
    EXPECT_TRUE(std::none_of(same.rows.begin(), same.rows.end(), [](const CompareRow& r) {
        return r.differs || r.ticked || r.refused;
    }));
}

// ---- many refusals ------------------------------------------------------------

TEST(SettingsFileRefusals, AFewLinesThenHowManyMore) {
    // Numbering starts at 3, the first line after the two head lines of a settings text.
    const auto refusals = [](size_t n) {
        std::vector<Refusal> out;
        for (size_t i = 0; i < n; ++i) out.push_back({static_cast<int>(i + 3), "x", "why"});
        return out;
    };
    EXPECT_TRUE(refusal_lines({}).empty());
    // The default cap is five. Five refusals fit without a closing line; a sixth adds one that
    // counts it, in the singular.
    EXPECT_EQ(refusal_lines(refusals(5)).size(), 5u);
    EXPECT_EQ(refusal_lines(refusals(6)).back(), "\u2026 and 1 more refused line");
    EXPECT_EQ(refusal_lines(refusals(7), 2),
              (std::vector<std::string>{"Line 3 refused (x): why", "Line 4 refused (x): why",
                                        "\u2026 and 5 more refused lines"}));

    // Four megabytes of garbage after a valid head: a handful of lines, each
    // line's text cut short, never inside a UTF-8 sequence.
    std::string garbage = "nodeward-settings 1\nkind = rx\n";
    // One hundred two-byte letters make each name 201 bytes long, so it has to be shortened, and
    // most cut positions risk splitting a letter.
    std::string accents;
    for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
    while (garbage.size() < 4 * 1024 * 1024) garbage += "x" + accents + " = 1\n";
    // Each garbage line is 206 bytes, so 4 MiB holds a little over 20,000 of them. All are counted
    // in the result, although only a few are shown.
    const PasteResult r = paste_settings(garbage, sample_rx(), sample_rx());
    const auto lines = paste_lines(r);
    // One leading line, five refusals and the closing count.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_GT(r.refusals.size(), 10000u);
    // The cut keeps "x" and 58 bytes, which are 29 whole letters. One byte more would be half a
    // letter.
    EXPECT_EQ(lines[1], "Line 3 refused (x" + accents.substr(0, 58) +
                            "\u2026): no setting of that name on a receiver node");
    EXPECT_EQ(lines.back(),
              "\u2026 and " + std::to_string(r.refusals.size() - 5) + " more refused lines");
    // The check for settings texts doubles here as a UTF-8 check: a split letter would be reported
    // as a problem.
    for (const std::string& l : lines) EXPECT_EQ(text_problem(l), std::nullopt) << l;
}

// ---- writing ------------------------------------------------------------------

TEST_F(FilesTest, WritesAWholeFileOverTheOldOne) {
    const std::string target = path("settings.txt");
    // The target does not exist yet, so this covers creating a file; the writes after it cover
    // replacing one.
    ASSERT_TRUE(write_settings_file(target, "first\n"));
    EXPECT_EQ(contents(target), "first\n");
    ::chmod(target.c_str(), 0640);
    const std::string text = settings_text(sample_gnss());
    const auto written = write_settings_file(target, text);
    ASSERT_TRUE(written) << written.error().sentence;
    EXPECT_EQ(contents(target), text);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns along with the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
    EXPECT_EQ(names(), std::vector<std::string>{"settings.txt"});  // no new file left behind

    // Through a link the file it names is replaced, and the link stays.
    fs::create_symlink(target, dir_ / "link.txt");
    ASSERT_TRUE(write_settings_file(path("link.txt"), "via the link\n"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(contents(target), "via the link\n");
}

TEST_F(FilesTest, WriteFailuresSayWhatFailedAndLeaveNothingBehind) {
    put("file", "untouched");
    fs::create_directory(dir_ / "folder");
    // PATH_MAX counts the terminating NUL, so a name of that many letters is too long even before
    // the folder is put in front.
    const std::string too_long = path(std::string(PATH_MAX, 'a'));
    struct Case {
        std::string path;
        std::string sentence;
    } cases[] = {
        {path("file/settings.txt"),
         "cannot write " + path("file/settings.txt") + ": Not a directory"},
        {path("none/settings.txt"),
         "cannot write " + path("none/settings.txt") + ": No such file or directory"},
        {too_long, "cannot write " + too_long + ": File name too long"},
        {path("folder"), "cannot write " + path("folder") + ": Is a directory"},
        {path("folder") + "/", "cannot write " + path("folder") + "/: Is a directory"},
    };
    for (const Case& c : cases) {
        const auto written = write_settings_file(c.path, "text\n");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().sentence, c.sentence);
    }
    // The folder holds just what the test made, so the failed writes left no temporary file,
    // neither here nor, as checked below, in the folder used as a target.
    EXPECT_EQ(names(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_EQ(contents(path("file")), "untouched");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST(SettingsFileWrite, AFullDiskIsNamed) {
    // Every write to this device fails as on a full disk, which gives the error without filling
    // one. The path passed below is only for the sentence; no such file is opened.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    const auto e = write_and_sync(fd, "nodeward-settings 1\n", "/media/stick/settings.txt");
    ::close(fd);
    // The result holds an error when the write failed, so true here means failure, the reverse of
    // write_settings_file.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sentence, "cannot write /media/stick/settings.txt: No space left on device");
}

// In a process of its own (a death test's): 0 when a write of `text` under a
// file size limit of 4 KiB fails for that reason.
int write_under_a_size_limit(const std::string& target, const std::string& text) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are 4 KiB. Going past it raises SIGXFSZ, which would end
    // the process; with the signal ignored, write fails with "File too large" instead.
    const rlimit limit{4096, 4096};
    // Exit code 2 means the limit could not be set and 1 means the write did not fail as expected,
    // so the two can be told apart in the test's output.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const auto written = write_settings_file(target, text);
    return !written && written.error().sentence == "cannot write " + target + ": File too large"
               ? 0
               : 1;
}

// A write that fails halfway (the file size limit, which binds every user)
// leaves the old file as it was and no new file beside it.
TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWhole) {
    const std::string target = path("settings.txt");
    put("settings.txt", "the old settings\n");
    // Sixteen times the limit, so the failure comes after part of the text could already have been
    // written.
    const std::string big(64 * 1024, 'x');
    // The child process takes the limit and the ignored signal with it when it ends, so other
    // tests are not affected. _Exit runs no destructors or exit handlers, and the scratch folder
    // stays for the parent to check.
    EXPECT_EXIT(std::_Exit(write_under_a_size_limit(target, big)), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(contents(target), "the old settings\n");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.txt"});
}

// 16 December 2026, 18:30:05 local time.
std::chrono::system_clock::time_point evening() {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 18;
    t.tm_min = 30;
    t.tm_sec = 5;
    // A negative value lets mktime work out whether summer time applies; a fixed guess could move
    // the result by an hour in some zones.
    t.tm_isdst = -1;
    // mktime reads the fields as local time, and backup names use local time too, so the expected
    // names hold in whatever zone the test runs.
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(SettingsFileBackup, NamesSayKindTimeAndCounter) {
    EXPECT_EQ(backup_file_name(sample_gnss(), evening(), 1),
              "nodeward-gnss-settings-2026-12-16-183005-1.txt");
    // 999 milliseconds past the second still gives 183005: the fraction is dropped, not rounded
    // up. The counter is written without padding.
    EXPECT_EQ(backup_file_name(sample_rx(), evening() + std::chrono::milliseconds(999), 12),
              "nodeward-rx-settings-2026-12-16-183005-12.txt");
}

TEST_F(FilesTest, BackupsTakeTheFirstFreeNameAndReplaceNothing) {
    const Config node = sample_gnss();
    // One fixed moment for all the backups makes their names collide, so only the counter can tell
    // them apart.
    const auto now = evening();
    // A file of someone else's where the third backup would go.
    put(backup_file_name(node, now, 3), "not mine");
    std::vector<std::string> written;
    // The first two rounds take counters 1 and 2. The third finds 1, 2 and 3 in use and goes on to
    // 4.
    for (int i = 0; i < 3; ++i) {
        const auto b = write_backup(dir_.string(), node, now);
        ASSERT_TRUE(b) << b.error().sentence;
        written.push_back(fs::path(b.value()).filename());
        EXPECT_EQ(contents(b.value()), settings_text(node));
    }
    EXPECT_EQ(written, (std::vector<std::string>{backup_file_name(node, now, 1),
                                                 backup_file_name(node, now, 2),
                                                 backup_file_name(node, now, 4)}));
    EXPECT_EQ(contents(path(backup_file_name(node, now, 3))), "not mine");
    // Three backups and the file that was there before.
    EXPECT_EQ(names().size(), 4u);  // no new file left behind

    // A regular file passed as the backup folder. The sentence names that folder and not the file
    // that would have been made in it.
    put("file", "");
    const auto under_a_file = write_backup(path("file"), node, now);
    ASSERT_FALSE(under_a_file);
    EXPECT_EQ(under_a_file.error().sentence,
              "cannot write a backup in " + path("file") + ": Not a directory");
    // An empty Config holds no node's record, so the call is refused even though the folder can be
    // written to.
    EXPECT_EQ(write_backup(dir_.string(), Config{}, now).error().sentence,
              "no node's settings to back up yet");
}

}  // namespace
