#include "wavelark/qel_assistant/catalog.hpp"

#include "guide_error.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "wavelark/base/text.hpp"

namespace wavelark::qel_assistant {

namespace {

constexpr std::size_t max_app_bytes = 128;
constexpr std::size_t max_version_bytes = 64;
constexpr std::size_t max_id_bytes = 256;
constexpr std::size_t max_label_bytes = 512;
constexpr std::size_t max_menu_names = 8;
constexpr std::size_t max_menu_name_bytes = 256;
constexpr std::size_t max_shortcut_bytes = 128;

bool entry_fits(const CatalogEntry& e) {
    if (e.id.empty() || e.id.size() > max_id_bytes || e.label.size() > max_label_bytes) return false;
    if (e.menu.size() > max_menu_names) return false;
    for (const auto& name : e.menu)
        if (name.size() > max_menu_name_bytes) return false;
    return !e.shortcut || e.shortcut->size() <= max_shortcut_bytes;
}

bool put_string(std::string& out, std::string_view text) {
    if (!base::is_valid_utf8(text)) return false;
    base::append_json_string(out, text);
    return true;
}

bool put_entry(std::string& out, const CatalogEntry& e) {
    out += "{\"id\":";
    if (!put_string(out, e.id)) return false;
    out += ",\"label\":";
    if (!put_string(out, e.label)) return false;
    out += ",\"menu\":[";
    for (std::size_t i = 0; i < e.menu.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (!put_string(out, e.menu[i])) return false;
    }
    out += "],\"shortcut\":";
    if (e.shortcut) {
        if (!put_string(out, *e.shortcut)) return false;
    } else {
        out += "null";
    }
    out += e.enabled ? ",\"enabled\":true}" : ",\"enabled\":false}";
    return true;
}

}  // namespace

base::Result<std::string> write_catalog_declared(const GuideCatalog& catalog) {
    std::string out;
    out += "{\"schema\":";
    out += std::to_string(catalog.schema);
    out += ",\"app\":";
    bool ok = put_string(out, catalog.app);
    out += ",\"version\":";
    ok = ok && put_string(out, catalog.version);
    out += ",\"commands\":[";
    for (std::size_t i = 0; ok && i < catalog.commands.size(); ++i) {
        if (i > 0) out.push_back(',');
        ok = put_entry(out, catalog.commands[i]);
    }
    out += "]}";
    if (!ok) return guide_error("Cannot encode command catalog");
    return out;
}

base::Result<void> validate_guide_catalog(const GuideCatalog& catalog, std::string_view question) {
    if (catalog.schema != 1) return guide_error("Unsupported command guide schema");
    if (question.size() > max_question_bytes || base::trim_unicode(question).empty())
        return guide_error("Enter a question of at most 4096 bytes");
    if (catalog.app.size() > max_app_bytes || catalog.version.size() > max_version_bytes ||
        catalog.commands.size() > max_catalog_entries)
        return guide_error("Command catalog exceeds guide limits");
    std::set<std::string_view> seen;
    for (const auto& entry : catalog.commands)
        if (!entry_fits(entry) || !seen.insert(entry.id).second)
            return guide_error("Invalid or duplicate command catalog entry");
    auto text = write_catalog_declared(catalog);
    if (!text) return std::unexpected(std::move(text.error()));
    if (text->size() > max_catalog_bytes) return guide_error("Command catalog exceeds guide byte limit");
    return {};
}

base::Json catalog_entry_value(const CatalogEntry& entry) {
    base::Json v = base::Json::object();
    v["enabled"] = entry.enabled;
    v["id"] = entry.id;
    v["label"] = entry.label;
    v["menu"] = entry.menu;
    v["shortcut"] = entry.shortcut ? base::Json(*entry.shortcut) : base::Json(nullptr);
    return v;
}

base::Json catalog_value(const GuideCatalog& catalog) {
    base::Json commands = base::Json::array();
    for (const auto& entry : catalog.commands) commands.push_back(catalog_entry_value(entry));
    base::Json v = base::Json::object();
    v["app"] = catalog.app;
    v["commands"] = std::move(commands);
    v["schema"] = catalog.schema;
    v["version"] = catalog.version;
    return v;
}

}  // namespace wavelark::qel_assistant
