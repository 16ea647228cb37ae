/*
 * Gives the window tests a fixture that draws frames on request and finds widgets by label. Each
 * frame runs show() on the controller with a ReportFrame whose view pointer turns recording on;
 * widget() searches those records and click() aims at the middle of the rectangle found. Tests may
 * set the fields of `ui` directly, but must draw again before the records follow. Effects outside
 * the window are read from the host's vectors and from the draft file under `root`.
 */
#pragma once
// The report window in a headless toolkit over a controller whose store
// lives in a temporary folder, with a host that records what the window
// asked of the system (clipboard, browser) and a service that answers
// nothing but the browser link.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "imgui_headless.hpp"
#include "wavelark/qel_native_reports/client.hpp"
#include "wavelark/qel_native_reports_ui/report_window.hpp"

namespace wavelark::qel_native_reports_ui::testing {

namespace rp = qel_native_reports;

// Keeps what was asked in call order and does nothing with it; theme and window-place requests are
// dropped.
class RecordingHost final : public desktop_ui::FrameHost {
public:
    void request_repaint_after(double seconds) override { repaints.push_back(seconds); }
    bool system_prefers_dark() const override { return true; }
    void apply_theme(bool) override {}
    void forget_window_places() override {}
    // Stores a copy, since the view passed in need not outlive the call.
    void set_clipboard(std::string_view text) override { clipboard.emplace_back(text); }
    void open_url(std::string_view url) override { urls.emplace_back(url); }

    std::vector<double> repaints;
    std::vector<std::string> clipboard;
    std::vector<std::string> urls;
};

// Mostly useful for being present: it lets tests see the window with a service set, while each
// operation that would need the network fails at once with "offline".
class OfflineService final : public rp::ReportService {
public:
    rp::ReportResult<std::string> browser_link(const rp::Owner&, const rp::Report& r) const override {
        // Built from the id alone: "rep_1" gives an address ending in "/edit/rep_1". The owner is
        // ignored.
        return "https://reports.test/edit/" + r.id;
    }
    rp::ReportResult<rp::Owner> create_owner() override { return std::unexpected(std::string("offline")); }
    rp::ReportResult<rp::Listing> list_reports(const rp::Owner&, std::optional<std::string_view>,
                                               std::optional<rp::Status>, std::optional<std::string_view>) override {
        return std::unexpected(std::string("offline"));
    }
    rp::ReportResult<rp::Report> get_report(const rp::Owner&, std::string_view) override { return offline(); }
    rp::ReportResult<rp::Report> create_report(const rp::Owner&, const rp::Create&, std::string_view) override {
        return offline();
    }
    rp::ReportResult<rp::Report> update_report(const rp::Owner&, std::string_view, const rp::Patch&) override {
        return offline();
    }
    rp::ReportResult<rp::Report> upload_attachment(const rp::Owner&, std::string_view, const rp::Choice&) override {
        return offline();
    }
    rp::ReportResult<rp::Report> set_sharing(const rp::Owner&, std::string_view, std::uint64_t, bool) override {
        return offline();
    }

private:
    // Shared by the operations that return a report; the owner and the listing have other result
    // types and build the same error themselves.
    static rp::ReportResult<rp::Report> offline() { return std::unexpected(std::string("offline")); }
};

class ReportRig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "reports-ui-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a writable buffer, and `templ`
        // holds the real folder only after this call.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
        // No service address is given, so tests that need a service set `ui.service` themselves.
        ui = rp::ReportsUi::create("audio", "0.6.13", root, std::nullopt);
        ASSERT_TRUE(ui.ready()) << ui.unavailable.value_or("");
        ui.open = true;
    }
    void TearDown() override {
        std::error_code ec;
        // The error-code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::filesystem::remove_all(root, ec);
    }

    void frame() {
        toolkit.frame([&] { show(ui, report_frame); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The widget as the last frame drew it; null when it was not drawn.
    const ReportWidget* widget(std::string_view label) const {
        for (const ReportWidget& w : view.widgets)
            if (w.label == label) return &w;
        return nullptr;
    }
    // Frames until the window keeps its size (its widgets are reported).
    void settle() {
        for (int i = 0; i < 5; ++i) frame();
    }
    // Scrolls the window's body to its top (0) or bottom (1) for the next frames.
    void scroll_body(float fraction) {
        ImGui::SetCurrentContext(toolkit.context());
        // A child window's full name also holds its parent's name and an id, hence the search for
        // a part of it.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("report-body") != std::string_view::npos)
                ImGui::SetScrollY(w, fraction * w->ScrollMax.y);
        // ImGui applies a new scroll position when the window is next begun, so the records are
        // out of date until frames are drawn.
        settle();
    }
    // Draws frames first, so state set just before the call is already in the layout. A missing
    // widget ends only this helper: the test records a fatal failure but carries on after the
    // call.
    void click(std::string_view label) {
        settle();
        const ReportWidget* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        toolkit.click(w->x + w->w / 2, w->y + w->h / 2, [&] { show(ui, report_frame); });
    }
    // The key is down for one frame and up for the next, so that the window sees a full press and
    // a second press counts as new.
    void press(ImGuiKey key) {
        toolkit.press(key);
        frame();
        toolkit.release_keys();
        frame();
    }
    // The characters go to whichever field has the focus, so click the field first. The whole
    // string arrives in one frame, like a paste.
    void type(const char* utf8) {
        ImGui::SetCurrentContext(toolkit.context());
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        frame();
    }
    bool draft_saved() const { return std::filesystem::exists(ui.store.draft_path()); }

    std::filesystem::path root;
    desktop_ui::test::ImGuiHeadless toolkit{1280.0f, 900.0f};
    RecordingHost host;
    ReportView view;
    // Refers to `host` and `view`, so both are declared above it. Tests switch the language
    // through its `thai` field.
    ReportFrame report_frame{host, false, "linux", "x86_64", &view};
    rp::ReportsUi ui;
};

}  // namespace wavelark::qel_native_reports_ui::testing
