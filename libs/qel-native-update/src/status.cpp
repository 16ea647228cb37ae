/*
 * Turns the outcome of an update into JSON or debug text, stores it beside its ticket and finds
 * the newest one that can be read. The variant's index links everything: the name table, the kind
 * table and outcome_at must keep the same order as its alternatives. Writing and finding agree
 * through the file name, since status_path_for produces the ending that latest_update_status looks
 * for.
 */
#include "wavelark/qel_native_update/status.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "posix_io.hpp"
#include "records.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

namespace {

// These names are also the stored JSON, so renaming one makes status files written earlier
// unreadable.
constexpr std::array<std::string_view, 5> outcome_names = {
    "InstalledRestartLaunched", "InstalledRebootRequired", "InstalledRestartFailed", "Failed",
    "FailedPreviousAppRestartLaunched"};
// Unit outcomes are a bare name, Newtype outcomes carry a message. The kinds must match which
// alternatives have a `message` member, or the reader would refuse what the writer produced.
constexpr std::array<base::record::VariantKind, 5> outcome_kinds = {
    base::record::VariantKind::Unit, base::record::VariantKind::Unit, base::record::VariantKind::Newtype,
    base::record::VariantKind::Newtype, base::record::VariantKind::Newtype};

// The message is dropped for the two outcomes without one, and index 4 is handled by the default
// branch.
UpdateOutcome outcome_at(std::size_t index, std::string message) {
    switch (index) {
        case 0: return InstalledRestartLaunched{};
        case 1: return InstalledRebootRequired{};
        case 2: return InstalledRestartFailed{std::move(message)};
        case 3: return InstallFailed{std::move(message)};
        default: return FailedPreviousAppRestartLaunched{std::move(message)};
    }
}

// A quoted string with the escapes of a debug text.
void append_debug_string(std::string& out, std::string_view text) {
    out += '"';
    // Taken as unsigned so that the bytes of multi-byte UTF-8 characters lie above 0x7F and pass
    // through unchanged; as negative values they would count as control characters.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

using posix_io::Folder;

struct Candidate {
    std::string name;
    timespec written{};
};

}  // namespace

std::string_view outcome_name(const UpdateOutcome& outcome) { return outcome_names[outcome.index()]; }

// The pointer leads into `outcome` and is valid only as long as that object; null means the
// outcome has no message.
const std::string* outcome_message(const UpdateOutcome& outcome) {
    return std::visit(
        [](const auto& v) -> const std::string* {
            if constexpr (requires { v.message; }) return &v.message;
            else return nullptr;
        },
        outcome);
}

std::string outcome_debug_text(const UpdateOutcome& outcome) {
    std::string out(outcome_name(outcome));
    if (const std::string* m = outcome_message(outcome)) {
        out += '(';
        append_debug_string(out, *m);
        out += ')';
    }
    return out;
}

// Gives {"Failed":"text"} for an outcome with a message and the quoted name alone for one without.
std::string write_status_json(const UpdateOutcome& outcome) {
    std::string out;
    const std::string_view name = outcome_name(outcome);
    if (const std::string* m = outcome_message(outcome)) {
        out += '{';
        base::append_json_string(out, name);
        out += ':';
        base::append_json_string(out, *m);
        out += '}';
    } else {
        base::append_json_string(out, name);
    }
    return out;
}

UpdateResult<UpdateOutcome> read_status_json(std::string_view bytes) {
    records::Reader rd(bytes);
    std::size_t index = 0;
    std::string message;
    auto done = base::record::read_whole(rd, [&](records::Reader& r) {
        return base::record::read_enum(r, outcome_names, outcome_kinds, index,
                                       [&](std::size_t) { return r.read(message); });
    });
    if (!done) return std::unexpected(UpdateError::from_json(std::move(done.error())));
    return outcome_at(index, std::move(message));
}

fs::path status_path_for(const fs::path& ticket_path) {
    fs::path out = ticket_path;
    // Only the last extension is replaced: update-ticket-7-3.json becomes
    // update-ticket-7-3.status.json.
    out.replace_extension("status.json");
    return out;
}

StatusWrite write_update_status(const fs::path& ticket_path, const UpdateOutcome& outcome) {
    struct stat st{};
    // A status is kept only beside an existing ticket, so once the ticket is gone nothing is
    // written and the caller learns that from NoTicket.
    if (::stat(ticket_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return StatusWrite::NoTicket;
    const fs::path target = status_path_for(ticket_path);
    // The temporary name is one the cache's clean-up knows and readers skip.
    fs::path temp = ticket_path;
    // Ends in ".status-tmp.json", which does not match the ".status.json" that
    // latest_update_status asks for.
    temp.replace_extension("status-tmp.json");
    auto written = base::write_file_atomic(target, write_status_json(outcome), temp.filename().string());
    return written ? StatusWrite::Written : StatusWrite::Failed;
}

std::optional<UpdateOutcome> latest_update_status(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Folder listing{::fdopendir(fd)};
    // On success the stream owns the descriptor; on failure it still belongs to this function and
    // must be closed here.
    if (!listing.dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Candidate> kept;
    std::size_t examined = 0;
    // Foreign files use up the limit too. Since readdir gives no sorted order, a folder above the
    // limit is judged by whichever entries come first.
    while (examined < status_listing_limit) {
        const dirent* entry = ::readdir(listing.dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++examined;
        // One name that is not UTF-8 ends the whole search without a result, even if good
        // candidates were already found.
        if (!base::is_valid_utf8(name)) return std::nullopt;
        if (!name.starts_with("update-ticket-") || !name.ends_with(".status.json")) continue;
        struct stat st{};
        // Links are not followed and so fail the regular file test; an entry that vanished since
        // the listing is skipped as well.
        if (::fstatat(::dirfd(listing.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        kept.push_back({std::string(name), st.st_mtim});
    }
    // Newest first, with nanoseconds deciding within one second; equal times keep the order of the
    // listing.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec > b.written.tv_sec;
        return a.written.tv_nsec > b.written.tv_nsec;
    });
    for (const Candidate& c : kept) {
        // Opened relative to the listed folder, so renaming its path meanwhile changes nothing,
        // and a link put in place of the file is refused. Unlike a file that is too large or
        // malformed, one that cannot be opened or read ends the search.
        const int file = ::openat(::dirfd(listing.dir), c.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) return std::nullopt;
        // The extra byte tells a file of exactly the limit, which is accepted, from a longer one.
        auto bytes = posix_io::read_up_to(file, status_file_limit + 1);
        ::close(file);
        if (!bytes) return std::nullopt;
        if (bytes->size() > status_file_limit) continue;
        // A file that does not parse is passed over and the next older one gets its turn.
        if (auto outcome = read_status_json(*bytes)) return std::move(*outcome);
    }
    return std::nullopt;
}

}  // namespace wavelark::qel_native_update
