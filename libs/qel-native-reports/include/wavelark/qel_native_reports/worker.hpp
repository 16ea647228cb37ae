#pragma once
// The reporting worker: every request to the report service runs on a
// thread of its own ("tovrin-reports"), detached, which sends exactly one
// result back and ends. The interface thread only polls for that result.
//
// In a namespace of its own: the store's `ReportResult<T>` already names
// an operation's value-or-text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "wavelark/qel_native_reports/client.hpp"
#include "wavelark/qel_native_reports/store.hpp"

namespace wavelark::qel_native_reports::worker {

inline constexpr std::string_view stopped_text = "Report request stopped unexpectedly. Your draft is retained.";

struct Listed {
    bool append = false;
    qel_native_reports::ReportResult<Listing> result;
};
struct Opened {
    qel_native_reports::ReportResult<Report> result;
};
struct Submitted {
    Draft draft;
    std::optional<std::string> error;
};
struct Shared {
    qel_native_reports::ReportResult<Report> result;
};
using ReportResult = std::variant<Listed, Opened, Submitted, Shared>;

struct ListJob {
    std::optional<std::string> app;
    std::optional<Status> status;
    std::optional<std::string> cursor;
    bool append = false;
};
struct OpenJob {
    std::string id;
};
struct ShareJob {
    std::string id;
    std::uint64_t revision = 0;
    bool enabled = false;
};
struct SubmitJob {
    Draft draft;
};
using ReportJob = std::variant<ListJob, OpenJob, ShareJob, SubmitJob>;

// One request's channel: one sender, one receiver, one message.
struct Channel {
    std::mutex mutex;
    std::optional<ReportResult> message;
};

class ReportReceiver {
public:
    explicit ReportReceiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    // The result once it has arrived; never waits.
    std::optional<ReportResult> try_receive();

private:
    std::shared_ptr<Channel> channel_;
};

// The draft's title and document are the report's (texts byte for byte,
// documents block by block).
bool shows_report(const Draft& draft, const Report& report);

// The bodies, run on the calling thread (the worker's, or a test's).
ReportResult list_job(const ReportStore& store, ReportService& service, const ListJob& job);
ReportResult open_job(const ReportStore& store, ReportService& service, const OpenJob& job);
ReportResult share_job(const ReportStore& store, ReportService& service, const ShareJob& job);
ReportResult submit_job(const ReportStore& store, ReportService& service, SubmitJob job);

// Runs the job on a new detached thread holding its own copies of the store
// and the job and a reference to the service; fails when no thread could be
// made (nothing is sent then).
std::optional<ReportReceiver> spawn_report_worker(ReportStore store, std::shared_ptr<ReportService> service,
                                                  ReportJob job);

}  // namespace wavelark::qel_native_reports::worker
