// `nodeward-cli watch` and the recording's CSV export write the same rows: a
// simulated node read through the real link and recorder, its views turned
// into rows as `watch` turns them and its recording exported, row for row and
// value for value, times included. Negative zero is written as 0 in both.
//
// With NODEWARD_ROWS_DUMP set to a folder, the recording, its exported tables
// and the watched CSV and JSON text are also written there (for a before/after
// diff).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/records_out.h"
#include "sim/memory_wire.h"
#include "src/core/link.h"
#include "src/recording/csv_export.h"
#include "src/recording/reader.h"
#include "src/recording/recorder.h"
#include "tests/samples.h"
#include "tests/traffic.h"

using namespace std::chrono_literals;
using recording::CsvTable;

namespace {

constexpr int64_t kUtcStart = 1714564800LL * 1'000'000'000 + 123456789;

std::chrono::system_clock::time_point utc_start() {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(kUtcStart)));
}

std::vector<std::string> lines_of(const std::string& text, std::string_view eol) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(eol, at);
        EXPECT_NE(end, std::string::npos) << "a line without its ending";
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + eol.size();
    }
    return out;
}

// samples::vary, and now and then a value whose sign is a negative zero or an
// RSSI of 0.
void traffic(sim::MemoryWire& wire, LinkEngine& engine, int i) {
    samples::vary(wire.node, i);
    if (i % 7 == 3) wire.node.readings.attitude = Quaternion{1.0f, -0.0f, -0.0f, -0.0f};
    if (i % 5 == 2) wire.node.readings.alt_msl = wire.node.readings.pressure_static = -0.0f;
    if (i % 4 == 0) wire.node.link_stats.uplink_rssi_1 = 0;
    if (i == 12) {
        ConfigGnss gnss = samples::sample_gnss();
        gnss.gnss_ratio = 7;
        ConfigRx rx = samples::sample_rx();
        rx.broadcast_ratio = 9;
        engine.commands().push({LinkCommand::Kind::SaveConfig,
                                wire.node.speaks_gnss() ? Config{gnss} : Config{rx}, 1});
    }
}

struct Watched {
    std::map<CsvTable, std::vector<cli::RecordRow>> rows;
    std::string csv;   // every table, each with its header, as `watch --csv --table` writes it
    std::string json;  // as `watch --json` writes it
};

struct Exported {
    std::map<CsvTable, std::string> text;
};

class WatchAndExport : public testing::TestWithParam<sim::DeviceKind> {
  protected:
    void SetUp() override {
        std::string tmpl = testing::TempDir() + "nodeward-rows-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the node for `ticks` ticks through the link, watching and recording.
    void run(int ticks) {
        Instant now = Clock::now();
        sim::MemoryWire wire{now};
        wire.node.kind = GetParam();
        wire.node.config_gnss = samples::sample_gnss();
        wire.node.config_rx = samples::sample_rx();
        LinkEngine engine{[&] {
                              SerialInterface si;
                              si.serial_port = wire.open();
                              return si;
                          },
                          [&] { return now; }, now};
        recording::Recorder::Options o;
        o.drain_every = 5ms;
        o.utc = utc_start;
        recording::Recorder recorder(o);
        engine.set_tap(&recorder);
        const std::string file = dir + "/rows.pcap";
        ASSERT_TRUE(recorder.start(file));
        // The first tick's connect starts the recording's clock.
        const cli::TimeBase base{now + 101ms, utc_start()};
        ReadTimes seen;
        for (int i = 1; i <= ticks; ++i) {
            traffic(wire, engine, i);
            now += 101ms;
            engine.poll(now);
            engine.poll(now);
            for (cli::RecordRow& row :
                 cli::new_rows(engine.view(), seen, base, recording::kCsvTables)) {
                watched.json += cli::json_line(row);
                watched.rows[row.row.table].push_back(std::move(row));
            }
        }
        engine.set_tap(nullptr);
        recorder.stop();
        recorder.wait();
        ASSERT_EQ(recorder.status().frames_dropped, 0u);
        for (const auto& [table, rows] : watched.rows) {
            watched.csv += cli::csv_header(table);
            for (const auto& row : rows) watched.csv += cli::csv_line(row);
        }

        auto reader = recording::Reader::open(file);
        ASSERT_TRUE(reader) << reader.error();
        recording::CsvRowCounts counts{};
        ASSERT_TRUE(recording::export_csv(
            reader.value(),
            [&](CsvTable t, std::string_view lines) {
                exported.text[t] += lines;
                return true;
            },
            counts));
        dump(file);
    }

    void dump(const std::string& recording) const {
        const char* to = std::getenv("NODEWARD_ROWS_DUMP");
        if (!to) return;
        const std::string prefix =
            std::string(to) + "/" + (GetParam() == sim::DeviceKind::GnssNode ? "gnss" : "rx") + "-";
        for (const auto& [table, text] : exported.text)
            std::ofstream(prefix + std::string(recording::csv_table_name(table)) + ".csv",
                          std::ios::binary)
                << text;
        std::ofstream(prefix + "watch.csv", std::ios::binary) << watched.csv;
        std::ofstream(prefix + "watch.jsonl", std::ios::binary) << watched.json;
        std::filesystem::copy_file(recording, prefix + "recording.pcap",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::string dir;
    Watched watched;
    Exported exported;
};

TEST_P(WatchAndExport, WriteTheSameRowsValueForValue) {
    run(60);
    ASSERT_FALSE(exported.text.empty());
    // The same tables: the node's three.
    ASSERT_EQ(exported.text.size(), watched.rows.size());
    for (const auto& [table, text] : exported.text) {
        SCOPED_TRACE(recording::csv_table_name(table));
        ASSERT_TRUE(watched.rows.count(table));
        // The export's lines end in CR LF, the watch's in LF; nothing else differs.
        const auto exported_lines = lines_of(text, "\r\n");
        std::string watched_text = cli::csv_header(table);
        for (const auto& row : watched.rows.at(table)) watched_text += cli::csv_line(row);
        EXPECT_EQ(watched_text.find('\r'), std::string::npos);
        const auto watched_lines = lines_of(watched_text, "\n");
        ASSERT_EQ(watched_lines.size(), exported_lines.size());
        EXPECT_GT(watched_lines.size(), 10u);
        for (size_t i = 0; i < watched_lines.size(); ++i)
            EXPECT_EQ(watched_lines[i], exported_lines[i]) << "row " << i;
    }
    // Neither writes a negative zero.
    for (const auto& [table, text] : exported.text) {
        EXPECT_EQ(text.find(",-0,"), std::string::npos) << text;
        EXPECT_EQ(text.find(",-0\r"), std::string::npos) << text;
    }
    for (const char* zero : {":-0.0,", ":-0.0}", ":-0,", ":-0}"})
        EXPECT_EQ(watched.json.find(zero), std::string::npos) << zero;
}

INSTANTIATE_TEST_SUITE_P(Nodes, WatchAndExport,
                         testing::Values(sim::DeviceKind::GnssNode, sim::DeviceKind::RxNode),
                         [](const auto& p) {
                             return p.param == sim::DeviceKind::GnssNode ? "Gnss" : "Receiver";
                         });

}  // namespace
