#pragma once
// The local report store: the reporting profile shared by the maker's
// applications, and one draft per application, in a profile folder per
// report service. No lock and no cache: every operation goes to the files,
// and correctness rests on exclusive creation, one replacing rename for
// drafts and one non-replacing hard link for the profile.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/qel_native_reports/records.hpp"

namespace wavelark::qel_native_reports {

// Every failure is a text the report window shows as it is.
template <class T>
using ReportResult = std::expected<T, std::string>;

inline constexpr std::uint64_t max_draft_file_size = 4194304;
inline constexpr std::uint64_t max_profile_file_size = 8192;

// One file chosen for upload and not uploaded yet.
struct Choice {
    std::string key;
    std::filesystem::path path;
    std::string name;
    std::uint64_t size = 0;
    bool operator==(const Choice&) const;
};

struct Draft {
    std::string key;
    std::string title;
    std::vector<Block> document;
    std::optional<Context> context;
    std::vector<Choice> attachments;
    std::optional<Report> report;
    std::optional<Create> pending_create;

    // A fresh key, an empty title, one empty paragraph, nothing else.
    static Draft new_draft();

    // Adds the file at `path` as a choice; on error the draft is unchanged.
    ReportResult<void> choose_attachment(const std::filesystem::path& path);
    // The text of the first rule the draft breaks before it may be sent.
    ReportResult<void> check_for_submission() const;

    bool operator==(const Draft&) const;
};

// The draft file's JSON; fails on a chosen path that is not valid Unicode.
std::optional<std::string> encode_draft(const Draft& draft);
ReadResult<Draft> decode_draft(std::string_view json);

// "native-{pid}-{nanoseconds since 1970}-{counter}", lower-case hexadecimal.
std::string new_local_key();

// The maker's folder for report data in the user's local application data:
// LOCALAPPDATA on Windows; here $XDG_DATA_HOME, else ~/.local/share, which
// must be absolute. Nothing is created.
ReportResult<std::filesystem::path> reports_data_dir();

// The folder of the profile shared by every application that talks to the
// service at `service_address` (trimmed, without trailing slashes; none or
// blank is "unconfigured").
std::filesystem::path profile_folder(const std::filesystem::path& data_dir,
                                     std::optional<std::string_view> service_address);

// The display name of one of the 16 application keys, none for others.
std::optional<std::string_view> application_display_name(std::string_view app);

struct ReportStore {
    std::filesystem::path folder;
    std::string app;

    // Touches no file; refuses a key outside the table.
    static ReportResult<ReportStore> open(std::filesystem::path folder, std::string_view app);

    std::filesystem::path draft_path() const;
    std::filesystem::path profile_path() const;

    // The saved draft, or a new one when there is no draft file.
    ReportResult<Draft> load_draft() const;
    ReportResult<void> save_draft(const Draft& draft) const;
    // The profile, or none when there is no profile file.
    ReportResult<std::optional<Owner>> load_profile() const;
    // The profile in effect: `owner`, or the one saved first by another.
    ReportResult<Owner> save_profile(const Owner& owner) const;
};

}  // namespace wavelark::qel_native_reports
