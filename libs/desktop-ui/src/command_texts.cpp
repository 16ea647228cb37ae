// The texts the interface shows for commands: the menu path and title of a
// row, the status-line text of an error, and which argument a row asks a
// path for.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "wavelark/desktop_ui/command_texts.hpp"
#include "wavelark/desktop_ui/language.hpp"
#include "wavelark/engine/catalog.hpp"

namespace wavelark::desktop_ui {

namespace {

std::string fill(std::string_view pattern, std::string_view a) {
    return fmt::format(fmt::runtime(translate(pattern)), a);
}
std::string fill(std::string_view pattern, std::string_view a, std::string_view b) {
    return fmt::format(fmt::runtime(translate(pattern)), a, b);
}

}  // namespace

std::optional<std::string_view> command_path_arg(std::string_view name) {
    const engine::CommandSpec* spec = engine::find_command(name);
    if (!spec) return std::nullopt;
    if (spec->args.starts_with("{path?")) {
        if (name == "file.print_score") return "path";
        return std::nullopt;
    }
    if (spec->args.starts_with("{path")) return "path";
    if (spec->args.starts_with("{dir")) return "dir";
    return std::nullopt;
}

std::string command_display_name(std::string_view name) {
    const engine::CommandSpec* spec = engine::find_command(name);
    if (!spec) return std::string(name);
    std::string out;
    for (std::string_view piece : spec->menu_names()) {
        out += translate(piece);
        out += " \u203A ";
    }
    out += translate(strip_title_ellipses(spec->title));
    return out;
}

std::string_view strip_title_ellipses(std::string_view title) {
    // The catalogue writes the ellipsis either way: the full stops go first.
    while (title.ends_with("...")) title.remove_suffix(3);
    while (title.ends_with("\u2026")) title.remove_suffix(std::string_view("\u2026").size());
    return title;
}

std::string command_error_text(const engine::CommandError& e) {
    using Kind = engine::CommandError::Kind;
    switch (e.kind) {
        case Kind::UnknownCommand: return fill("unknown command `{}`", e.name);
        case Kind::NotAvailable:
        case Kind::BadParams: return fmt::format("{}: {}", command_display_name(e.name), translate(e.detail));
        case Kind::Failed:
        case Kind::Io: return translate(e.detail);
        case Kind::Unsupported: return fill("unsupported: {}", e.detail);
        case Kind::Internal: return fill("internal error in `{}`: {}", command_display_name(e.name), e.detail);
    }
    return e.message();
}

}  // namespace wavelark::desktop_ui
