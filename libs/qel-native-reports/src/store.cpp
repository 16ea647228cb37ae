/*
 * Keeps report drafts and the reporting profile as JSON files in a folder private to the user.
 * `ReportStore::open` accepts only a known application key, and that key then names the draft
 * file, while the profile is one file shared by the applications using the folder. Both saves
 * write a complete temporary file in the same folder first, then give it the final name: a draft
 * by rename, replacing the previous one, a profile by hard link, which never replaces. Loading
 * tells a file that is absent from one that cannot be read, and leaves the latter in place.
 */
#include "wavelark/qel_native_reports/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "failure.hpp"
#include "record_io.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/net/sha256.hpp"

namespace wavelark::qel_native_reports {

template <class V>
void describe(V& v, Choice*) {
    v.record("Choice");
    v.field("key", &Choice::key);
    v.field("path", &Choice::path);
    v.field("name", &Choice::name);
    v.field("size", &Choice::size);
}

// Declared in the namespace of `Draft` and not in the unnamed one below, because the templates of
// `record_io.hpp` find it by argument-dependent lookup.
template <class V>
void describe(V& v, Draft*) {
    v.record("Draft");
    v.field("key", &Draft::key);
    v.field("title", &Draft::title);
    v.field("document", &Draft::document);
    // A draft without a context, report or pending create stores null for it, and an object that
    // lacks these keys still loads.
    v.object_default("context", &Draft::context, std::nullopt);
    v.field("attachments", &Draft::attachments);
    v.object_default("report", &Draft::report, std::nullopt);
    v.object_default("pending_create", &Draft::pending_create, std::nullopt);
}

bool Choice::operator==(const Choice& o) const { return equal_by_description(*this, o); }
bool Draft::operator==(const Draft& o) const { return equal_by_description(*this, o); }

std::optional<std::string> encode_draft(const Draft& draft) {
    // The texts are nearly all of a large draft: one allocation instead of
    // a doubling series of fresh pages.
    std::size_t estimate = 512 + draft.title.size();
    for (const Block& b : draft.document) estimate += 32 + b.text.size();
    for (const Choice& c : draft.attachments) estimate += 96 + c.path.native().size() + c.name.size();
    std::string out;
    out.reserve(estimate);
    Writer w(out);
    w.value(draft);
    // A chosen file whose path is not valid UTF-8 ends here: the draft is refused as a whole, not
    // stored with a changed path.
    if (!w.ok()) return std::nullopt;
    return out;
}

ReadResult<Draft> decode_draft(std::string_view json) { return read_whole<Draft>(json); }

namespace {

// Temporary names and local keys count separately, each across the process.
std::atomic<std::uint64_t> temp_counter{0};
// Relaxed order is enough where it is used, since the number only has to be unique and guards no
// other data.
std::atomic<std::uint64_t> key_counter{0};

void append_hex(std::string& out, std::uint64_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    char buf[16];
    std::size_t len = 0;
    // Digits come out lowest first and are pushed in reverse: 500 is collected as 4, f, 1 and
    // appended as "1f4". Testing at the end lets zero yield "0", and 16 digits hold any 64-bit
    // value.
    do {
        buf[len++] = digits[static_cast<unsigned>(n & 15)];
        n >>= 4;
    } while (n != 0);
    while (len) out.push_back(buf[--len]);
}

struct AppKey {
    std::string_view key;
    std::string_view name;
};

// The maker's applications that share the reporting profile.
constexpr std::array<AppKey, 16> app_keys{{
    {"audio", "Audio"},       {"video", "Video"},       {"photo", "Photo"},   {"draw", "Draw"},
    {"write", "Write"},       {"sheets", "Sheets"},     {"slides", "Slides"}, {"notes", "Notes"},
    {"mail", "Mail"},         {"calendar", "Calendar"}, {"chat", "Chat"},     {"files", "Files"},
    {"browser", "Browser"},   {"terminal", "Terminal"}, {"code", "Code"},     {"maps", "Maps"},
}};

using detail::fail;

// Lengths are in bytes. The token may hold only visible ASCII, without spaces; bytes from 0x80 up
// fail whether `char` is signed or not, being negative or above 0x7E.
bool valid_owner(const Owner& owner) {
    if (owner.owner_id.empty() || owner.owner_id.size() > 200) return false;
    if (owner.owner_token.size() < 20 || owner.owner_token.size() > 512) return false;
    for (const char c : owner.owner_token)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// Creates the missing folders one by one, each private to the user: the
// profile holds a bearer token.
bool make_folders(const std::filesystem::path& folder) {
    // An existing entry of any type counts as success here, so the caller still has to check that
    // it is a folder.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    const auto parent = folder.parent_path();
    // The recursion ends at the root, whose parent is itself, or at a relative name without a
    // parent.
    if (parent.empty() || parent == folder || !make_folders(parent)) return false;
    // Another process may have created the folder in the meantime, so "exists" is success here
    // too.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

ReportResult<void> ensure_reports_folder(const std::filesystem::path& folder) {
    if (!make_folders(folder)) return fail("Cannot create the local reports folder");
    struct stat st{};
    // `lstat` looks at the entry itself; `stat` would follow a link and the next check could never
    // be true.
    if (::lstat(folder.c_str(), &st) != 0) return fail("Cannot inspect reports folder");
    if (S_ISLNK(st.st_mode)) return fail("Reports folder must not be a symbolic link");
    if (!S_ISDIR(st.st_mode)) return fail("Cannot create the local reports folder");
    return {};
}

// The whole content of a regular file of at most `limit` bytes; a link is
// never followed, and the read stops one byte past the limit.
ReportResult<std::string> read_local_file(const std::filesystem::path& path, std::uint64_t limit) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return fail("Cannot inspect local report file");
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit)
        return fail("Local report file is not a supported regular file");
    // The entry may have changed since `lstat`: O_NOFOLLOW makes the open fail on a link, and
    // O_NONBLOCK keeps it from waiting for a writer on a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail("Cannot open local report file");
    // The extra byte reveals a file that grew after the size check: with a limit of 10, reading 10
    // bytes is accepted and reading 11 is refused.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return fail("Cannot read local report file");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limit) return fail("Local report file is too large");
    bytes.resize(got);
    return bytes;
}

// A new file only, readable by the user alone, written and flushed whole; a
// file that could not be completed is removed again.
ReportResult<void> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("Cannot create local report file");
    std::size_t put = 0;
    bool ok = true;
    while (ok && put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as a failure, so the loop cannot spin forever.
        ok = n > 0;
        if (ok) put += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // `close` stands first so that it runs even after an earlier failure; with the operands
    // swapped the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return fail("Cannot save local report file");
    }
    return {};
}

// Whether a file is there, following links. Only "not found" means none:
// any other failure must not pass for an empty store.
ReportResult<bool> file_exists(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return true;
    // A missing folder reports the same error, so loading before the first save finds nothing
    // rather than failing.
    if (errno == ENOENT) return false;
    return fail("Cannot inspect local report file");
}

std::string pid_text() { return std::to_string(static_cast<unsigned long long>(::getpid())); }

}  // namespace

// The process number separates processes, the clock separates runs that reuse a number, and the
// counter separates keys made within one clock tick. The three are joined in hex after "native-".
std::string new_local_key() {
    std::string key = "native-";
    append_hex(key, static_cast<std::uint64_t>(::getpid()));
    key.push_back('-');
    // The clock's 64-bit nanosecond count lasts until 2262; before 1970 it is 0.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    append_hex(key, ns > 0 ? static_cast<std::uint64_t>(ns) : 0);
    key.push_back('-');
    append_hex(key, key_counter.fetch_add(1, std::memory_order_relaxed));
    return key;
}

Draft Draft::new_draft() {
    Draft d;
    d.key = new_local_key();
    // A new draft starts with one empty paragraph, so its document is never an empty list.
    d.document.push_back(Block{BlockKind::paragraph, ""});
    return d;
}

ReportResult<std::filesystem::path> reports_data_dir() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. A relative one is an error below and does not fall back
    // to the home folder.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return fail("The user data folder is unavailable");
        base = std::filesystem::path(home) / ".local" / "share";
    }
    if (!base.is_absolute()) return fail("The user data folder is unavailable");
    return base / "Tovrin" / "reports";
}

std::filesystem::path profile_folder(const std::filesystem::path& data_dir,
                                     std::optional<std::string_view> service_address) {
    std::string_view address = service_address ? base::trim_unicode(*service_address) : std::string_view{};
    if (address.empty()) address = "unconfigured";
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    // Hashing turns an address of any length into a fixed-length name without slashes. Changing
    // the trimming above would give the same address another folder, and the drafts and profile
    // stored under the old name would no longer be found.
    const auto digest = net::sha256(address);
    return data_dir / ("profile-" + net::to_hex(digest));
}

std::optional<std::string_view> application_display_name(std::string_view app) {
    for (const AppKey& k : app_keys)
        if (k.key == app) return k.name;
    return std::nullopt;
}

ReportResult<ReportStore> ReportStore::open(std::filesystem::path folder, std::string_view app) {
    // The lookup doubles as the check on the key, which becomes part of a file name: "mail" gives
    // draft-mail.json. Nothing on disk is touched yet.
    if (!application_display_name(app)) return fail("Unknown report application");
    return ReportStore{std::move(folder), std::string(app)};
}

std::filesystem::path ReportStore::draft_path() const { return folder / ("draft-" + app + ".json"); }
std::filesystem::path ReportStore::profile_path() const { return folder / "owner.json"; }

ReportResult<Draft> ReportStore::load_draft() const {
    const auto path = draft_path();
    const auto exists = file_exists(path);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return Draft::new_draft();
    const auto bytes = read_local_file(path, max_draft_file_size);
    if (!bytes) return std::unexpected(bytes.error());
    auto draft = decode_draft(*bytes);
    // Returning a new draft here instead would let the next save overwrite the text that could not
    // be read.
    if (!draft) return fail("The saved report draft cannot be read; it has been preserved");
    return std::move(*draft);
}

ReportResult<void> ReportStore::save_draft(const Draft& draft) const {
    if (auto ok = ensure_reports_folder(folder); !ok) return ok;
    const auto bytes = encode_draft(draft);
    if (!bytes) return fail("Cannot encode report draft");
    // The same limit applies on loading, so a larger draft would be saved and then refused.
    if (bytes->size() > max_draft_file_size) return fail("Local report draft is too large");
    const auto path = draft_path();
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        return fail("Refusing to replace a non-regular report file");
    const auto temp = folder / ("draft-" + app + "." + pid_text() + "." +
                                std::to_string(temp_counter.fetch_add(1)) + ".tmp");
    // The content is flushed before the rename, and both names lie in one folder, so a reader sees
    // either the old draft or the whole new one.
    if (auto ok = write_new_file(temp, *bytes); !ok) return ok;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("Cannot replace local report draft");
    }
    (void)base::flush_folder(folder);
    return {};
}

// There are three outcomes: an error, an empty optional when no profile has been saved, or an
// owner that passed the same check as on saving.
ReportResult<std::optional<Owner>> ReportStore::load_profile() const {
    const auto path = profile_path();
    const auto exists = file_exists(path);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return std::optional<Owner>{};
    const auto bytes = read_local_file(path, max_profile_file_size);
    if (!bytes) return std::unexpected(bytes.error());
    auto owner = read_owner(*bytes);
    if (!owner) return fail("The local reporting profile cannot be read; it has been preserved");
    if (!valid_owner(*owner)) return fail("Invalid reporting profile");
    return std::optional<Owner>(std::move(*owner));
}

// Returns the owner that is stored, which may differ from the one passed in, so callers must go on
// with the result.
ReportResult<Owner> ReportStore::save_profile(const Owner& owner) const {
    if (!valid_owner(owner)) return fail("Invalid reporting profile");
    if (auto ok = ensure_reports_folder(folder); !ok) return std::unexpected(ok.error());
    {
        auto existing = load_profile();
        if (!existing) return std::unexpected(existing.error());
        if (*existing) return std::move(**existing);
    }
    std::string bytes;
    write_owner(bytes, owner);
    const auto temp = folder / (".owner-" + pid_text() + "-" + std::to_string(temp_counter.fetch_add(1)));
    if (auto ok = write_new_file(temp, bytes); !ok) return std::unexpected(ok.error());
    const auto path = profile_path();
    // A link never replaces: the first profile saved in the folder wins.
    const auto linked = base::try_hard_link(temp, path);
    ::unlink(temp.c_str());
    if (linked) {
        (void)base::flush_folder(folder);
        return owner;
    }
    // Only "exists" means that another process saved first; its profile is then loaded and
    // returned. If that file has vanished again by then, the caller is told to retry.
    if (linked.error() != std::errc::file_exists) return fail("Cannot safely save reporting profile");
    auto winner = load_profile();
    if (!winner) return std::unexpected(winner.error());
    if (!*winner) return fail("Reporting profile changed; retry");
    return std::move(**winner);
}

}  // namespace wavelark::qel_native_reports
