// A CSV export on a thread of its own, so that the window that asks for one
// never waits for it (an hour of a receiver's records takes a tenth of a
// second, a day some seconds): how far it has come, and how it ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "src/recording/csv_export.h"

namespace recording {

class CsvExportJob {
  public:
    // Starts export_csv_files(recording, prefix). `changed` is called on the
    // job's thread each time its progress moves on and once when it ends; it
    // must outlive the job.
    CsvExportJob(std::string recording, std::string prefix, std::function<void()> changed);
    // Lets the export finish (see stop()), then ends the thread.
    ~CsvExportJob();
    CsvExportJob(const CsvExportJob&) = delete;
    CsvExportJob& operator=(const CsvExportJob&) = delete;

    // Stops the export at its next step; it then ends with kCsvExportStopped
    // and its partial files removed.
    void stop();
    // Waits for the end.
    void wait();

    struct Progress {
        uint64_t read = 0;   // records read
        uint64_t total = 0;  // of the recording's readable records (0 until known)
        bool done = false;   // ended: result() has the outcome
    };
    Progress progress() const;
    // How it ended; nothing while it runs.
    std::optional<base::Result<CsvExport, std::string>> result() const;

  private:
    void run(const std::string& recording, const std::string& prefix);

    std::function<void()> changed_;
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> total_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::optional<base::Result<CsvExport, std::string>> result_;  // under mu_
    std::thread thread_;                                          // last: starts last
};

}  // namespace recording
