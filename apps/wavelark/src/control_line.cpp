/*
 * Interprets one line of text from a control connection, either as a JSON request or as the
 * opening line of an HTTP request. The connection loop asks the HTTP question first, and just for
 * its first non-blank line, before it parses anything.
 */
#include "wavelark/shell/control_line.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace wavelark::shell {
namespace {

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// Malformed JSON is the one error here. A valid value such as 5 or [] yields a null id, an empty
// method and empty params, and a method that is not a string stays empty; params of any JSON type
// pass through unchanged.
std::expected<ControlLine, std::string> parse_control_line(std::string_view line) {
    auto parsed = base::parse_json(line);
    if (!parsed) return std::unexpected(fmt::format("bad JSON: {}", parsed.error().message()));
    ControlLine request{nullptr, {}, base::Json::object()};
    if (parsed->is_object()) {
        if (auto it = parsed->find("id"); it != parsed->end()) request.id = std::move(*it);
        if (auto it = parsed->find("method"); it != parsed->end() && it->is_string())
            request.method = it->get<std::string>();
        if (auto it = parsed->find("params"); it != parsed->end()) request.params = std::move(*it);
    }
    return request;
}

// "POST /run HTTP/1.1" splits at its first and last space into POST, /run and HTTP/1.1 and
// matches. A JSON object fails early, since a brace is no token character.
bool is_http_request_line(std::string_view line) {
    const auto first_space = line.find(' ');
    if (first_space == 0 || first_space == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first_space);
    for (char c : method)
        if (!is_token_char(c)) return false;
    const auto last_space = line.rfind(' ');
    if (last_space == first_space) return false;
    const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
    if (target.empty() || target.find(' ') != std::string_view::npos) return false;
    return line.substr(last_space + 1).starts_with("HTTP/1.");
}

}  // namespace wavelark::shell
