#pragma once
// What creation by id and the information query do the same way for every
// hosted format, over the format's registry (plugin_scan/registry.hpp): the
// descriptor a first successful creation enters, with the storage its views
// point into, and the three steps around the format's own loading.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wavelark/base/log.hpp"
#include "wavelark/base/result.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/plugin_scan/registry.hpp"

namespace wavelark::plugin_host {

// Storage for the texts that descriptors view; entries never move.
struct TextStore {
    std::deque<std::string> texts;
    std::deque<std::vector<std::string_view>> lists;
    std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

// A descriptor with the storage its views point into.
struct OwnedInfo {
    TextStore store;
    std::vector<dsp::ParamInfo> params;
    dsp::PluginInfo info;
};

// The descriptor fields a registry row gives: the full id, the name, its
// first 8 characters as the short name, the category and the instrument
// flag; the parameters are those already in `owned`.
void describe_row(OwnedInfo& owned, std::string_view id, std::string_view name, dsp::PluginCategory category,
                  bool is_instrument);

// A created instance with the descriptor of its id.
template <class Instance, class Error>
using Loaded = base::Result<std::pair<std::unique_ptr<Instance>, const dsp::PluginInfo*>, Error>;

// One format's registry: rows of the format's scan, descriptors entered at
// each id's first successful creation.
template <class Row>
class FormatRegistry : public plugin_scan::PluginRegistry<Row, OwnedInfo> {
    using Rows = plugin_scan::PluginRegistry<Row, OwnedInfo>;

public:
    using Rows::Rows;

    // Creation by id with the registry's bookkeeping: `make(row)` loads the
    // module and creates the instance (a Result of unique_ptr<Instance>);
    // the first success is described by `add_params(instance, store,
    // params)`, which appends the parameters the format shows, in the
    // plug-in's order.
    template <class Instance, class Error, class Make, class AddParams>
    Loaded<Instance, Error> load(std::string_view id, Make make, AddParams add_params, Error failed_before,
                                 Error not_found) {
        auto made = this->template create<std::unique_ptr<Instance>>(
            id, std::move(make),
            [&](const Row& row, const Instance& instance) {
                auto owned = std::make_unique<OwnedInfo>();
                add_params(instance, owned->store, owned->params);
                describe_row(*owned, row.id, row.name, static_cast<dsp::PluginCategory>(row.category), row.is_instrument);
                return owned;
            },
            std::move(failed_before), std::move(not_found));
        if (!made) return base::fail(std::move(made.error()));
        return std::pair{std::move(made->first), &made->second->info};
    }

    // The descriptor of an id: a known one at once, none for an id that
    // failed before; otherwise `load(id)` creates the plug-in once (the
    // instance is released at once) and its descriptor is the answer.
    template <class Load>
    const dsp::PluginInfo* info(std::string_view id, Load load) {
        const dsp::PluginInfo* found = nullptr;
        const bool failed = this->locked([&](Rows& r) {
            if (const OwnedInfo* owned = r.known(id)) found = &owned->info;
            return r.has_failed(id);
        });
        if (found || failed) return found;
        auto made = load(id);
        return made ? made->second : nullptr;
    }
};

// A format's creation entry: the processor `create()` gives, or none with
// its error's text logged at WARN under `log_target`.
template <class Create>
std::unique_ptr<dsp::PluginInstance> create_or_log(std::string_view log_target, Create create) {
    auto processor = create();
    if (!processor) {
        base::log_warn(log_target, "{}", processor.error().message());
        return nullptr;
    }
    return std::move(*processor);
}

}  // namespace wavelark::plugin_host
