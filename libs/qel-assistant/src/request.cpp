/*
 * Builds a chat completion request that asks a model to choose commands from a supplied catalog,
 * sends it over HTTP or HTTPS, and turns the reply into catalog entries. request_command_guide
 * drives the whole path: address and model check, body, optional key header, send, then
 * read_model_reply, which hands the message text to accept_model_selection. The reply is matched
 * against the catalog, so the entries handed back come from the caller's list and not from the
 * model's text. Failures travel as error results with text meant for the user, and the cancel flag
 * is polled between steps rather than during the send.
 */
#include "wavelark/qel_assistant/request.hpp"

#include "guide_error.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"
#include "wavelark/net/http.hpp"
#include "wavelark/qel_assistant/url.hpp"

namespace wavelark::qel_assistant {

namespace {

constexpr std::size_t max_address_bytes = 2048;
constexpr std::size_t max_model_bytes = 128;
constexpr std::size_t max_selected_ids = 8;

// Covers the C0 range, DEL and the C1 range, so U+0085 counts as a control character although it
// lies outside ASCII.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Any control character, or (with `white`) any white space; invalid UTF-8
// counts as such a character too.
bool has_control(std::string_view text, bool white) {
    // Validity comes first, so the decoding loop below runs on well-formed text.
    if (!base::is_valid_utf8(text)) return true;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = base::utf8_next(text, pos);
        if (is_control(c) || (white && base::is_unicode_whitespace(c))) return true;
    }
    return false;
}

// `net` must have its bits below the prefix set to zero, or nothing can match. For 0xAC100000 with
// 12 bits the mask is 0xFFF00000: 0xAC1F0001 masks to 0xAC100000 and matches, while 0xAC200001
// does not.
bool in_ipv4(std::uint32_t a, std::uint32_t net, int bits) {
    // Zero bits needs its own case because shifting a 32-bit value by 32 is undefined in C++.
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (a & mask) == net;
}

// The hosts that plain http may reach: this machine and private networks.
bool is_local_or_private(const UrlHost& host) {
    switch (host.kind) {
    case UrlHost::Kind::Domain:
        return host.text == "localhost" || host.text.ends_with(".local");
    case UrlHost::Kind::Ipv4: {
        const std::uint32_t a = host.ipv4;
        // In order: 10/8, loopback 127/8, 172.16/12, 192.168/16, link-local 169.254/16 and the
        // shared range 100.64/10. A range added here becomes reachable without TLS, key included.
        return in_ipv4(a, 0x0A000000, 8) || in_ipv4(a, 0x7F000000, 8) || in_ipv4(a, 0xAC100000, 12) ||
               in_ipv4(a, 0xC0A80000, 16) || in_ipv4(a, 0xA9FE0000, 16) || in_ipv4(a, 0x64400000, 10);
    }
    case UrlHost::Kind::Ipv6: {
        const auto& p = host.ipv6;
        const bool loopback = p[7] == 1 && std::all_of(p.begin(), p.begin() + 7, [](auto v) { return v == 0; });
        // The masks keep the first 7 and 10 bits, which gives unique local fc00::/7 and link-local
        // fe80::/10.
        return loopback || (p[0] & 0xFE00) == 0xFC00 || (p[0] & 0xFFC0) == 0xFE80;
    }
    case UrlHost::Kind::Opaque:
        return false;
    }
    return false;
}

// The selection: {"command_ids": [...]} or its positional form [[...]].
std::optional<std::vector<std::string>> read_selection(std::string_view content) {
    std::vector<base::JsonRepeatedKey> repeats;
    auto value = base::parse_json(content, {.repeated_keys = &repeats});
    // A repeated key is refused, since with two "command_ids" lists it would be unclear which one
    // the model meant.
    if (!value || !repeats.empty()) return std::nullopt;
    const base::Json* ids = nullptr;
    if (value->is_object()) {
        if (value->size() != 1 || !value->contains("command_ids")) return std::nullopt;
        ids = &(*value)["command_ids"];
    } else if (value->is_array()) {
        if (value->size() != 1) return std::nullopt;
        // The single element must itself be a list: [["a"]] passes, while ["a"] stops at the
        // is_array test below.
        ids = &(*value)[0];
    } else {
        return std::nullopt;
    }
    if (!ids->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& id : *ids) {
        if (!id.is_string()) return std::nullopt;
        out.push_back(id.get<std::string>());
    }
    // An empty list is a valid selection and differs from nullopt, which means the shape was
    // wrong.
    return out;
}

std::string failure_text(const net::HttpError& error) {
    if (error.kind == net::HttpFailure::Timeout) {
        switch (error.limit) {
        case net::HttpLimit::Connect: return "Connection to the model service timed out";
        case net::HttpLimit::Head:
        case net::HttpLimit::Stall: return "Model request timed out. Local guide is still available.";
        default: return "Model request timed out. The provider may be busy; Local guide is still available.";
        }
    }
    return "Model service could not be reached";
}

}  // namespace

// Refusing control characters keeps line breaks out of the authorization header that the key
// becomes part of. An ordinary space is allowed.
bool is_valid_api_key(std::string_view key) { return key.size() <= max_api_key_bytes && !has_control(key, false); }

base::Result<ModelEndpoint> validate_chat_connection(std::string_view address, std::string_view model) {
    const std::string_view trimmed = base::trim_unicode(address);
    // White space must be refused before parse_url, which would silently drop tabs and line breaks
    // and so accept an address other than the one typed.
    if (trimmed.size() > max_address_bytes || has_control(trimmed, true))
        return guide_error("Invalid model service address");
    auto url = parse_url(trimmed);
    if (!url) return guide_error("Use a complete HTTP or HTTPS model service address");
    // Query and fragment are tested for presence, not content, so an address that ends in a bare
    // "?" is refused too.
    if ((url->scheme != "http" && url->scheme != "https") || !url->host || !url->username.empty() ||
        !url->password.empty() || url->query || url->fragment)
        return guide_error("Use a model service address without credentials, query or fragment");
    if (url->scheme == "http" && !is_local_or_private(*url->host))
        return guide_error("Internet model services require HTTPS");
    const std::string_view name = base::trim_unicode(model);
    if (name.empty() || name.size() > max_model_bytes || has_control(name, false))
        return guide_error("Enter a model name (at most 128 bytes)");
    // href gives an empty path as "/", and the request appends "/chat/completions", so trailing
    // slashes go first. A path of "/v1//" becomes "/v1".
    std::string endpoint = url->href();
    while (endpoint.ends_with('/')) endpoint.pop_back();
    return ModelEndpoint{std::move(endpoint), std::string(name)};
}

base::Result<std::string> build_guide_request_body(const ModelEndpoint& endpoint, const GuideCatalog& catalog,
                                                   std::string_view question) {
    if (auto ok = validate_guide_catalog(catalog, question); !ok) return std::unexpected(std::move(ok.error()));
    // Our writer would turn a byte that is no UTF-8 into U+FFFD; the model
    // must see what was asked or nothing.
    if (!base::is_valid_utf8(question) || !base::is_valid_utf8(endpoint.model))
        return guide_error("Cannot encode guide request");
    base::Json user = base::Json::object();
    user["context"] = catalog_value(catalog);
    user["question"] = std::string(question);
    base::Json body = base::Json::object();
    body["max_tokens"] = 512;
    // The user message is a JSON document written out as a string, so catalog and question are
    // escaped once in `user` and again when the body is written.
    body["messages"] = base::Json::array({
        base::Json::object({{"content", std::string(guide_system_prompt)}, {"role", "system"}}),
        base::Json::object({{"content", base::write_json(user, base::JsonStyle::Compact)}, {"role", "user"}}),
    });
    body["model"] = endpoint.model;
    body["response_format"] = base::Json::object({{"type", "json_object"}});
    body["temperature"] = 0;
    std::string text = base::write_json(body, base::JsonStyle::Compact);
    // Measured on the finished text, because both rounds of escaping can make it much longer than
    // the question and catalog.
    if (text.size() > max_request_body_bytes) return guide_error("Guide request exceeds byte limit");
    return text;
}

base::Result<void> check_guide_cancelled(const std::atomic<bool>& cancel) {
    // Relaxed order is enough: the flag is read by itself and no other data is published through
    // it.
    if (cancel.load(std::memory_order_relaxed)) return guide_error("Guide request cancelled");
    return {};
}

base::Result<GuideResult> accept_model_selection(const GuideCatalog& catalog, std::string_view question,
                                                 std::string_view content) {
    // read_model_reply arrives here without having checked the catalog, so the check is made
    // again.
    if (auto ok = validate_guide_catalog(catalog, question); !ok) return std::unexpected(std::move(ok.error()));
    if (content.size() > max_response_bytes) return guide_error("Model reply exceeds guide limit");
    auto ids = read_selection(content);
    if (!ids) return guide_error("The model did not return a command selection");
    if (ids->size() > max_selected_ids) return guide_error("The model selected too many commands");
    GuideResult result{{}, true};
    // The views point into the strings of `ids`, which must stay unchanged while this set is in
    // use.
    std::set<std::string_view> taken;
    for (const auto& id : *ids) {
        if (!taken.insert(id).second) return guide_error("The model repeated a command");
        const auto it = std::find_if(catalog.commands.begin(), catalog.commands.end(),
                                     [&](const CatalogEntry& e) { return e.id == id; });
        if (it == catalog.commands.end()) return guide_error("The model selected a command outside the supplied candidates");
        // Entries keep the order in which the model named them, not the catalog's order.
        result.entries.push_back(*it);
    }
    return result;
}

base::Result<GuideResult> request_command_guide(const Config& config, const base::SecretBuffer* api_key,
                                                const GuideCatalog& catalog, std::string_view question,
                                                const std::atomic<bool>& cancel, const GuideRequestOptions& options) {
    auto endpoint = validate_chat_connection(config.endpoint, config.model);
    if (!endpoint) return std::unexpected(std::move(endpoint.error()));
    if (auto ok = check_guide_cancelled(cancel); !ok) return std::unexpected(std::move(ok.error()));
    auto body = build_guide_request_body(*endpoint, catalog, question);
    if (!body) return std::unexpected(std::move(body.error()));

    // A null pointer and an empty buffer both mean that no authorization header is sent.
    const bool with_key = api_key && !api_key->empty();
    if (with_key && !is_valid_api_key(api_key->view()))
        return guide_error("Invalid API key");
    base::SecretBuffer authorization;
    net::HttpRequest request;
    request.method = "POST";
    request.headers = {{"content-type", "application/json"}};
    if (with_key) {
        // The prefix takes 22 bytes, so 32 extra leaves room for prefix and key without the buffer
        // having to grow while it holds the key.
        authorization.reserve(api_key->size() + 32);
        authorization.append("authorization: Bearer ");
        authorization.append(api_key->view());
        // The request holds a pointer to `authorization`, which therefore has to outlive the send.
        request.secret_headers.push_back(&authorization);
    }
    request.body = *body;
    net::HttpSettings settings;
    settings.total = options.total;
    settings.connect = options.connect;
    // validate_chat_connection has checked this address alone; a redirect target would not have
    // passed its HTTPS and private network rules.
    settings.max_redirects = 0;
    // Lets an error status come back as a response, so that the status test below can report its
    // number.
    settings.error_statuses_fail = false;
    settings.user_agent = "tovrin-native-command-guide/1.0";
    settings.extra_root_pem = options.extra_root_pem;
    // Leaves room for one byte over the limit, the smallest excess that the size check in
    // read_model_reply refuses.
    settings.body_limit = max_response_bytes + 1;

    net::HttpClient client;
    auto response = client.send(endpoint->endpoint + "/chat/completions", request, settings);
    // A failure before the response head is reported by its cause, even if the user has cancelled
    // meanwhile. For a failure after the head, cancellation is checked first and takes precedence.
    if (!response && !response.error().after_head) return guide_error(failure_text(response.error()));
    if (auto ok = check_guide_cancelled(cancel); !ok) return std::unexpected(std::move(ok.error()));
    if (!response) return guide_error("Could not read model response");
    if (response->head.status != 200)
        return guide_error("Model service returned HTTP " + std::to_string(response->head.status));
    if (auto ok = check_guide_cancelled(cancel); !ok) return std::unexpected(std::move(ok.error()));
    return read_model_reply(catalog, question, response->body);
}

base::Result<GuideResult> read_model_reply(const GuideCatalog& catalog, std::string_view question,
                                           std::string_view body) {
    if (body.size() > max_response_bytes) return guide_error("Model response exceeds guide limit");
    auto document = base::parse_json(body);
    if (!document) return guide_error("Model service returned invalid JSON");
    // Looks at the first choice alone; further choices in the reply are ignored.
    const base::Json::json_pointer pointer("/choices/0/message/content");
    const base::Json* content = nullptr;
    try {
        if (document->contains(pointer)) content = &document->at(pointer);
    } catch (const base::Json::exception&) {
        // A lookup that throws is treated like a missing value and ends in the same error below.
        content = nullptr;
    }
    if (!content || !content->is_string()) return guide_error("Model response contains no command selection");
    // The reference points into `document`, which lives until this call has returned.
    return accept_model_selection(catalog, question, content->get_ref<const std::string&>());
}

}  // namespace wavelark::qel_assistant
