// Recording the link's wire: what the link decoded comes back out of the file
// as CSV rows, a file cut at any byte reads up to its last whole record, a
// disk that fails ends the recording and not the link, a full ring drops and
// counts, and the reader takes any bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "maths/angles.h"
#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/recording/answers.h"
#include "src/recording/csv_export.h"
#include "src/recording/csv_job.h"
#include "src/recording/reader.h"
#include "src/recording/recorder.h"
#include "tests/samples.h"
#include "tests/traffic.h"

using namespace std::chrono_literals;
using recording::CsvTable;
using recording::Reader;
using recording::Record;
using recording::RecordType;
using usb_messages::MsgType;

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// 2024-05-01T12:00:00.123456789Z
constexpr int64_t kUtcStart = 1714564800LL * kSecond + 123456789;

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string file_text(const std::string& path) {
    const auto b = file_bytes(path);
    return {b.begin(), b.end()};
}

// A record as the reader gave it: its time and its bytes as the format has them.
struct Flat {
    RecordType type;
    int64_t time_ns;
    std::vector<uint8_t> bytes;
    bool operator==(const Flat&) const = default;
};

Flat flat(const Record& r) {
    std::array<uint8_t, recording::kMaxRecordSize> out{};
    const size_t n = recording::encode(r, out);
    return {r.type, r.time_ns, {out.begin(), out.begin() + static_cast<ptrdiff_t>(n)}};
}

std::vector<Flat> all_records(Reader& reader) {
    std::vector<Flat> out;
    Record r;
    while (reader.next(r)) out.push_back(flat(r));
    return out;
}

// A pcap file written by hand, for bytes the recorder never writes.
class Pcap {
  public:
    explicit Pcap(uint32_t link_type = recording::kLinkType) {
        u32(0xa1b23c4d);  // nanosecond timestamps
        u16(2), u16(4), u32(0), u32(0), u32(recording::kMaxRecordSize), u32(link_type);
    }
    Pcap& raw(int64_t utc_ns, std::span<const uint8_t> payload,
              std::optional<uint32_t> caplen = std::nullopt) {
        u32(static_cast<uint32_t>(utc_ns / kSecond)), u32(static_cast<uint32_t>(utc_ns % kSecond));
        u32(caplen.value_or(static_cast<uint32_t>(payload.size())));
        u32(static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    Pcap& record(int64_t utc_ns, const Record& r) {
        std::array<uint8_t, recording::kMaxRecordSize> out{};
        return raw(utc_ns, std::span(out).first(recording::encode(r, out)));
    }
    Pcap& session(uint16_t version = recording::kFormatVersion) {
        Record s;
        s.format_version = version;
        s.start_utc_ns = kUtcStart;
        s.program_version = "test";
        return record(kUtcStart, s);
    }
    Pcap& tick_failed(int64_t time_ns) {
        Record r;
        r.type = RecordType::TickFailed;
        return record(kUtcStart + time_ns, r);
    }
    std::vector<uint8_t> bytes;

  private:
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) {
        bytes.insert(bytes.end(),
                     {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
};

// ---- CSV ---------------------------------------------------------------------

using Rows = std::vector<std::vector<std::string>>;

// Plain RFC 4180 lines as the export writes them (no field of ours needs quotes).
Rows parse_csv(const std::string& text) {
    Rows rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = text.find("\r\n", at);
        EXPECT_NE(eol, std::string::npos) << "a line without CR LF";
        if (eol == std::string::npos) break;
        std::vector<std::string> fields;
        size_t start = at;
        for (;;) {
            const size_t comma = text.find(',', start);
            if (comma == std::string::npos || comma > eol) {
                fields.push_back(text.substr(start, eol - start));
                break;
            }
            fields.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
        rows.push_back(std::move(fields));
        at = eol + 2;
    }
    return rows;
}

// Exact decimal seconds back to nanoseconds.
int64_t parse_seconds(const std::string& s) {
    const size_t dot = s.find('.');
    int64_t ns = std::stoll(s.substr(0, dot)) * kSecond;
    if (dot != std::string::npos) {
        std::string digits = s.substr(dot + 1);
        digits.resize(9, '0');
        ns += std::stoll(digits);
    }
    return ns;
}

// An expected cell: a text, or a number that the field must read back to exactly.
using Cell = std::variant<std::string, long long, float, double>;

void expect_cells(const std::vector<std::string>& fields, const std::vector<Cell>& cells) {
    ASSERT_EQ(fields.size(), cells.size() + 2);
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string& f = fields[i + 2];
        std::visit(Overloaded{
                       [&](const std::string& s) { EXPECT_EQ(f, s) << i; },
                       [&](long long v) { EXPECT_EQ(std::stoll(f), v) << i; },
                       [&](float v) { EXPECT_EQ(std::strtof(f.c_str(), nullptr), v) << i; },
                       [&](double v) { EXPECT_EQ(std::strtod(f.c_str(), nullptr), v) << i; },
                   },
                   cells[i]);
    }
}

std::string flag(bool v) { return v ? "true" : "false"; }
Cell num(long long v) { return v; }

std::string status_word(SensorStatus s) {
    switch (s) {
        case SensorStatus::Pass: return "Pass";
        case SensorStatus::CalibrationProblem: return "Calibration problem";
        case SensorStatus::NotConnected: return "Not connected";
    }
    return "";
}

std::vector<Cell> common_cells(const ConfigCommon& c) {
    return {c.node_id, flag(c.dynamic_id), flag(c.can_fd),
            std::string(can_bitrate_label(c.can_bitrate))};
}

// The table a record of the link belongs to, and its cells as the window shows them.
std::pair<CsvTable, std::vector<Cell>> expected_row(const recording::NodeRecord& record) {
    return std::visit(
        Overloaded{
            [](const SystemStatusGnss& s) {
                return std::pair{CsvTable::GnssStatus,
                                 std::vector<Cell>{status_word(s.imu), status_word(s.baro),
                                                   status_word(s.gnss), status_word(s.mag)}};
            },
            [](const GnssReadings& r) {
                const EulerAngles e = r.attitude.to_euler();
                return std::pair{
                    CsvTable::GnssReadings,
                    std::vector<Cell>{e.roll * kDegreesPerRadian, e.pitch * kDegreesPerRadian,
                                      e.yaw * kDegreesPerRadian, units_to_degrees(r.lat),
                                      units_to_degrees(r.lon), r.alt_msl,
                                      r.pressure_static / 1000.0f, r.attitude.w, r.attitude.x,
                                      r.attitude.y, r.attitude.z}};
            },
            [](const std::optional<ChannelData>& c) {
                std::vector<Cell> cells{flag(c.has_value())};
                for (uint16_t v : c.value_or(ChannelData{}).channels)
                    cells.push_back(c ? Cell{static_cast<long long>(v)} : Cell{std::string()});
                return std::pair{CsvTable::ReceiverChannels, cells};
            },
            [](const LinkStats& s) {
                return std::pair{
                    CsvTable::LinkStatistics,
                    std::vector<Cell>{num(-s.uplink_rssi_1), num(-s.uplink_rssi_2),
                                      num(s.uplink_link_quality), num(s.uplink_snr), num(s.rf_mode),
                                      std::string(tx_power_text(s.uplink_tx_power)),
                                      num(s.uplink_tx_power), num(s.downlink_rssi),
                                      num(s.downlink_link_quality), num(s.downlink_snr)}};
            },
            [](const ConfigGnss& g) {
                auto cells = common_cells(g.common);
                cells.insert(cells.end(), {num(g.gnss_ratio), num(g.fused_rate), num(g.baro_rate),
                                           num(g.mag_rate), num(g.imu_ratio), num(g.ahrs_ratio),
                                           flag(g.custom_fused_format)});
                return std::pair{CsvTable::GnssConfig, cells};
            },
            [](const ConfigRx& r) {
                auto cells = common_cells(r.common);
                cells.insert(cells.end(), {num(r.broadcast_ratio), num(r.aux_channel_count),
                                           flag(r.broadcast_link_stats), flag(r.uart_enabled),
                                           flag(r.ostrel_mode)});
                return std::pair{CsvTable::ReceiverConfig, cells};
            },
        },
        record);
}

// ---- The fixture -------------------------------------------------------------

recording::Recorder::Options fixed_utc(size_t ring = 2048, std::chrono::milliseconds drain = 5ms) {
    recording::Recorder::Options o;
    o.ring_capacity = ring;
    o.drain_every = drain;
    o.utc = [] {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(kUtcStart)));
    };
    return o;
}

class Recording : public testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = testing::TempDir() + "nodeward-recording-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        engine.set_tap(recorder.get());
    }
    void TearDown() override {
        engine.set_tap(nullptr);
        recorder->stop();
        recorder->wait();
        // NODEWARD_KEEP_RECORDINGS=FOLDER keeps what the tests recorded (the
        // fuzz corpus of the reader starts from them).
        if (const char* keep = std::getenv("NODEWARD_KEEP_RECORDINGS")) {
            for (const auto& f : std::filesystem::directory_iterator(dir)) {
                if (f.path().extension() != ".pcap") continue;
                std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
                std::replace(name.begin(), name.end(), '/', '-');
                std::filesystem::copy_file(
                    f.path(),
                    std::filesystem::path(keep) / (name + "-" + f.path().filename().string()),
                    std::filesystem::copy_options::overwrite_existing);
            }
        }
        std::filesystem::remove_all(dir);
    }

    void use(recording::Recorder::Options options) {
        engine.set_tap(nullptr);
        recorder = std::make_unique<recording::Recorder>(std::move(options));
        engine.set_tap(recorder.get());
    }

    void node(sim::DeviceKind kind) {
        wire.node = sim::NodeModel{};
        wire.node.kind = kind;
        wire.node.config_gnss = samples::sample_gnss();
        wire.node.config_rx = samples::sample_rx();
    }

    void tick() {
        now += 101ms;
        ASSERT_TRUE(engine.poll(now));
    }

    std::string dir;
    Instant start = Clock::now();
    Instant now = start;
    sim::MemoryWire wire{now};
    LinkEngine engine{wire.connector(), [this] { return now; }, start};
    std::unique_ptr<recording::Recorder> recorder =
        std::make_unique<recording::Recorder>(fixed_utc());
};

// What the link decoded: each record whose read time moved in a tick, at that time.
struct Watch {
    ReadTimes seen;
    std::vector<recording::DecodedAnswer> decoded;

    void after_tick(const NodeView& v, Instant t0) {
        const auto add = [&](const std::optional<Instant>& at, std::optional<Instant>& last,
                             recording::NodeRecord record) {
            if (!at || at == last) return;
            last = at;
            decoded.push_back({(*at - t0).count(), 0, std::move(record)});
        };
        if (const auto* g = std::get_if<ConfigGnss>(&v.config)) {
            add(v.read_at.config, seen.config, *g);
        } else if (const auto* r = std::get_if<ConfigRx>(&v.config)) {
            add(v.read_at.config, seen.config, *r);
        }
        add(v.read_at.status, seen.status, v.system_status);
        add(v.read_at.readings, seen.readings,
            GnssReadings{v.attitude, v.lat, v.lon, v.alt_msl, v.pressure_static});
        add(v.read_at.channels, seen.channels, v.channel_data);
        add(v.read_at.link_stats, seen.link_stats, v.link_stats);
    }
};

class RoundTrip : public Recording, public testing::WithParamInterface<sim::DeviceKind> {};

// Ten seconds of a node, with a save, a calibration, and answers the link
// turns down: a stray byte ahead of an answer, bytes after one, an answer cut
// short, a configuration that fails its check, and the node unplugged.
TEST_P(RoundTrip, CsvRowsAreWhatTheLinkDecoded) {
    node(GetParam());
    const std::string file = dir + "/ten-seconds.pcap";
    ASSERT_TRUE(recorder->start(file));
    Watch watch;
    // The first thing the link does (its connect, on the first tick) starts the clock.
    const Instant t0 = now + 101ms;
    bool trailing = false;
    wire.on_request = [&](const sim::Request& r) {
        if (!trailing || !r.type || *r.type == MsgType::ReqConfig) return;
        auto answer = wire.node.answer_for(r);
        answer.push_back(0x45);
        wire.faults.garbage = answer;
    };
    for (int i = 1; i <= 99; ++i) {
        samples::vary(wire.node, i);
        // Ticks are numbered from 1; tick i runs poll phase (i - 1) % 3.
        trailing = i == 50;
        if (i == 20) wire.faults.stray = {0x00};
        if (i == 61) wire.node.config_device_code = 9;
        if (i == 70) wire.faults.cut_short = 3;
        if (i == 80) wire.unplug();
        if (i == 83) wire.plug_in();
        if (i == 30) {
            ConfigGnss gnss = samples::sample_gnss();
            gnss.gnss_ratio = 7;
            ConfigRx rx = samples::sample_rx();
            rx.broadcast_ratio = 9;
            if (wire.node.speaks_gnss()) {
                engine.commands().push({LinkCommand::Kind::SaveConfig, Config{gnss}, 1});
            } else {
                engine.commands().push({LinkCommand::Kind::SaveConfig, Config{rx}, 1});
            }
        }
        if (i == 45) engine.commands().push({LinkCommand::Kind::CalibrateImu, {}, 2});
        tick();
        watch.after_tick(engine.view(), t0);
        wire.faults = sim::Faults{};
        wire.node.config_device_code.reset();
    }
    recorder->stop();
    recorder->wait();

    const auto status = recorder->status();
    EXPECT_EQ(status.state, recording::RecorderState::Idle);
    EXPECT_EQ(status.error, "");
    EXPECT_EQ(status.frames_dropped, 0u);
    EXPECT_EQ(status.bytes_written, std::filesystem::file_size(file));

    auto reader = Reader::open(file);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader.value().session().format_version, recording::kFormatVersion);
    EXPECT_EQ(reader.value().session().start_utc_ns, kUtcStart);
    EXPECT_EQ(reader.value().session().program_version, NODEWARD_VERSION);
    EXPECT_TRUE(reader.value().closed());
    EXPECT_EQ(reader.value().problem(), "");
    EXPECT_EQ(status.elapsed.count(), reader.value().last_time_ns());

    // Every frame that reached the node is in the file, in order, and the
    // ports the link opened and let go of.
    std::vector<std::vector<uint8_t>> written;
    std::map<RecordType, int> counts;
    int cut_reads = 0;
    Record r;
    while (reader.value().next(r)) {
        ++counts[r.type];
        // A failed read keeps the bytes that came: the answer cut after 3.
        if (r.type == RecordType::AnswerRead && !r.ok && !r.bytes.empty()) {
            EXPECT_EQ(r.bytes.size(), 3u);
            EXPECT_EQ(r.bytes[0], 0x45);
            ++cut_reads;
        }
        if (r.type == RecordType::FrameWritten && r.ok)
            written.emplace_back(r.bytes.begin(), r.bytes.end());
        if (r.type == RecordType::Connected) {
            EXPECT_EQ(r.port, "/dev/ttyMEM0");
            EXPECT_EQ(r.baud, 115200u);
            EXPECT_FALSE(r.reach.adapter || r.reach.wch_bridge);
        }
    }
    std::vector<std::vector<uint8_t>> received;
    for (const auto& q : wire.log) received.push_back(q.bytes);
    EXPECT_EQ(written, received);
    EXPECT_EQ(counts[RecordType::BytesAfterAnswer], 1);
    EXPECT_EQ(cut_reads, 1);
    EXPECT_GE(counts[RecordType::TickFailed], 5);
    EXPECT_EQ(counts[RecordType::Disconnected], counts[RecordType::Connected] - 1);

    auto exported = recording::export_csv_files(file, dir + "/ten-");
    ASSERT_TRUE(exported) << exported.error();
    std::map<CsvTable, std::vector<std::vector<Cell>>> expected;
    std::map<CsvTable, std::vector<int64_t>> expected_times;
    for (const auto& d : watch.decoded) {
        auto [table, cells] = expected_row(d.record);
        expected[table].push_back(cells);
        expected_times[table].push_back(d.time_ns);
    }
    ASSERT_EQ(exported.value().files.size(), expected.size());
    for (const auto& [table, rows] : expected) {
        const std::string name =
            dir + "/ten-" + std::string(recording::csv_table_name(table)) + ".csv";
        const Rows csv = parse_csv(file_text(name));
        ASSERT_EQ(csv.size(), rows.size() + 1) << name;
        const auto columns = recording::csv_columns(table);
        EXPECT_EQ(csv[0], std::vector<std::string>(columns.begin(), columns.end()));
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(name + " row " + std::to_string(i + 1));
            EXPECT_EQ(parse_seconds(csv[i + 1][0]), expected_times[table][i]);
            expect_cells(csv[i + 1], rows[i]);
        }
    }
    // A reader written from docs/recording-format.md alone writes the same files.
    const std::string from_doc = dir + "/from-doc";
    std::filesystem::create_directories(from_doc);
    const std::string command = std::string("python3 '") + NODEWARD_TESTS_DIR +
                                "/recording_reader_from_doc.py' '" + file + "' '" + from_doc + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& csv_file : exported.value().files) {
        // "ten-<table>.csv" here; the reader names its files as the program's
        // export command does, after the recording: "ten-seconds-<table>.csv".
        const std::string table = std::filesystem::path(csv_file).filename().string().substr(4);
        EXPECT_EQ(file_text(from_doc + "/ten-seconds-" + table), file_text(csv_file)) << table;
    }
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(from_doc), {})),
              exported.value().files.size());

    // The wire's answers take no time, so the first configuration is read at
    // the instant of the first connect: the recording's start, in UTC to the
    // millisecond.
    const auto config_table =
        GetParam() == sim::DeviceKind::RxNode ? CsvTable::ReceiverConfig : CsvTable::GnssConfig;
    const Rows configs = parse_csv(
        file_text(dir + "/ten-" + std::string(recording::csv_table_name(config_table)) + ".csv"));
    EXPECT_EQ(configs[1][1], "2024-05-01T12:00:00.123Z");
}

INSTANTIATE_TEST_SUITE_P(Nodes, RoundTrip,
                         testing::Values(sim::DeviceKind::GnssNode, sim::DeviceKind::RxNode),
                         [](const testing::TestParamInfo<sim::DeviceKind>& p) {
                             return p.param == sim::DeviceKind::GnssNode ? "Gnss" : "Receiver";
                         });

// A program killed while recording leaves a file cut anywhere: it opens up to
// its last whole record, and says when a record was cut.
// The window's export runs on a thread of its own: it says how far it has
// come, ends with the files; stopped, it ends so and leaves no file behind.
TEST_F(Recording, AnExportJobSaysHowFarItCameAndAStoppedOneLeavesNoFile) {
    use(fixed_utc(1 << 16));
    node(sim::DeviceKind::RxNode);
    const std::string file = dir + "/long.pcap";
    ASSERT_TRUE(recorder->start(file));
    for (int i = 0; i < 9000; ++i) {
        tick();
        if (i % 500 == 0) {
            ASSERT_TRUE(recorder->flush());
        }
    }
    recorder->stop();
    recorder->wait();
    const uint64_t records = recording::Reader::open(file).value().record_count();
    ASSERT_GT(records, 2u * 16384u);  // enough for progress to be told more than once

    std::atomic<int> told{0};
    {
        recording::CsvExportJob job(file, dir + "/whole-", [&told] { ++told; });
        job.wait();
        const auto progress = job.progress();
        EXPECT_TRUE(progress.done);
        EXPECT_EQ(progress.total, records);
        EXPECT_GT(progress.read, records / 2);
        const auto result = job.result();
        ASSERT_TRUE(result && result->ok()) << (result ? result->error() : "no result");
        EXPECT_EQ(result->value().files.size(), 3u);  // configuration, channels, link statistics
        for (const auto& f : result->value().files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    }
    EXPECT_GE(told.load(), 3);  // progress twice at least, and the end

    // Stopped while its first tables are half written.
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool go_on = false;
    recording::CsvExportJob job(file, dir + "/stopped-", [&] {
        std::unique_lock lock(mu);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go_on; });
    });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return started; });
        job.stop();
        go_on = true;
        cv.notify_all();
    }
    job.wait();
    const auto result = job.result();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error(), recording::kCsvExportStopped);
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(f.path().filename().string().rfind("stopped-", 0), std::string::npos) << f.path();
    }
}

TEST_F(Recording, FileCutAtAnyByteReadsUpToItsLastWholeRecord) {
    node(sim::DeviceKind::GnssNode);
    tick();  // the port is open before the recording starts
    const std::string file = dir + "/short.pcap";
    ASSERT_TRUE(recorder->start(file));
    for (int i = 0; i < 6; ++i) tick();
    wire.unplug();
    tick();
    recorder->stop();
    recorder->wait();

    const auto bytes = file_bytes(file);
    auto whole = Reader::open_bytes(bytes);
    ASSERT_TRUE(whole);
    const auto records = all_records(whole.value());
    ASSERT_GE(records.size(), 10u);
    EXPECT_EQ(records[1].type, RecordType::Connected);  // the port open before the start
    // Where each record ends: the pcap header, then 16 bytes ahead of each record.
    std::vector<size_t> ends;
    size_t end = 24;
    for (const Flat& f : records) ends.push_back(end += 16 + f.bytes.size());
    ASSERT_EQ(ends.back(), bytes.size());

    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const auto kept =
            static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
        auto reader = Reader::open_bytes(std::span(bytes).first(cut));
        if (kept == 0) {
            EXPECT_FALSE(reader);
            continue;
        }
        ASSERT_TRUE(reader) << reader.error();
        const bool on_boundary = ends[kept - 1] == cut;
        EXPECT_EQ(reader.value().problem().empty(), on_boundary) << reader.value().problem();
        EXPECT_EQ(reader.value().closed(), cut == bytes.size());
        EXPECT_EQ(all_records(reader.value()),
                  std::vector<Flat>(records.begin(), records.begin() + ptrdiff_t(kept)));
    }
}

// A disk that fails ends the recording with its reason; the link goes on, and
// the next recording may start.
TEST_F(Recording, FailedWritesStopTheRecordingNotTheLink) {
    struct Case {
        std::string path;
        bool starts;  // the file could be created; the writes fail later
        std::string error;
    };
    const Case cases[] = {
        {"/dev/full", true, "Writing /dev/full failed: No space left on device"},
        {"/dev/full/recording.pcap", false,
         "Cannot create /dev/full/recording.pcap: Not a directory"},
    };
    node(sim::DeviceKind::GnssNode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(recorder->start(c.path), c.starts);
        const size_t asked = wire.log.size();
        for (int i = 0; i < 10; ++i) tick();
        EXPECT_FALSE(recorder->flush());
        recorder->wait();
        const auto status = recorder->status();
        EXPECT_EQ(status.state, recording::RecorderState::Failed);
        EXPECT_NE(status.error.find(c.error), std::string::npos) << status.error;
        for (int i = 0; i < 10; ++i) tick();
        EXPECT_TRUE(engine.view().connected);
        EXPECT_EQ(wire.log.size(), asked + 20);
    }
    ASSERT_TRUE(recorder->start(dir + "/after.pcap"));
    tick();
    recorder->stop();
    recorder->wait();
    EXPECT_EQ(recorder->status().state, recording::RecorderState::Idle);
    auto reader = Reader::open(dir + "/after.pcap");
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_TRUE(reader.value().closed());
}

// A ring the writer does not drain fills up: what does not fit is dropped,
// counted, and the count written where the records went missing.
TEST_F(Recording, FullRingDropsAndCountsInTheFile) {
    use(fixed_utc(/*ring=*/16, /*drain=*/1h));
    node(sim::DeviceKind::RxNode);
    const std::string file = dir + "/dropped.pcap";
    ASSERT_TRUE(recorder->start(file));
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) tick();
        ASSERT_TRUE(recorder->flush());
    }
    recorder->stop();
    recorder->wait();
    const uint64_t dropped = recorder->status().frames_dropped;
    EXPECT_GT(dropped, 0u);
    EXPECT_TRUE(engine.view().connected);

    auto reader = Reader::open(file);
    ASSERT_TRUE(reader) << reader.error();
    uint64_t counted = 0;
    Record r;
    while (reader.value().next(r)) {
        if (r.type == RecordType::Dropped) {
            counted += r.count;
            EXPECT_EQ(r.total_dropped, counted);
        }
        if (r.type == RecordType::End) {
            EXPECT_EQ(r.total_dropped, dropped);
        }
    }
    EXPECT_EQ(counted, dropped);
    EXPECT_TRUE(reader.value().closed());
}

// Bytes that are no recording, or a damaged one, give a sentence and never
// more than the records before the damage.
TEST(RecordingReader, TakesAnyBytes) {
    const auto session_only = Pcap().session().bytes;
    auto with = [](Pcap p, std::vector<uint8_t> payload, std::optional<uint32_t> caplen = {}) {
        return p.raw(kUtcStart + kSecond, payload, caplen).bytes;
    };
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string error;    // opening fails with this, or
        uint64_t records;     // it opens with these records readable,
        std::string problem;  // and this problem
    };
    const Case cases[] = {
        {"empty", {}, "it is empty", 0, ""},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a pcap file", 0, ""},
        {"pcapng", {0x0a, 0x0d, 0x0d, 0x0a, 0, 0, 0, 0}, "pcapng", 0, ""},
        {"short header", {0x4d, 0x3c, 0xb2, 0xa1, 2}, "Not a Nodeward recording", 0, ""},
        {"ethernet", Pcap(1).session().bytes, "link type 1", 0, ""},
        {"no records", Pcap().bytes, "holds no records", 0, ""},
        {"absurd first length", with(Pcap(), {1, 2, 3}, 0xFFFFFFF0), "first record is damaged", 0,
         ""},
        {"not a session first", Pcap().tick_failed(0).bytes, "not a session record", 0, ""},
        {"newer format", Pcap().session(3).bytes, "format version 3", 0, ""},
        {"absurd length later", with(Pcap().session(), {1, 2}, 0x7FFFFFFF), "", 1, "damaged"},
        {"unknown type", with(Pcap().session(), {200, 0, 0, 0}), "", 1, "unknown type"},
        {"path past its record", with(Pcap().session(), {4, 0, 0, 0, 0, 0, 0, 0, 40, '/'}), "", 1,
         "wrong length"},
        {"answer asking too much", with(Pcap().session(), {2, 2, 0, 0, 0xFF, 0xFF}), "", 1,
         "too many"},
        {"second session", Pcap().session().session().bytes, "", 1, "second session"},
        {"cut record", std::vector<uint8_t>(session_only.begin(), session_only.end() - 1),
         "ends inside its first record", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = Reader::open_bytes(c.bytes);
        if (!c.error.empty()) {
            ASSERT_FALSE(reader);
            EXPECT_NE(reader.error().find(c.error), std::string::npos) << reader.error();
            continue;
        }
        ASSERT_TRUE(reader) << reader.error();
        EXPECT_EQ(reader.value().record_count(), c.records);
        EXPECT_EQ(all_records(reader.value()).size(), c.records);
        EXPECT_NE(reader.value().problem().find(c.problem), std::string::npos)
            << reader.value().problem();
    }
    EXPECT_NE(Reader::open("/nonexistent/x.pcap").error().find("No such file"), std::string::npos);
    EXPECT_NE(Reader::open("/").error().find("Is a directory"), std::string::npos);
}

// Times are read as recorded, going back or hours apart; a seek lands on the
// first record at or after its time, through an index that stays small.
TEST(RecordingReader, SeeksThroughTimesAsRecorded) {
    constexpr int64_t kHour = 3600 * kSecond;
    struct Case {
        std::string name;
        std::vector<int64_t> times;  // of the records after the session record
        int64_t seek;
        std::vector<int64_t> then;  // the times next() gives after the seek
        size_t max_index;
    };
    std::vector<int64_t> tenths;
    for (int64_t t = 100'000'000; t <= 120 * kSecond; t += 100'000'000) tenths.push_back(t);
    std::vector<int64_t> seconds;  // far more seconds than the index has entries
    for (int64_t s = 1; s <= 3 * int64_t(recording::kMaxIndexEntries); ++s)
        seconds.push_back(s * kSecond);
    const Case cases[] = {
        {"back and hours apart",
         {kSecond, 3 * kHour, 3 * kHour - 600 * kSecond, 3 * kHour + kSecond},
         3 * kHour,
         {3 * kHour, 3 * kHour - 600 * kSecond, 3 * kHour + kSecond},
         4},
        {"before the start", {kSecond, 2 * kSecond}, -5 * kSecond, {0, kSecond, 2 * kSecond}, 3},
        {"between records", tenths, 59'950'000'000, {60 * kSecond, 60'100'000'000}, 121},
        {"past the end", tenths, 200 * kSecond, {}, 121},
        {"thinned index",
         seconds,
         150'000 * kSecond,
         {150'000 * kSecond},
         recording::kMaxIndexEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pcap p;
        p.session();
        for (int64_t t : c.times) p.tick_failed(t);
        auto reader = Reader::open_bytes(p.bytes);
        ASSERT_TRUE(reader) << reader.error();
        Reader& rd = reader.value();
        EXPECT_EQ(rd.record_count(), c.times.size() + 1);
        EXPECT_LE(rd.index_entries(), c.max_index);
        std::vector<int64_t> read;
        Record r;
        while (rd.next(r)) read.push_back(r.time_ns);
        std::vector<int64_t> all{0};
        all.insert(all.end(), c.times.begin(), c.times.end());
        EXPECT_EQ(read, all);
        rd.seek(c.seek);
        std::vector<int64_t> then;
        while (then.size() < c.then.size() + 1 && rd.next(r)) then.push_back(r.time_ns);
        then.resize(std::min(then.size(), c.then.size()));
        EXPECT_EQ(then, c.then);
        if (c.then.empty()) {
            EXPECT_FALSE(rd.next(r));
        }
    }
}

// What the recorder writes opens in the usual packet tools (skipped where
// tshark is not installed).
TEST_F(Recording, TsharkReadsEveryRecord) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
    node(sim::DeviceKind::RxNode);
    const std::string file = dir + "/tshark.pcap";
    ASSERT_TRUE(recorder->start(file));
    for (int i = 0; i < 5; ++i) tick();
    recorder->stop();
    recorder->wait();
    auto reader = Reader::open(file);
    ASSERT_TRUE(reader);
    const std::string out = dir + "/tshark.txt";
    const std::string command =
        "tshark -r " + file + " -T fields -e frame.len > " + out + " 2>" + dir + "/tshark.err";
    EXPECT_EQ(std::system(command.c_str()), 0) << file_text(dir + "/tshark.err");
    const std::string lines = file_text(out);
    EXPECT_EQ(static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n')),
              reader.value().record_count());
}

}  // namespace
