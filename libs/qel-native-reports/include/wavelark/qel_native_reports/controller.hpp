#pragma once
// The problem-report feature's controller on the interface thread: the
// current draft, the loaded list, the texts the window shows and the one
// request that may be running. It never waits for the network; a request's
// result is taken off its channel in a later frame.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wavelark/qel_native_reports/client.hpp"
#include "wavelark/qel_native_reports/store.hpp"
#include "wavelark/qel_native_reports/worker.hpp"

namespace wavelark::qel_native_reports {

inline constexpr std::string_view not_configured_text =
    "Reporting is not configured for this build. Your draft stays on this device.";
inline constexpr std::string_view submitted_notice = "Report saved. Attachments you selected were uploaded.";
// Why a chooser's answer added nothing; the two about a path are followed by
// a line with that path.
inline constexpr std::string_view chooser_unreadable_text =
    "Nothing was attached: the file chooser's answer could not be read";
inline constexpr std::string_view chooser_relative_text =
    "Nothing was attached: the file chooser answered a path that is not absolute";
inline constexpr std::string_view chooser_not_a_file_text =
    "Nothing was attached: the file chooser answered a path that is not an existing regular file";

// What the controller needs of the toolkit: a repaint some time from now,
// so that a running request's result is taken without user input.
class RepaintHost {
public:
    virtual ~RepaintHost() = default;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

enum class ReportsPage : std::uint8_t { Write, MyReports };

// The service address of this build: the environment variable
// WAVELARK_REPORT_SERVICE_URL when set, else the build setting of that name
// (none when empty).
std::optional<std::string> report_service_address();

class ReportsUi {
public:
    // Ready, or unavailable with the text of what could not be set up.
    static ReportsUi create(std::string_view app, std::string_view version, std::filesystem::path data_dir,
                            std::optional<std::string_view> base);
    static ReportsUi unavailable_with(std::string text);

    bool ready() const { return !unavailable; }

    void frame_logic(RepaintHost& host);
    void poll();
    bool save_draft();
    void submit_report_or_keep_draft();
    void set_report_sharing(bool enabled);
    ReportResult<std::string> browser_link() const;
    void load_reports(std::optional<std::string> app_filter, std::optional<Status> status_filter, bool append);
    void open_report(std::string id);
    void new_draft();
    void add_attachment(std::filesystem::path path);
    // The files a chooser answered, each through add_attachment in the
    // chooser's order, or none: when any of them is not an absolute path to
    // an existing regular file (links followed), `message` names it. None
    // for an answer that could not be read. The answer's outcome replaces
    // the error line.
    void add_chosen_attachments(const std::optional<std::vector<std::filesystem::path>>& chosen);
    std::optional<std::string> restart_blocker();

    std::optional<std::string> unavailable;

    std::optional<worker::ReportReceiver> receiver;
    Draft draft;
    std::vector<Report> reports;
    std::string app;
    std::string version;
    ReportStore store;
    std::optional<std::string> next_cursor;
    std::optional<std::string> message;
    std::optional<std::string> notice;
    std::shared_ptr<ReportService> service;
    bool busy = false;
    bool dirty = false;

    // The report window's own fields.
    std::optional<std::string> pending_open;
    bool open = false;
    ReportsPage page = ReportsPage::Write;
    bool pick_attachments = false;
    bool this_app_only = false;
    bool confirm_replace = false;
    std::optional<Status> status_filter;

private:
    void start(worker::ReportJob job);
    bool submitting_ = false;  // the running request is a submission
};

}  // namespace wavelark::qel_native_reports
