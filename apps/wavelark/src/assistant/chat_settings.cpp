/*
 * Reads, checks and saves the chat connection settings, a small JSON document with a version and
 * an optional endpoint and model. Loading goes through size-limited reading, strict parsing and
 * the same validation as typed input, and reports trouble as status text. Saving writes a
 * temporary file and renames it over the old one, so a reader finds either the old or the new
 * document. An empty config is a valid state throughout and means that no connection is set.
 */
#include "wavelark/shell/assistant/chat_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/base/text.hpp"
#include "wavelark/net/sha256.hpp"

namespace wavelark::shell {

namespace fs = std::filesystem;

namespace {

constexpr int temporary_attempts = 16;

// Shared by every save of the process, so that no two draw the same name.
std::atomic<std::uint64_t> temporary_counter{0};

std::unexpected<base::Error> settings_error(std::string text) {
    return std::unexpected<base::Error>(base::Error{std::move(text)});
}

std::string system_error(int code) { return std::strerror(code); }

// {"endpoint", "model"} or ["endpoint", "model"].
std::optional<std::pair<std::string, std::string>> read_config(const base::Json& v) {
    const base::Json* endpoint = nullptr;
    const base::Json* model = nullptr;
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            // An unknown key rejects the whole object, so a misspelt name is reported and not
            // silently ignored.
            if (key == "endpoint") endpoint = &value;
            else if (key == "model") model = &value;
            else return std::nullopt;
        }
    } else if (v.is_array() && v.size() == 2) {
        endpoint = &v[0];
        model = &v[1];
    }
    if (!endpoint || !model || !endpoint->is_string() || !model->is_string()) return std::nullopt;
    return std::pair(endpoint->get<std::string>(), model->get<std::string>());
}

// The config is empty both when the entry is absent and when it is null.
struct Document {
    std::uint32_t version = 0;
    std::optional<std::pair<std::string, std::string>> config;
};

// Accepts an object or a plain array: {"version":1} and [1] both give version 1 without a config.
// Repeated or unknown keys make the document invalid.
std::optional<Document> read_document(std::string_view bytes) {
    std::vector<base::JsonRepeatedKey> repeats;
    auto v = base::parse_json(bytes, {.repeated_keys = &repeats});
    if (!v || !repeats.empty()) return std::nullopt;
    const base::Json* version = nullptr;
    const base::Json* config = nullptr;
    if (v->is_object()) {
        for (const auto& [key, value] : v->items()) {
            if (key == "version") version = &value;
            else if (key == "config") config = &value;
            else return std::nullopt;
        }
    } else if (v->is_array() && (v->size() == 1 || v->size() == 2)) {
        version = &(*v)[0];
        if (v->size() == 2) config = &(*v)[1];
    }
    // The range is tested before the cast to 32 bits, so 4294967296 is refused and does not wrap
    // to 0.
    if (!version || !version->is_number_unsigned() || version->get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    Document doc{static_cast<std::uint32_t>(version->get<std::uint64_t>()), std::nullopt};
    if (config && !config->is_null()) {
        doc.config = read_config(*config);
        // A config that is present but malformed fails the document; it must not pass for a
        // missing one.
        if (!doc.config) return std::nullopt;
    }
    return doc;
}

}  // namespace

// Tells three results apart: an error, a valid document without a connection, and a checked
// connection. Values from the file are validated again, since it may have been edited by hand.
base::Result<std::optional<Config>> parse_chat_settings(std::string_view bytes) {
    const auto doc = read_document(bytes);
    if (!doc) return settings_error("Invalid Chat Connection settings");
    if (doc->version != 1) return settings_error("Unsupported Chat Connection version");
    if (!doc->config) return std::optional<Config>();
    auto checked = qel_assistant::validate_chat_connection(doc->config->first, doc->config->second);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::optional<Config>(Config{std::move(checked->endpoint), std::move(checked->model)});
}

LoadedChatSettings load_chat_settings(const std::optional<fs::path>& settings_dir) {
    LoadedChatSettings out;
    if (!settings_dir) {
        out.status = "Could not locate the user settings folder";
        return out;
    }
    // Set before the file is examined, so saving still has a target when the file is missing or
    // unreadable.
    out.path = *settings_dir / chat_settings_file_name;
    std::error_code ec;
    const auto status = fs::symlink_status(*out.path, ec);
    if (ec) {
        // A missing file is the normal first start and leaves status empty, whether it shows up
        // here or as the not_found type below.
        if (ec != std::errc::no_such_file_or_directory) out.status = ec.message();
        return out;
    }
    if (status.type() == fs::file_type::not_found) return out;
    // The type tests come first because file_size() would follow a link. If reading the size
    // fails, ec is set and its message is used.
    if (status.type() == fs::file_type::symlink || status.type() == fs::file_type::directory ||
        fs::file_size(*out.path, ec) > max_chat_settings_bytes || ec) {
        out.status = ec ? ec.message() : "Invalid Chat Connection settings";
        return out;
    }
    // O_NOFOLLOW repeats the link test at the moment of opening, as the file may have changed
    // since it was examined.
    const int fd = ::open(out.path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        out.status = system_error(errno);
        return out;
    }
    // One byte more than the limit, so a file that grew after the size test fills the extra byte
    // and is refused, not cut short.
    std::string bytes(max_chat_settings_bytes + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.status = system_error(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (got > max_chat_settings_bytes) {
        out.status = "Chat Connection settings exceed the size limit";
        return out;
    }
    auto parsed = parse_chat_settings(bytes);
    if (parsed) out.config = std::move(*parsed);
    else out.status = parsed.error().text;
    return out;
}

// Without a connection the result is {"version":1,"config":null}, which parse_chat_settings()
// reads back as an empty config.
std::string write_chat_settings(const std::optional<Config>& config) {
    std::string out = "{\"version\":1,\"config\":";
    if (config) {
        out += "{\"endpoint\":";
        base::append_json_string(out, config->endpoint);
        out += ",\"model\":";
        base::append_json_string(out, config->model);
        out += "}";
    } else {
        out += "null";
    }
    out += "}";
    return out;
}

// Creates the folder if needed, then writes, syncs, closes and renames, in that order. On success
// it hands back the config it was given.
base::Result<std::optional<Config>> save_chat_settings(const fs::path& path, const std::optional<Config>& config) {
    const fs::path folder = path.parent_path();
    if (folder.empty()) return settings_error("Invalid settings folder");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return settings_error(ec.message());
    const std::string document = write_chat_settings(config);

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < temporary_attempts && fd < 0; ++attempt) {
        const std::uint64_t n = temporary_counter.fetch_add(1);
        // The process id separates running programs and the counter separates saves within one:
        // process 4242 starts with ".assistant-4242-0.tmp". The same folder keeps the rename
        // within one file system.
        temporary = folder / (".assistant-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name already taken is worth another attempt; other errors would repeat.
        if (fd < 0 && errno != EEXIST) return settings_error(system_error(errno));
    }
    if (fd < 0) return settings_error("Could not reserve a settings file");

    // Takes the error code as an argument because close() and unlink() may overwrite errno.
    auto give_up = [&](int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return settings_error(system_error(code));
    };
    std::string_view rest = document;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as an I/O error, otherwise the loop could run forever.
        if (n <= 0) return give_up(n < 0 ? errno : EIO);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) return give_up(errno);
    const int closing = ::close(fd);
    // Cleared before the result is tested, so give_up() does not close the same descriptor twice.
    fd = -1;
    if (closing != 0) return give_up(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(errno);
    return config;
}

// A blank address means "no connection" and the model is then ignored.
base::Result<std::optional<Config>> chat_config_from_inputs(std::string_view address, std::string_view model) {
    if (base::trim_unicode(address).empty()) return std::optional<Config>();
    auto checked = qel_assistant::validate_chat_connection(address, model);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::optional<Config>(Config{std::move(checked->endpoint), std::move(checked->model)});
}

// The same endpoint gives the same account, so each address has its own key. 28 of the 32 digest
// bytes make 56 hex digits, 62 characters with the prefix. Changing either would leave stored keys
// unreachable.
std::string credential_account(std::string_view endpoint) {
    const auto digest = net::sha256(endpoint);
    return "audio-" + net::to_hex(std::span(digest).first(28));
}

}  // namespace wavelark::shell
