#pragma once
// The hand-off: the running program never installs an update itself. Once
// a package is verified, `prepare_update_handoff` copies the running
// executable into the update cache as a helper (hashing it on the way) and
// writes a ticket that names the package, the program to restart and its
// arguments. `launch_update_helper` starts that copy with
// "--qel-apply-update <ticket>"; the shell then closes, and the helper
// installs once this process has gone. The helper is a byte-for-byte copy,
// so the ticket is always read by the code that wrote it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/qel_native_update/download.hpp"
#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/platform.hpp"

namespace wavelark::qel_native_update {

// A command-line argument; written as its UTF-16 code units, the form the
// helper reads on Windows, and converted from and to UTF-8 here.
struct OsArgument {
    std::string text;
    friend bool operator==(const OsArgument&, const OsArgument&) = default;
};

struct Ticket {
    std::vector<std::uint8_t> envelope;
    std::string package;
    std::string restart;
    std::string previous_hash;
    std::uint32_t parent_pid = 0;
    std::vector<OsArgument> restart_args;
    friend bool operator==(const Ticket&, const Ticket&) = default;
};

inline constexpr std::size_t ticket_limit = 1048576;

UpdateResult<std::string> write_ticket_json(const Ticket& ticket);
UpdateResult<Ticket> read_ticket_json(std::string_view bytes);

// Owned by the controller's prepared state. Dropped before it has started,
// it removes the files it created; once started the helper owns them.
class UpdateHandoff {
public:
    UpdateHandoff(std::filesystem::path helper_path, std::filesystem::path ticket_path, DownloadedUpdate update);
    UpdateHandoff(UpdateHandoff&& other) noexcept;
    UpdateHandoff& operator=(UpdateHandoff&& other) noexcept;
    ~UpdateHandoff();

    std::filesystem::path helper_path;
    std::filesystem::path ticket_path;
    DownloadedUpdate update;
    bool helper_created = false;
    bool ticket_created = false;
    bool started = false;

private:
    void discard();
};

inline constexpr std::string_view apply_update_switch = "--qel-apply-update";

UpdateResult<UpdateHandoff> prepare_update_handoff(Platform& platform, const DownloadedUpdate& downloaded,
                                                   const std::atomic<bool>& cancel);

// The status file the helper will write.
UpdateResult<std::filesystem::path> launch_update_helper(Platform& platform, UpdateHandoff& handoff);

// UTF-16 code units of UTF-8 text, and back (none for unpaired surrogates).
std::u16string utf16_of(std::string_view utf8);
std::optional<std::string> utf8_of(std::u16string_view units);

}  // namespace wavelark::qel_native_update
