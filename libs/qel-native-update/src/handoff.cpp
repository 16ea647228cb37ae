#include "wavelark/qel_native_update/handoff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "posix_io.hpp"
#include "records.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/net/sha256.hpp"
#include "wavelark/qel_native_update/cache.hpp"
#include "wavelark/qel_native_update/config.hpp"
#include "wavelark/qel_native_update/status.hpp"

namespace wavelark::qel_native_update {

namespace fs = std::filesystem;

template <class V>
void describe(V& v, Ticket*) {
    v.record("Ticket");
    v.field("envelope", &Ticket::envelope);
    v.field("package", &Ticket::package);
    v.field("restart", &Ticket::restart);
    v.field("previous_hash", &Ticket::previous_hash);
    v.field("parent_pid", &Ticket::parent_pid);
    v.field("restart_args", &Ticket::restart_args);
}

namespace {

constexpr std::array<std::string_view, 2> os_string_names = {"Unix", "Windows"};
constexpr std::array<base::record::VariantKind, 2> os_string_kinds = {base::record::VariantKind::Newtype,
                                                                      base::record::VariantKind::Newtype};

class TicketReader : public records::Reader {
public:
    using Reader::Reader;
    using Reader::read;

    bool read(std::vector<std::uint8_t>& out) {
        return base::record::read_seq(*this, "a sequence", [&](std::size_t) {
            std::uint8_t b = 0;
            if (!base::record::read_integer(*this, b)) return false;
            out.push_back(b);
            return true;
        });
    }
    bool read(std::vector<OsArgument>& out) {
        return base::record::read_seq(*this, "a sequence", [&](std::size_t) {
            OsArgument arg;
            if (!read(arg)) return false;
            out.push_back(std::move(arg));
            return true;
        });
    }
    bool read(OsArgument& out) {
        std::size_t index = 0;
        return base::record::read_enum(*this, os_string_names, os_string_kinds, index, [&](std::size_t i) {
            if (i == 0) return custom("cannot deserialize Unix OS string on Windows");
            std::u16string units;
            if (!base::record::read_seq(*this, "a sequence", [&](std::size_t) {
                    std::uint16_t u = 0;
                    if (!base::record::read_integer(*this, u)) return false;
                    units.push_back(static_cast<char16_t>(u));
                    return true;
                }))
                return false;
            // A POSIX argument is UTF-8; an unpaired surrogate has no such form.
            auto text = utf8_of(units);
            if (!text) return custom("argument is not valid UTF-16");
            out.text = std::move(*text);
            return true;
        });
    }
};

using posix_io::flush_and_close;
using posix_io::io_failure;
using posix_io::write_all;

// Creates a new file; an existing one of the name fails.
UpdateResult<int> create_new(const fs::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return io_failure(path, errno);
    return fd;
}

UpdateResult<void> check_not_expired(Platform& platform, const Manifest& m) {
    auto now = unix_seconds(platform);
    if (!now) return std::unexpected(now.error());
    if (*now >= m.expires_at) return update_failure("Update metadata expired; check again before installing");
    return {};
}

// The helper copy of the executable, hashed in the same pass.
UpdateResult<std::string> copy_executable(const fs::path& exe, int to, const fs::path& to_path,
                                          const std::atomic<bool>& cancel) {
    auto from = open_for_reading(exe);
    if (!from) return std::unexpected(UpdateError::from_io(from.error().message()));
    net::Sha256 hash;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        if (cancel.load()) return update_failure("Update cancelled");
        auto n = from->read(buffer);
        if (!n) return std::unexpected(UpdateError::from_io(n.error().message()));
        if (*n == 0) break;
        const std::span piece(buffer.data(), *n);
        if (auto w = write_all(to, to_path, piece); !w) return std::unexpected(w.error());
        hash.update(piece);
    }
    return net::to_hex(hash.finish());
}

}  // namespace

std::u16string utf16_of(std::string_view utf8) {
    std::u16string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = base::utf8_next(utf8, pos);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<std::string> utf8_of(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        base::utf8_append(out, c);
    }
    return out;
}

UpdateResult<std::string> write_ticket_json(const Ticket& t) {
    if (!base::is_valid_utf8(t.package) || !base::is_valid_utf8(t.restart))
        return update_failure("path contains invalid UTF-8 characters");
    std::string out = "{\"envelope\":[";
    for (std::size_t i = 0; i < t.envelope.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(t.envelope[i]);
    }
    out += "],\"package\":";
    base::append_json_string(out, t.package);
    out += ",\"restart\":";
    base::append_json_string(out, t.restart);
    out += ",\"previous_hash\":";
    base::append_json_string(out, t.previous_hash);
    out += ",\"parent_pid\":" + std::to_string(t.parent_pid) + ",\"restart_args\":[";
    for (std::size_t i = 0; i < t.restart_args.size(); ++i) {
        if (i) out += ',';
        out += "{\"Windows\":[";
        // Arguments that are not UTF-8 reach the ticket replaced, never torn.
        const std::u16string units = utf16_of(base::utf8_lossy(t.restart_args[i].text));
        for (std::size_t j = 0; j < units.size(); ++j) {
            if (j) out += ',';
            out += std::to_string(static_cast<unsigned>(units[j]));
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

UpdateResult<Ticket> read_ticket_json(std::string_view bytes) {
    return records::read_closed<Ticket, TicketReader>(bytes, "Ticket");
}

UpdateHandoff::UpdateHandoff(fs::path helper, fs::path ticket, DownloadedUpdate downloaded)
    : helper_path(std::move(helper)), ticket_path(std::move(ticket)), update(std::move(downloaded)) {}

UpdateHandoff::UpdateHandoff(UpdateHandoff&& o) noexcept
    : helper_path(std::move(o.helper_path)),
      ticket_path(std::move(o.ticket_path)),
      update(std::move(o.update)),
      helper_created(std::exchange(o.helper_created, false)),
      ticket_created(std::exchange(o.ticket_created, false)),
      started(o.started) {}

UpdateHandoff& UpdateHandoff::operator=(UpdateHandoff&& o) noexcept {
    if (this != &o) {
        discard();
        helper_path = std::move(o.helper_path);
        ticket_path = std::move(o.ticket_path);
        update = std::move(o.update);
        helper_created = std::exchange(o.helper_created, false);
        ticket_created = std::exchange(o.ticket_created, false);
        started = o.started;
    }
    return *this;
}

UpdateHandoff::~UpdateHandoff() { discard(); }

void UpdateHandoff::discard() {
    if (started) return;
    if (helper_created) ::unlink(helper_path.c_str());
    if (ticket_created) ::unlink(ticket_path.c_str());
    helper_created = ticket_created = false;
}

UpdateResult<UpdateHandoff> prepare_update_handoff(Platform& platform, const DownloadedUpdate& downloaded,
                                                   const std::atomic<bool>& cancel) {
    if (auto ok = verify_package_file(downloaded, cancel); !ok) return std::unexpected(ok.error());
    if (auto ok = check_not_expired(platform, downloaded.update.manifest); !ok) return std::unexpected(ok.error());
    auto own = platform.own_executable();
    if (!own) return std::unexpected(own.error());
    auto exe = platform.canonical(*own);
    if (!exe) return std::unexpected(exe.error());
    if (exe->has_parent_path() && is_portable_install(exe->parent_path()))
        return update_failure("Portable builds require manual replacement; automatic MSI installation is disabled");
    const fs::path cache = downloaded.path.parent_path();
    if (cache.empty()) return update_failure("Update cache directory is missing");
    struct stat st{};
    if (::stat(exe->c_str(), &st) != 0) return io_failure(*exe, errno);
    const fs::path spare[] = {downloaded.path};
    if (auto room = make_cache_room(cache, static_cast<std::uint64_t>(st.st_size), spare); !room)
        return std::unexpected(room.error());

    const std::string stem = std::to_string(platform.own_pid()) + "-" + std::to_string(next_update_file_number());
    UpdateHandoff handoff(cache / ("update-helper-" + stem + ".exe"), cache / ("update-ticket-" + stem + ".json"),
                          downloaded);
    // Only this user may run or change the helper.
    auto helper = create_new(handoff.helper_path, 0700);
    if (!helper) return std::unexpected(helper.error());
    handoff.helper_created = true;
    auto digest = copy_executable(*exe, *helper, handoff.helper_path, cancel);
    if (!digest) {
        ::close(*helper);
        return std::unexpected(digest.error());
    }
    if (auto ok = flush_and_close(*helper, handoff.helper_path); !ok) return std::unexpected(ok.error());

    Ticket ticket;
    ticket.envelope.assign(downloaded.update.envelope.begin(), downloaded.update.envelope.end());
    auto package = platform.canonical(downloaded.path);
    if (!package) return std::unexpected(package.error());
    ticket.package = package->string();
    ticket.restart = exe->string();
    ticket.previous_hash = std::move(*digest);
    ticket.parent_pid = platform.own_pid();
    for (std::string& a : platform.own_arguments()) ticket.restart_args.push_back({std::move(a)});
    if (cancel.load()) return update_failure("Update cancelled");

    auto ticket_fd = create_new(handoff.ticket_path, 0600);
    if (!ticket_fd) return std::unexpected(ticket_fd.error());
    handoff.ticket_created = true;
    auto bytes = write_ticket_json(ticket);
    if (!bytes) {
        ::close(*ticket_fd);
        return std::unexpected(UpdateError::from_json(bytes.error().message()));
    }
    const std::span data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (auto w = write_all(*ticket_fd, handoff.ticket_path, data); !w) {
        ::close(*ticket_fd);
        return std::unexpected(w.error());
    }
    if (auto ok = flush_and_close(*ticket_fd, handoff.ticket_path); !ok) return std::unexpected(ok.error());
    return handoff;
}

UpdateResult<fs::path> launch_update_helper(Platform& platform, UpdateHandoff& handoff) {
    if (handoff.started) return update_failure("This update handoff has already started");
    if (auto ok = check_not_expired(platform, handoff.update.update.manifest); !ok) return std::unexpected(ok.error());
    auto process = platform.start({handoff.helper_path, {std::string(apply_update_switch), handoff.ticket_path.string()}, {}});
    if (!process) return std::unexpected(process.error());
    platform.release(*process);
    handoff.started = true;
    return status_path_for(handoff.ticket_path);
}

}  // namespace wavelark::qel_native_update
