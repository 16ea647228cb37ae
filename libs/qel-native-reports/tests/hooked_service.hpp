/*
 * Wraps a ReportService so that a test can make single operations fail or act at a chosen moment.
 * Calls pass unchanged to the inner service unless a flag or callback set by the test steps in, so
 * everything else behaves as it does without the wrapper.
 */
#pragma once
// The real client behind hooks that bend single operations for a test.

#include <functional>
#include <memory>
#include <stdexcept>

#include "wavelark/qel_native_reports/client.hpp"

namespace wavelark::qel_native_reports::testing {

// The real client, with a hook before each operation a test wants to bend.
class Hooked final : public ReportService {
public:
    // The inner service must not be null: the forwarding calls use it without a check.
    explicit Hooked(std::shared_ptr<ReportService> inner) : inner(std::move(inner)) {}
    ReportResult<std::string> browser_link(const Owner& o, const Report& r) const override {
        return inner->browser_link(o, r);
    }
    ReportResult<Owner> create_owner() override {
        auto made = inner->create_owner();
        // Runs once the inner call has finished, whether it succeeded or not, and before the
        // caller sees the result. An unset callback is skipped.
        if (after_create_owner) after_create_owner();
        return made;
    }
    ReportResult<Listing> list_reports(const Owner& o, std::optional<std::string_view> a, std::optional<Status> s,
                                       std::optional<std::string_view> c) override {
        return inner->list_reports(o, a, s, c);
    }
    ReportResult<Report> get_report(const Owner& o, std::string_view id) override {
        if (throw_on_get) throw std::runtime_error("stopped");
        return inner->get_report(o, id);
    }
    ReportResult<Report> create_report(const Owner& o, const Create& c, std::string_view k) override {
        return inner->create_report(o, c, k);
    }
    ReportResult<Report> update_report(const Owner& o, std::string_view id, const Patch& p) override {
        return inner->update_report(o, id, p);
    }
    ReportResult<Report> upload_attachment(const Owner& o, std::string_view id, const Choice& c) override {
        // Throws before the inner service is reached, so nothing is sent. An exception is not a
        // ReportResult error: it tests how the caller copes with a job that breaks off.
        if (throw_on_upload) throw std::runtime_error("stopped");
        return inner->upload_attachment(o, id, c);
    }
    ReportResult<Report> set_sharing(const Owner& o, std::string_view id, std::uint64_t r, bool e) override {
        return inner->set_sharing(o, id, r, e);
    }

    std::shared_ptr<ReportService> inner;
    std::function<void()> after_create_owner;
    bool throw_on_get = false;
    bool throw_on_upload = false;
};

}  // namespace wavelark::qel_native_reports::testing
