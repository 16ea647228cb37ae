#pragma once
// The Chat Connection: the user's chat-completions service (base address
// and model) in "assistant-connection.json" in the settings folder, apart
// from every other setting. The API key is never in this file: it lives in
// the credential store under the account `credential_account` derives from
// the address.
//
// The file is read once when the assistant is created; a save goes through
// a temporary file in the same folder and a rename, on the settings worker.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wavelark/base/result.hpp"
#include "wavelark/qel_assistant/request.hpp"

namespace wavelark::shell {

using qel_assistant::Config;

inline constexpr std::string_view chat_settings_file_name = "assistant-connection.json";
inline constexpr std::size_t max_chat_settings_bytes = 8192;

struct LoadedChatSettings {
    std::optional<std::filesystem::path> path;  // known whenever the folder is
    std::optional<Config> config;
    std::string status;  // empty when there is nothing to report
};

LoadedChatSettings load_chat_settings(const std::optional<std::filesystem::path>& settings_dir);

// None: no connection.
base::Result<std::optional<Config>> parse_chat_settings(std::string_view bytes);

// The document as written: compact, members in order, "config" null when
// there is no connection.
std::string write_chat_settings(const std::optional<Config>& config);

// The Config now on disk.
base::Result<std::optional<Config>> save_chat_settings(const std::filesystem::path& path,
                                                       const std::optional<Config>& config);

// What "Save chat settings" saves from the window's inputs: none for an
// empty address, else the checked connection.
base::Result<std::optional<Config>> chat_config_from_inputs(std::string_view address, std::string_view model);

// "audio-" and the first 56 hexadecimal digits of the endpoint's SHA-256.
std::string credential_account(std::string_view endpoint);

}  // namespace wavelark::shell
