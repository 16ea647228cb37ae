/*
 * Holds the state behind the report window: one draft, the reports listed so far and at most one
 * running request. User actions check their conditions and pass a job to start, which launches a
 * worker; frame_logic then polls for the result, which updates the list or the draft. The draft is
 * written to its file after such changes, so file and window stay in step. The fields busy,
 * receiver and submitting_ change together, in start and in poll. Once `unavailable` is set the
 * actions do nothing, and they test it themselves because start does not.
 */
#include "wavelark/qel_native_reports/controller.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_native_reports/service_config.hpp"

namespace wavelark::qel_native_reports {

namespace {

// Only ASCII white space counts here, unlike the report checks, which trim Unicode white space.
bool ascii_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

// The environment variable wins even when it is empty. An empty value counts as blank in create,
// so it switches the built-in address off and leaves reporting unconfigured.
std::optional<std::string> report_service_address() {
    if (const char* env = std::getenv("WAVELARK_REPORT_SERVICE_URL")) return std::string(env);
    if (std::string_view(build_report_service_url).empty()) return std::nullopt;
    return std::string(build_report_service_url);
}

ReportsUi ReportsUi::unavailable_with(std::string text) {
    ReportsUi ui;
    ui.unavailable = std::move(text);
    return ui;
}

// A missing or blank address still gives a working draft, only without a service. A malformed
// address, an unknown application or an unreadable draft makes the whole window unavailable.
ReportsUi ReportsUi::create(std::string_view app, std::string_view version, std::filesystem::path data_dir,
                            std::optional<std::string_view> base) {
    ReportsUi ui;
    if (base && !ascii_blank(*base)) {
        auto client = ReportClient::create(*base);
        if (!client) return unavailable_with(client.error());
        ui.service = std::move(*client);
    } else {
        // A blank address becomes none, so the same absent value stands for it from here on.
        base.reset();
    }
    auto store = ReportStore::open(profile_folder(data_dir, base), app);
    if (!store) return unavailable_with(store.error());
    auto draft = store->load_draft();
    if (!draft) return unavailable_with(draft.error());
    // check_report treats the service's reports the same way, so a context read from the file has
    // the same form as one just received.
    drop_empty_context(draft->context);
    if (draft->report) drop_empty_context(draft->report->context);
    ui.store = std::move(*store);
    ui.draft = std::move(*draft);
    ui.app = std::string(app);
    ui.version = std::string(version);
    return ui;
}

// A job that comes while another runs is dropped without a message.
void ReportsUi::start(worker::ReportJob job) {
    if (busy) return;
    if (!service) {
        message = std::string(not_configured_text);
        return;
    }
    // The kind of job must be read before the job is moved away.
    const bool submission = std::holds_alternative<worker::SubmitJob>(job);
    auto started = worker::spawn_report_worker(store, service, std::move(job));
    if (!started) {
        message = "Could not start the reporting worker";
        return;
    }
    // The state changes only once the thread exists. After a failed start the window is not left
    // busy, waiting for a result that cannot come.
    receiver = std::move(*started);
    submitting_ = submission;
    busy = true;
    message.reset();
    notice.reset();
}

void ReportsUi::load_reports(std::optional<std::string> app_filter, std::optional<Status> status, bool append) {
    if (unavailable) return;
    // Only an append passes the cursor on. Any other load asks for the first page, which then
    // replaces the list.
    worker::ListJob job{std::move(app_filter), status, append ? next_cursor : std::nullopt, append};
    start(std::move(job));
}

void ReportsUi::open_report(std::string id) {
    if (unavailable) return;
    start(worker::OpenJob{std::move(id)});
}

void ReportsUi::submit_report_or_keep_draft() {
    if (unavailable || busy) return;
    if (auto checked = draft.check_for_submission(); !checked) {
        message = checked.error();
        return;
    }
    // The create is fixed at the first try. If the title is changed from "A" to "B" after a failed
    // request, pending_create still holds "A", so the retry matches what may already have reached
    // the service.
    if (!draft.report && !draft.pending_create)
        draft.pending_create = Create{app, version, draft.title, draft.document, draft.context};
    // The file must hold the pending create before anything is sent, or a crash during the request
    // would lose it. A failed save therefore stops the submission.
    if (!save_draft()) return;
    start(worker::SubmitJob{draft});
}

void ReportsUi::set_report_sharing(bool enabled) {
    if (unavailable || !draft.report) return;
    // Sharing acts on the report as the service has it, so unsent edits to the title or document
    // must be submitted first.
    if (!worker::shows_report(draft, *draft.report)) {
        message = "Save your report edits before changing its shared link";
        return;
    }
    start(worker::ShareJob{draft.report->id, draft.report->revision, enabled});
}

void ReportsUi::new_draft() {
    if (unavailable || busy) return;
    draft = Draft::new_draft();
    // The texts are cleared before the save, so that a failure to save still shows.
    message.reset();
    notice.reset();
    save_draft();
}

ReportResult<std::string> ReportsUi::browser_link() const {
    if (unavailable) return std::unexpected(*unavailable);
    if (!draft.report) return std::unexpected(std::string("Submit this report first"));
    // The profile is read from its file on each call. The outer result tells a read failure, the
    // inner optional a profile that does not exist yet.
    auto profile = store.load_profile();
    if (!profile) return std::unexpected(profile.error());
    if (!*profile) return std::unexpected(std::string("No reporting profile exists on this device"));
    if (!service) return std::unexpected(std::string("Reporting is not configured"));
    return service->browser_link(**profile, *draft.report);
}

void ReportsUi::add_attachment(std::filesystem::path path) {
    if (unavailable) return;
    if (auto chosen = draft.choose_attachment(path); !chosen) {
        message = chosen.error();
        return;
    }
    save_draft();
}

void ReportsUi::add_chosen_attachments(const std::optional<std::vector<std::filesystem::path>>& chosen) {
    if (unavailable) return;
    // A new answer replaces what the last one said.
    message.reset();
    if (!chosen) {
        message = std::string(chooser_unreadable_text);
        return;
    }
    // A piece that is not a file the user could have picked means the answer
    // was not read as it was meant: nothing of it is taken.
    for (const std::filesystem::path& path : *chosen) {
        // With an error code the test does not throw: a path that is missing or cannot be examined
        // simply counts as not a file.
        std::error_code ec;
        const std::string_view refused = !path.is_absolute()                          ? chooser_relative_text
                                         : !std::filesystem::is_regular_file(path, ec) ? chooser_not_a_file_text
                                                                                       : std::string_view();
        if (!refused.empty()) {
            // A path need not be valid UTF-8, so it is converted for display only.
            message = std::string(refused) + "\n" + base::utf8_lossy(path.native());
            return;
        }
    }
    // The paths are added in a second pass, after the whole answer has been accepted. A file that
    // choose_attachment refuses does not stop those after it.
    for (const std::filesystem::path& path : *chosen) add_attachment(path);
}

bool ReportsUi::save_draft() {
    if (unavailable) return false;
    const bool was_dirty = dirty;
    // The draft counts as unsaved until the store confirms it, so a failure leaves dirty set and
    // restart_blocker tries again.
    dirty = true;
    if (auto saved = store.save_draft(draft); !saved) {
        message = saved.error();
        return false;
    }
    dirty = false;
    // Only a save from a dirty state clears the message, which may be an earlier save failure. An
    // ordinary save leaves it, so the error of a submission survives the save that follows.
    if (was_dirty) message.reset();
    return true;
}

void ReportsUi::poll() {
    if (unavailable || !receiver) return;
    auto result = receiver->try_receive();
    if (!result) return;
    receiver.reset();
    busy = false;
    // The flag is taken and cleared at once. It is needed because a stopped submission arrives as
    // an Opened error, so the type of the result does not tell which job ran.
    const bool submission = std::exchange(submitting_, false);
    if (auto* listed = std::get_if<worker::Listed>(&*result)) {
        if (!listed->result) {
            message = listed->result.error();
            return;
        }
        if (listed->append) {
            // Pages can overlap when the list on the service moves between two requests: "b, c"
            // appended to "a, b" gives "a, b, c". The copy already shown is kept.
            for (auto& report : listed->result->reports) {
                const bool seen = std::any_of(reports.begin(), reports.end(),
                                              [&](const Report& r) { return r.id == report.id; });
                if (!seen) reports.push_back(std::move(report));
            }
        } else {
            reports = std::move(listed->result->reports);
        }
        next_cursor = std::move(listed->result->next_cursor);
    } else if (auto* opened = std::get_if<worker::Opened>(&*result)) {
        if (!opened->result) {
            message = opened->result.error();
            // A submission that stopped half-way had saved its confirmed
            // steps to the draft file; the copy here predates them and would
            // send them a second time.
            if (submission && message == worker::stopped_text) {
                if (auto reloaded = store.load_draft()) draft = std::move(*reloaded);
            }
            return;
        }
        // Opening a report replaces the draft: it gets a new key, no chosen files and no pending
        // create. The fields are copied before the report itself is moved in.
        Draft fresh = Draft::new_draft();
        fresh.title = opened->result->title;
        fresh.document = opened->result->document;
        fresh.context = opened->result->context;
        fresh.report = std::move(*opened->result);
        draft = std::move(fresh);
        save_draft();
    } else if (auto* submitted = std::get_if<worker::Submitted>(&*result)) {
        // The worker's draft is taken even when there is an error, since it carries the steps that
        // did succeed.
        draft = std::move(submitted->draft);
        message = std::move(submitted->error);
        if (!message) notice = std::string(submitted_notice);
        save_draft();
    } else if (auto* shared = std::get_if<worker::Shared>(&*result)) {
        if (!shared->result) {
            message = shared->result.error();
            return;
        }
        // Only the report is replaced; the draft's own title, document and choices stay.
        draft.report = std::move(*shared->result);
        save_draft();
    }
}

void ReportsUi::frame_logic(RepaintHost& host) {
    if (unavailable) return;
    poll();
    // Without input the window might not redraw, and the result would lie unread; while a request
    // runs, a new frame is asked for every 100 milliseconds.
    if (busy) host.request_repaint_after(std::chrono::milliseconds(100));
}

std::optional<std::string> ReportsUi::restart_blocker() {
    if (unavailable) return std::nullopt;
    if (busy) return std::string("Wait for the report request before restarting");
    // An unsaved draft gets one more try, and the restart is held back only if that fails too.
    if (dirty && !save_draft()) return message.value_or("Could not save report draft");
    return std::nullopt;
}

}  // namespace wavelark::qel_native_reports
