// "tovrin.test.params": 5000 parameters. The first ones are the cases a host
// must read carefully (names, toggles, choices and their labels, hidden,
// read-only, reversed and unbounded ranges); the rest cycle through every
// flag. get_value answers the last value that processing delivered.

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "kit.hpp"

namespace {

// Serves a fixed list of 5000 parameter descriptions, odd ones first, and remembers which values
// reached it. param_at turns an index into a hand-written or a generated description, which the
// params extension copies out to the host. process stores each parameter event by id in delivered,
// and the extension's value query reads it back from there. No flush is offered, so process is the
// one way in for values.
constexpr std::uint32_t param_count = 5000;
constexpr double inf = std::numeric_limits<double>::infinity();

struct Case {
    clap_id id;
    std::uint32_t flags;
    const char* module;
    const char* name;
    double min, max, def;
};

// Fifteen rows, at indices 0 to 14. The registry test counts the generated parameters from index
// 15 and expects ten of these rows to be kept, so adding or removing a row here changes its
// numbers too.
const Case cases[] = {
    {7, 0, "", "", 0, 1, 0},
    {8, 0, "osc/1", "Pitch", -24, 24, 0},
    {9, CLAP_PARAM_IS_STEPPED, "", "Toggle", 0, 1, 1},
    {10, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM, "", "Enum", 0, 1, 0},
    {11, CLAP_PARAM_IS_STEPPED, "", "Choice", 0, 3.5, 0},
    {12, CLAP_PARAM_IS_STEPPED, "", "Wide", 0, 200, 0},
    {13, CLAP_PARAM_IS_STEPPED, "", "Offset", 1, 4, 1},
    {14, CLAP_PARAM_IS_HIDDEN, "", "Hidden", 0, 1, 0},
    {15, CLAP_PARAM_IS_READONLY, "", "Meter", 0, 1, 0},
    {16, 0, "", "Reversed", 1, 0, 0},
    {17, 0, "", "Unbounded", 0, inf, 0},
    {18, 0, "", "Huge", 0, 1e300, 0},
    {19, 0, "", "NaN default", 0, 10, std::nan("")},
    // A framework's module is the parameter's symbol; two Pitch apart by module.
    {20, 0, "att", "Attack", 0, 100, 10},
    {21, 0, "osc/2", "Pitch", -24, 24, 0},
};
constexpr std::uint32_t case_count = std::size(cases);

Case param_at(std::uint32_t i) {
    if (i < case_count) return cases[i];
    // The index alone decides the rest: 15 gives id 1015 with flag bit 15, and 17 gives id 1017
    // with bit 0 again. Ids from 1015 up cannot meet those of the table, which end at 21.
    return {1000 + i, 1u << (i % 17), "", "Cycled", 0, 1, 0};
}

struct Params final : kit::Plugin {
    // Keyed by parameter id. A missing key means that no event came, which a plain array of zeros
    // could not tell from a delivered 0.
    std::map<clap_id, double> delivered;
    clap_process_status process(const clap_process& p) override {
        kit::pass_through(p);
        const std::uint32_t n = p.in_events->size(p.in_events);
        for (std::uint32_t i = 0; i < n; ++i) {
            const clap_event_header* h = p.in_events->get(p.in_events, i);
            if (h->type == CLAP_EVENT_PARAM_VALUE) {
                const auto* e = reinterpret_cast<const clap_event_param_value*>(h);
                delivered[e->param_id] = e->value;
            }
        }
        return CLAP_PROCESS_CONTINUE;
    }
    const void* extension(std::string_view id) override;
};

const clap_plugin_params params{
    [](const clap_plugin*) { return param_count; },
    [](const clap_plugin*, std::uint32_t index, clap_param_info* info) {
        if (index >= param_count) return false;
        const Case c = param_at(index);
        info->id = c.id;
        info->flags = c.flags;
        // Bounded by the host's array, so a name that is too long would be cut and still end in a
        // null.
        std::snprintf(info->name, sizeof info->name, "%s", c.name);
        std::snprintf(info->module, sizeof info->module, "%s", c.module);
        info->min_value = c.min;
        info->max_value = c.max;
        info->default_value = c.def;
        return true;
    },
    [](const clap_plugin* p, clap_id id, double* value) {
        auto& delivered = static_cast<Params&>(kit::self(p)).delivered;
        const auto it = delivered.find(id);
        // A parameter without an event yields false, not its default. The processor test relies on
        // this when it counts the parameters that were reached.
        if (it == delivered.end()) return false;
        *value = it->second;
        return true;
    },
    [](const clap_plugin*, clap_id id, double value, char* out, std::uint32_t size) {
        // Id 11 alone has value texts, and even there 2 has none, so a host must find its own
        // label for that step: the registry test expects "step 0", "step 1", "2" and "step 3".
        if (id != 11 || value == 2.0) return false;
        // The cast drops the fraction, so the maximum of 3.5 reads "step 3".
        std::snprintf(out, size, "step %d", static_cast<int>(value));
        return true;
    },
    nullptr,
    nullptr,
};

const void* Params::extension(std::string_view id) { return id == CLAP_EXT_PARAMS ? &params : nullptr; }

const char* const features[] = {"audio-effect", nullptr};
const clap_plugin_descriptor descriptor{
    {1, 2, 2}, "tovrin.test.params", "Tovrin Test Params", "Tovrin", "", "", "", "1.0", "", features};
constexpr kit::Entry kit_entries[] = {{&descriptor, &kit::make<Params>}};

}  // namespace

KIT_EXPORT_ENTRY(1, 2)
