// Fuzzes the answers of the report service: the first byte picks the
// reader (owner, listing, one report), the rest is the body. Every report
// read is then checked as the client checks it against its service.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wavelark/qel_native_reports/client.hpp"
#include "wavelark/qel_native_reports/records.hpp"

namespace reports = wavelark::qel_native_reports;

namespace {

constexpr std::string_view service = "https://reports.example/api/reports/v1";

void check(reports::Report report) {
    auto checked = reports::check_report(service, std::move(report));
    if (checked && !reports::is_report_id(checked->id)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            auto owner = reports::read_owner(body);
            if (!owner && owner.error().empty()) __builtin_trap();
            break;
        }
        case 1: {
            auto listing = reports::read_listing(body);
            if (!listing) {
                if (listing.error().empty()) __builtin_trap();
                break;
            }
            for (reports::Report& r : listing->reports) check(std::move(r));
            break;
        }
        default: {
            auto envelope = reports::read_envelope(body);
            if (!envelope) {
                if (envelope.error().empty()) __builtin_trap();
                break;
            }
            check(std::move(envelope->report));
            break;
        }
    }
    return 0;
}
