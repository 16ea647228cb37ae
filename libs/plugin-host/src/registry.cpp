/*
 * Fills a descriptor from a registry row, first copying each text into the descriptor's own store
 * so that its views don't depend on the row.
 */
#include "wavelark/plugin_host/registry.hpp"

#include "wavelark/base/text.hpp"

namespace wavelark::plugin_host {

namespace {

// Steps by whole UTF-8 characters, so none is split; shorter text is returned entire.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) base::utf8_next(text, pos);
    return std::string(text.substr(0, pos));
}

}  // namespace

void describe_row(OwnedInfo& owned, std::string_view id, std::string_view name, dsp::PluginCategory category,
                  bool is_instrument) {
    owned.info.id = owned.store.keep(std::string(id));
    owned.info.name = owned.store.keep(std::string(name));
    owned.info.short_name = owned.store.keep(first_chars(name, 8));
    // Parameters must be complete by now, as in FormatRegistry::load, which runs `add_params`
    // first.
    owned.info.params = owned.params;
    owned.info.category = category;
    owned.info.is_instrument = is_instrument;
}

}  // namespace wavelark::plugin_host
