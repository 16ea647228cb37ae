#pragma once
// How the last installer run ended, kept in a small JSON file beside its
// ticket ("update-ticket-<pid>-<n>.status.json"), since the run that
// installs has no window and the program that reads it is a new process.
// The file is written whole through a temporary file and a rename, so a
// reader sees the old state or the new one, never a torn file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update {

struct InstalledRestartLaunched {
    friend bool operator==(const InstalledRestartLaunched&, const InstalledRestartLaunched&) = default;
};
struct InstalledRebootRequired {
    friend bool operator==(const InstalledRebootRequired&, const InstalledRebootRequired&) = default;
};
struct InstalledRestartFailed {
    std::string message;
    friend bool operator==(const InstalledRestartFailed&, const InstalledRestartFailed&) = default;
};
struct InstallFailed {
    std::string message;
    friend bool operator==(const InstallFailed&, const InstallFailed&) = default;
};
struct FailedPreviousAppRestartLaunched {
    std::string message;
    friend bool operator==(const FailedPreviousAppRestartLaunched&, const FailedPreviousAppRestartLaunched&) = default;
};

// In this order; `InstallFailed` is the variant named "Failed".
using UpdateOutcome = std::variant<InstalledRestartLaunched, InstalledRebootRequired, InstalledRestartFailed,
                                   InstallFailed, FailedPreviousAppRestartLaunched>;

inline constexpr std::size_t status_file_limit = 16384;
inline constexpr std::size_t status_listing_limit = 128;

// "InstalledRestartLaunched", "Failed", …
std::string_view outcome_name(const UpdateOutcome& outcome);
// The message of the three variants that carry one.
const std::string* outcome_message(const UpdateOutcome& outcome);
// The name, then for a variant with a message the message in parentheses
// as a quoted string: Failed("Windows Installer returned 1603; …").
std::string outcome_debug_text(const UpdateOutcome& outcome);

// Compact: "\"InstalledRebootRequired\"" or {"Failed":"…"}.
std::string write_status_json(const UpdateOutcome& outcome);
UpdateResult<UpdateOutcome> read_status_json(std::string_view bytes);

// The ticket's path with ".json" replaced by ".status.json".
std::filesystem::path status_path_for(const std::filesystem::path& ticket_path);

enum class StatusWrite { Written, NoTicket, Failed };
// Writes beside an existing ticket, through a temporary file and a rename.
StatusWrite write_update_status(const std::filesystem::path& ticket_path, const UpdateOutcome& outcome);

// The newest readable status file among the folder's first 128 entries.
std::optional<UpdateOutcome> latest_update_status(const std::filesystem::path& folder);

}  // namespace wavelark::qel_native_update
