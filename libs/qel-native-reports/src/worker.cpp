/*
 * Runs one report job on a detached thread and passes its outcome back through a channel that the
 * receiver polls. spawn_report_worker chooses the job function from the variant's type. Each job
 * loads the profile first, then calls the service, and puts an expected failure inside its result.
 * The thread stores one message under the channel's mutex, and try_receive takes it under the same
 * mutex.
 */
#include "wavelark/qel_native_reports/worker.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace wavelark::qel_native_reports::worker {

namespace {

constexpr std::string_view no_profile = "No reporting profile exists on this device";

// Moves the draft out, so a caller must return at once and not touch it again.
ReportResult submitted(Draft& draft, std::string error) { return Submitted{std::move(draft), std::move(error)}; }

// The revision comes from the report last returned by the service, the text from the draft.
Patch patch_of(const Draft& draft, const Report& report) { return Patch{report.revision, draft.title, draft.document}; }

}  // namespace

// Attachments are not compared, so a draft that differs only by new files needs no update and goes
// straight to the uploads.
bool shows_report(const Draft& draft, const Report& report) {
    return draft.title == report.title && documents_equal(draft.document, report.document);
}

std::optional<ReportResult> ReportReceiver::try_receive() {
    std::lock_guard lock(channel_->mutex);
    // Emptying the slot under the lock delivers a message at most once. No value means the job is
    // still running or its message was already taken.
    return std::exchange(channel_->message, std::nullopt);
}

ReportResult list_job(const ReportStore& store, ReportService& service, const ListJob& job) {
    const auto profile = store.load_profile();
    if (!profile) return Listed{job.append, std::unexpected(profile.error())};
    // Having no profile yet gives an empty list here, while opening or sharing a report then is an
    // error.
    if (!*profile) return Listed{job.append, Listing{}};
    return Listed{job.append, service.list_reports(**profile, job.app, job.status, job.cursor)};
}

ReportResult open_job(const ReportStore& store, ReportService& service, const OpenJob& job) {
    const auto profile = store.load_profile();
    if (!profile) return Opened{std::unexpected(profile.error())};
    if (!*profile) return Opened{std::unexpected(std::string(no_profile))};
    return Opened{service.get_report(**profile, job.id)};
}

ReportResult share_job(const ReportStore& store, ReportService& service, const ShareJob& job) {
    const auto profile = store.load_profile();
    if (!profile) return Shared{std::unexpected(profile.error())};
    if (!*profile) return Shared{std::unexpected(std::string(no_profile))};
    return Shared{service.set_sharing(**profile, job.id, job.revision, job.enabled)};
}

// Every step the service confirmed is saved before the next is tried, so
// that submitting again resumes where this one stopped.
ReportResult submit_job(const ReportStore& store, ReportService& service, SubmitJob job) {
    Draft& draft = job.draft;
    auto loaded = store.load_profile();
    if (!loaded) return submitted(draft, loaded.error());
    Owner owner;
    if (*loaded) {
        owner = std::move(**loaded);
    } else {
        auto made = service.create_owner();
        if (!made) return submitted(draft, made.error());
        // The owner is saved before any report is created under it. Otherwise a failure in a later
        // step could leave a report whose token nobody holds.
        auto saved = store.save_profile(*made);
        if (!saved) return submitted(draft, saved.error());
        owner = std::move(*saved);
    }

    std::optional<Report> report;
    // Three cases: no report yet sends the saved snapshot with the draft's key, a report that
    // already matches sends nothing, and one that differs is updated.
    if (!draft.report) {
        if (!draft.pending_create) return submitted(draft, "Missing submission snapshot");
        auto created = service.create_report(owner, *draft.pending_create, draft.key);
        if (!created) return submitted(draft, created.error());
        report = std::move(*created);
    } else if (shows_report(draft, *draft.report)) {
        report = *draft.report;
    } else {
        auto updated = service.update_report(owner, draft.report->id, patch_of(draft, *draft.report));
        if (!updated) return submitted(draft, updated.error());
        report = std::move(*updated);
    }
    draft.report = std::move(report);
    // The snapshot goes in the same save that records the report, so the saved draft does not hold
    // a report together with a stale snapshot.
    draft.pending_create.reset();
    if (auto saved = store.save_draft(draft); !saved) return submitted(draft, saved.error());

    // A repeated creation carries the snapshot taken before later edits.
    if (!shows_report(draft, *draft.report)) {
        auto updated = service.update_report(owner, draft.report->id, patch_of(draft, *draft.report));
        if (!updated) return submitted(draft, updated.error());
        draft.report = std::move(*updated);
        if (auto saved = store.save_draft(draft); !saved) return submitted(draft, saved.error());
    }

    while (!draft.attachments.empty()) {
        if (!draft.report) return submitted(draft, "Missing submitted report");
        auto uploaded = service.upload_attachment(owner, draft.report->id, draft.attachments.front());
        if (!uploaded) return submitted(draft, uploaded.error());
        draft.report = std::move(*uploaded);
        // Erased only after the service took it: if the second of three uploads fails, the
        // returned draft still lists two.
        draft.attachments.erase(draft.attachments.begin());
        if (auto saved = store.save_draft(draft); !saved) return submitted(draft, saved.error());
    }
    return Submitted{std::move(draft), std::nullopt};
}

std::optional<ReportReceiver> spawn_report_worker(ReportStore store, std::shared_ptr<ReportService> service,
                                                  ReportJob job) {
    auto channel = std::make_shared<Channel>();
    // The thread owns its copies and a reference to the service: it may
    // outlive the controller, and even main.
    auto run = [channel, store = std::move(store), service = std::move(service), job = std::move(job)]() mutable {
        // The name has 14 characters; Linux allows 15 plus the terminator.
        pthread_setname_np(pthread_self(), "tovrin-reports");
        ReportResult result = Opened{std::unexpected(std::string(stopped_text))};
        try {
            result = std::visit(
                [&](auto& j) -> ReportResult {
                    using J = std::decay_t<decltype(j)>;
                    if constexpr (std::is_same_v<J, ListJob>) return list_job(store, *service, j);
                    else if constexpr (std::is_same_v<J, OpenJob>) return open_job(store, *service, j);
                    else if constexpr (std::is_same_v<J, ShareJob>) return share_job(store, *service, j);
                    else return submit_job(store, *service, std::move(j));
                },
                job);
        } catch (...) {
            // Whatever the job's type, an exception arrives as Opened. Letting it leave the thread
            // would end the process.
            result = Opened{std::unexpected(std::string(stopped_text))};
        }
        // Locked only to store the message, so polling never waits for the network.
        std::lock_guard lock(channel->mutex);
        channel->message = std::move(result);
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // Reached when the thread cannot start; failures inside the job arrive as messages
        // instead.
        return std::nullopt;
    }
    return ReportReceiver(std::move(channel));
}

}  // namespace wavelark::qel_native_reports::worker
