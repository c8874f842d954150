/*
 * Runs one export on a thread of its own, which reports through atomics while it works and leaves
 * its outcome under mu_. Other threads read both through progress() and result().
 */
#include "src/recording/csv_job.h"

#include <utility>

namespace recording {

CsvExportJob::CsvExportJob(std::string recording, std::string prefix, std::function<void()> changed)
    : changed_(std::move(changed)),
      thread_([this, recording = std::move(recording), prefix = std::move(prefix)] {
          run(recording, prefix);
      }) {}

// The thread uses this object's members, so it has to end before they are destroyed.
CsvExportJob::~CsvExportJob() { wait(); }

void CsvExportJob::stop() { stop_.store(true); }

void CsvExportJob::wait() {
    // Once joined the thread is no longer joinable, so the destructor may follow an earlier
    // wait().
    if (thread_.joinable()) thread_.join();
}

void CsvExportJob::run(const std::string& recording, const std::string& prefix) {
    auto outcome = export_csv_files(recording, prefix, [this](uint64_t read, uint64_t total) {
        read_.store(read);
        total_.store(total);
        if (changed_) changed_();
        return !stop_.load();
    });
    {
        // The lock is released before changed_() below, so the callback can call progress() or
        // result() without a deadlock.
        std::lock_guard lock(mu_);
        result_.emplace(std::move(outcome));
    }
    if (changed_) changed_();
}

CsvExportJob::Progress CsvExportJob::progress() const {
    Progress p;
    p.read = read_.load();
    p.total = total_.load();
    std::lock_guard lock(mu_);
    p.done = result_.has_value();
    return p;
}

std::optional<base::Result<CsvExport, std::string>> CsvExportJob::result() const {
    std::lock_guard lock(mu_);
    return result_;
}

}  // namespace recording
