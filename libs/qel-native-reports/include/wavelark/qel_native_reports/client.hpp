#pragma once
// The client of the report service: one blocking request per operation, no
// state between operations, no retries, nothing logged. Every failure is a
// text for the user.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/net/http.hpp"
#include "wavelark/qel_native_reports/records.hpp"
#include "wavelark/qel_native_reports/store.hpp"

namespace wavelark::qel_native_reports {

inline constexpr std::uint64_t max_answer_size = 2097152;
inline constexpr std::uint64_t max_upload_size = 20971520;
inline constexpr std::size_t max_cursor_size = 2048;

// What the controller and the worker use of the service; the worker's
// threads call it at the same time.
class ReportService {
public:
    virtual ~ReportService() = default;

    // Sends nothing: the report's edit page with the owner token in its fragment.
    virtual ReportResult<std::string> browser_link(const Owner& owner, const Report& report) const = 0;
    virtual ReportResult<Owner> create_owner() = 0;
    virtual ReportResult<Listing> list_reports(const Owner& owner, std::optional<std::string_view> app,
                                               std::optional<Status> status,
                                               std::optional<std::string_view> cursor) = 0;
    virtual ReportResult<Report> get_report(const Owner& owner, std::string_view id) = 0;
    virtual ReportResult<Report> create_report(const Owner& owner, const Create& create,
                                               std::string_view idempotency_key) = 0;
    virtual ReportResult<Report> update_report(const Owner& owner, std::string_view id, const Patch& patch) = 0;
    virtual ReportResult<Report> upload_attachment(const Owner& owner, std::string_view id, const Choice& choice) = 0;
    virtual ReportResult<Report> set_sharing(const Owner& owner, std::string_view id, std::uint64_t revision,
                                             bool enabled) = 0;
};

// The service's one implementation, on libcurl. Never changed once built;
// idle connections are kept in a pool that the calling threads share.
class ReportClient final : public ReportService {
public:
    // The client for the service at `base` (trailing "/" removed). Plain http
    // only for a loopback host, which is also never sent through a proxy.
    // `timeout` bounds each whole request.
    static ReportResult<std::shared_ptr<ReportService>> create(
        std::string_view base, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    ReportClient(std::string base, net::HttpSettings settings);
    ~ReportClient() override;

    ReportResult<std::string> browser_link(const Owner& owner, const Report& report) const override;
    ReportResult<Owner> create_owner() override;
    ReportResult<Listing> list_reports(const Owner& owner, std::optional<std::string_view> app,
                                       std::optional<Status> status, std::optional<std::string_view> cursor) override;
    ReportResult<Report> get_report(const Owner& owner, std::string_view id) override;
    ReportResult<Report> create_report(const Owner& owner, const Create& create,
                                       std::string_view idempotency_key) override;
    ReportResult<Report> update_report(const Owner& owner, std::string_view id, const Patch& patch) override;
    ReportResult<Report> upload_attachment(const Owner& owner, std::string_view id, const Choice& choice) override;
    ReportResult<Report> set_sharing(const Owner& owner, std::string_view id, std::uint64_t revision,
                                     bool enabled) override;

private:
    struct Pool;
    ReportResult<std::string> send_request(std::string_view method, const std::string& path, const Owner* owner,
                                           std::optional<std::string_view> body,
                                           std::optional<std::string_view> idempotency_key, bool raw);
    ReportResult<Report> report_answer(ReportResult<std::string> body) const;

    std::string base_;
    net::HttpSettings settings_;
    std::unique_ptr<Pool> pool_;
};

// A to Z, a to z, 0 to 9, "-", "_", "." and "~" as they are, every other byte %XX.
std::string encode_component(std::string_view text);
// 1 to 128 letters, digits, "-" or "_".
bool is_report_id(std::string_view text);
// True when `link` is a report page ("/reports/{id}" or
// "/reports/shared/{id}/{token}") on the scheme and authority of `base`.
bool is_service_link(std::string_view base, std::string_view link);
// Removes a context whose platform and os are both absent or empty.
void drop_empty_context(std::optional<Context>& context);
// The report when its identity and links are the service's own; an empty
// context is dropped.
ReportResult<Report> check_report(std::string_view base, Report report);

}  // namespace wavelark::qel_native_reports
