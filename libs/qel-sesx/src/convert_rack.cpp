// One Audition effects rack as built-in inserts: rack gains as Gain inserts,
// each effect through the effect map, and on clips the level boosts that no
// Audition export confirms taken out.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "convert_detail.hpp"
#include "wavelark/qel_sesx/effects.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/base/numeric.hpp"
#include "wavelark/base/level.hpp"

namespace wavelark::qel_sesx {

namespace {

using detail::AsIs;
using detail::Nearest;
using detail::NotImported;

constexpr std::string_view rack_mix = "Rack dry/wet mix";
constexpr std::string_view effect_automation = "Effect parameter automation";
constexpr std::string_view automatic_loudness = "Automatic loudness: use Tovrin Audio's loudness target when bouncing";
constexpr std::string_view without_equivalent = "Effects Tovrin Audio does not have";
constexpr std::string_view beyond_slots = "Effects beyond Tovrin Audio's 10 insert slots";
// Here and in the next three templates the first placeholder takes the built-in plug-in and the
// second the effect's display name. The catalogue entry is filled with the same two arguments in
// the same order.
constexpr std::string_view as_set = "{} for {} (Audition's settings)";
constexpr std::string_view approximately = "{} for {} (Audition's settings, approximate)";
constexpr std::string_view values_not_read =
    "{} for {} (Audition's values not read: inserted bypassed, as Tovrin Audio's defaults may be louder than Audition)";
constexpr std::string_view at_defaults = "{} for {} (parameters start at Tovrin Audio defaults: set them again)";
constexpr std::string_view plugin_state = "Plugin internal state (preset chunk)";
constexpr std::string_view delay_feedback =
    "Delay feedback of 100 % or more: the echoes never fade and the level has no bound, so on a clip it is inserted "
    "bypassed";
constexpr std::string_view echo_feedback =
    "Echo feedback of 100 % or more: the echoes never fade and the level has no bound, so on a clip it is inserted "
    "bypassed";
constexpr std::string_view rack_gain = "Rack input/output gain (as Gain plugins)";

// The four items that name the built-in plug-in and the Audition effect.
void add_named(ImportReport& report, ReportCategory category, std::string_view text, std::string_view plugin,
               std::string_view display, std::string_view detail) {
    // The catalogue is asked with the unfilled template, as a text with names already in it would
    // not be its key. The translated template is only known at run time, hence fmt::runtime.
    report.add_limited(category, fmt::format(fmt::runtime(detail::thai(text)), thai_plugin_name(plugin), display),
                       fmt::format(fmt::runtime(text), plugin, display), detail);
}

std::optional<double> rack_gain_db(const SesxEffectsRack& rack, std::string_view id) {
    const auto db = detail::rack_component_db(rack, id);
    // A gain within 0.01 dB of zero counts as none, so it takes no insert slot.
    return db && std::abs(*db) > 0.01 ? db : std::nullopt;
}

// State shared by the steps of one convert_rack call. The cursor is the next free slot and only
// moves forward; slots is the caller's whole chain, so inserts placed before this rack stay in
// front of it.
struct RackState {
    ConvertContext& context;
    std::vector<std::optional<model::Insert>>& slots;
    std::size_t cursor;
    std::string_view label;
    bool clip;
    // Level that the echoes of this rack may still add up to, as a factor. Each echo handled by
    // the budget branch of cut_echo lowers it for the next one, because boosts in series multiply.
    double echo_budget = echo_level_budget;
};

void add_rack_gain(RackState& s, double db, std::string_view name) {
    ImportReport& report = s.context.report;
    // On a clip a rack boost is reported only and uses no slot; cuts are still placed as inserts.
    if (s.clip && db > 0.005) {
        report.add(Nearest, detail::thai(detail::clip_boosts), detail::clip_boosts,
                   fmt::format("{}: {} +{:.1f} dB", s.label, name, db));
        return;
    }
    if (s.cursor >= s.slots.size()) {
        // Not placed, so not imported: said as an effect without a slot.
        detail::add(report, NotImported, beyond_slots, fmt::format("{}: {}", s.label, name));
        return;
    }
    model::Insert gain = model::Insert::make("gain");
    gain.params["gain"] = static_cast<float>(std::clamp<double>(db, base::silence_db, 24.0));
    gain.preset = fmt::format("Audition: {}", name);
    s.slots[s.cursor++] = std::move(gain);
    report.add_limited(AsIs, detail::thai(rack_gain), rack_gain,
                       fmt::format("{} {} {:+.2f} dB", s.label, name == "Rack Input" ? "in" : "out", db));
}

float param_or(const model::Insert& insert, const char* id, float fallback) {
    const auto at = insert.params.find(id);
    return at == insert.params.end() ? fallback : at->second;
}

// Removes the echo boosts of one qel_echo insert; returns the boost in dB.
double cut_echo(model::Insert& insert, double& budget, bool& feedback) {
    // Three boosts are handled in turn: raised EQ bands, endless feedback, and echoes that add up
    // to more than the level allowed. The law parameter picks one of two level models for the last
    // two. The insert is changed in place.
    double bands = 0;
    for (int b = 1; b <= 8; ++b) {
        const auto at = insert.params.find(fmt::format("eq_{}", b));
        if (at == insert.params.end() || !(at->second > 0.005f)) continue;
        // Raised bands go to 0 and only the largest counts, since bands work on different
        // frequencies: +3, +5 and -2 dB report 5, and the -2 stays.
        bands = std::max(bands, static_cast<double>(at->second));
        at->second = 0;
    }
    const auto share = [&](const char* id, float fallback) {
        // Percent to fraction, with negative values taken as 0. The fallback stands in for a
        // parameter the insert does not hold.
        return std::max(static_cast<double>(param_or(insert, id, fallback)), 0.0) / 100;
    };
    const double fl = share("feedback_l", 50), fr = share("feedback_r", 50);
    const double ll = share("level_l", 50), lr = share("level_r", 50);
    const double dl = share("dry_l", 100), dr = share("dry_r", 100);
    const auto law = insert.params.find("law");
    double reduction = 0;
    if (law != insert.params.end() && law->second >= 0.5f) {
        // The repeats form a geometric series that has a finite sum only below 1. At 1 or more the
        // divisions below would fail, so the insert is bypassed and only the EQ reduction is
        // returned.
        if (std::max(fl, fr) >= 1) {
            insert.bypass = true;
            feedback = true;
            return bands;
        }
        // Sum of all repeats of one channel, level * (f + f^2 + ...): feedback 0.5 and level 0.5
        // give 0.5.
        double el = fl * ll / (1 - fl), er = fr * lr / (1 - fr);
        const auto bounce = insert.params.find("bounce");
        if (bounce != insert.params.end() && bounce->second >= 0.5f) {
            // With bounce the repeats alternate between the channels, so each sum also holds the
            // other side's level and a full round trip is multiplied by both feedbacks. The larger
            // of the two estimates is kept.
            el = std::max(el, fl * (ll + fr * lr) / (1 - fl * fr));
            er = std::max(er, fr * (lr + fl * ll) / (1 - fl * fr));
        }
        const double m = std::max({dl + el, dr + er, 0.0});
        budget = std::max(budget, 1.0);
        // Fits as it is. The budget is divided by the level used, but a level below 1 does not
        // earn extra for later echoes.
        if (m <= budget * 1.00001) {
            budget /= std::max(m, 1.0);
            return bands;
        }
        double k = 1;
        // Largest factor that brings dry plus echoes within the budget on both channels. Only the
        // echo levels are scaled. With budget 1.2, dry 1 and echoes 0.5, k is 0.4: a level of 50
        // becomes 20, the reduction is 1.5 / 1.2 or about 1.9 dB, and a budget of 1 is left. If
        // the dry signal alone exceeds the budget, k is 0.
        if (el > 0) k = std::clamp((budget - dl) / el, 0.0, 1.0);
        if (er > 0) k = std::min(k, std::max((budget - dr) / er, 0.0));
        insert.params["level_l"] = static_cast<float>(param_or(insert, "level_l", 50) * k);
        insert.params["level_r"] = static_cast<float>(param_or(insert, "level_r", 50) * k);
        // The tiny lower bound keeps the division below away from zero.
        const double p = std::max({dl + el * k, dr + er * k, 0.0, 0.000001});
        reduction = base::gain_to_db(m / p);
        budget /= std::max(p, 1.0);
        return bands + reduction;
    }
    const double t = std::max(fl, fr);
    if (t >= 1) {
        insert.bypass = true;
        feedback = true;
        return bands;
    }
    // In this model the first repeat has the full level, so the sum is level / (1 - t), with the
    // larger feedback used for both channels. The echo budget plays no part here.
    const double total = std::max(ll / (1 - t) + dl, lr / (1 - t) + dr);
    if (total <= 1.00001) return bands;
    // Dry and wet are divided by the same total, which keeps their balance. The fallbacks of 100
    // dry, 50 level and 50 feedback give a total of 2, so dry becomes 50, level 25 and the
    // reduction about 6 dB.
    for (const auto& [id, fallback] : {std::pair{"dry_l", 100.0f}, {"dry_r", 100.0f}, {"level_l", 50.0f},
                                       std::pair{"level_r", 50.0f}})
        insert.params[id] = static_cast<float>(param_or(insert, id, fallback) / total);
    return bands + base::gain_to_db(total);
}

}  // namespace

// Edits the placed inserts in place and returns the removed dB and whether feedback forced a
// bypass. The echo budget belongs to the caller, so it carries over from one effect of a rack to
// the next.
ClipBoosts remove_clip_boosts(std::span<std::optional<model::Insert>> placed, double& echo_budget) {
    ClipBoosts out;
    bool gain_removed = false;
    // Looks the parameter up with find, so one that is not set counts as no boost and is not
    // created.
    const auto take = [](model::Insert& insert, const char* id, auto&& change) -> double {
        const auto at = insert.params.find(id);
        if (at == insert.params.end()) return 0;
        return change(at->second);
    };
    for (std::optional<model::Insert>& slot : placed) {
        // A bypassed insert adds no level, so its values are kept as they are.
        if (!slot || !slot->active || slot->bypass) continue;
        model::Insert& in = *slot;
        if (in.plugin == "gain") {
            out.total_db += take(in, "gain", [&](float& v) {
                if (!(v > 0.005f)) return 0.0;
                const double removed = v;
                v = 0;
                gain_removed = true;
                return removed;
            });
        } else if (in.plugin == "eq_7band") {
            const auto boost = [](float& v) {
                if (!(v > 0.005f)) return 0.0;
                const double removed = v;
                v = 0;
                return removed;
            };
            double bands = 0;
            for (const char* id : {"low_shelf_gain", "low_mid_gain", "mid_gain", "high_mid_gain", "high_shelf_gain"})
                bands = std::max(bands, take(in, id, boost));
            // Input and output gain are in series with the bands and add up, while the bands count
            // with their largest: +2 in, +1 out and bands of +3 and +4 report 7 dB.
            out.total_db += take(in, "input_gain", boost) + take(in, "output_gain", boost) + bands;
        } else if (in.plugin == "maximizer") {
            out.total_db += take(in, "threshold", [](float& v) {
                if (!(v < -0.005f)) return 0.0;
                // A threshold below 0 acts as input gain here, so -6 becomes 0 and reports 6 dB
                // removed.
                const double removed = -static_cast<double>(v);
                v = 0;
                return removed;
            });
        } else if (in.plugin == "compressor") {
            const bool tube = in.preset.starts_with("Audition: Tube-modeled");
            out.total_db += take(in, "makeup", [tube](float& v) {
                if (!(v > 0.005f)) return 0.0;
                const double before = v;
                // Make-up is first limited to 12 dB, then lowered by 3.25 dB and not below 0: 10
                // becomes 6.75, 15 becomes 8.75 and 2 becomes 0. Other compressors lose all of it.
                const double after = tube ? std::max(std::min(before, 12.0) - 3.25, 0.0) : 0.0;
                v = static_cast<float>(after);
                return before - after;
            });
        } else if (in.plugin == "qel_balance") {
            // Applies only when a gain insert earlier in the same span was cut, so the order of
            // the inserts matters. A negative balance is then reset to 0, and nothing is added to
            // the total.
            if (gain_removed)
                take(in, "balance", [](float& v) {
                    if (v < 0) v = 0;
                    return 0.0;
                });
        } else if (in.plugin == "qel_echo") {
            out.total_db += cut_echo(in, echo_budget, out.feedback);
        }
    }
    return out;
}

namespace {


}  // namespace

// Places the rack in signal order: input gain, effects, output gain. Returns the first slot after
// the last one used, which the next conversion into the same chain can take as its start; a rack
// with nothing to place returns start unchanged.
std::size_t convert_rack(ConvertContext& context, const SesxEffectsRack& rack, std::string_view label,
                         std::vector<std::optional<model::Insert>>& slots, std::size_t start, RackKind kind) {
    ImportReport& report = context.report;
    const bool clip = kind == RackKind::Clip;
    // The start is limited to the chain's length so that the unsigned count of free slots further
    // down cannot wrap.
    RackState s{context, slots, std::min(start, slots.size()), label, clip};
    std::vector<const SesxRackSlot*> effects;
    for (const SesxRackSlot& slot : rack.slots)
        if (!slot.component.component_id.empty()) effects.push_back(&slot);
    const auto input = rack_gain_db(rack, "rackInput");
    const auto output = rack_gain_db(rack, "rackOutput");
    if (effects.empty() && !input && !output) return start;

    for (const SesxComponent& c : rack.components) {
        if (c.id != "rackMix") continue;
        const auto mix = param_value(c, 1);
        // The mix has no counterpart among the inserts, so a dry share above 0.005 is reported and
        // the effects are placed fully wet.
        if (mix && *mix > 0.005) report.add_limited(NotImported, detail::thai(rack_mix), rack_mix,
                                                    fmt::format("{} dry {:.0f}%", label, *mix * 100));
        break;
    }
    // Decided once for the whole rack: a single powered effect without a confirmed level makes the
    // boosts of all its effects subject to removal, including those of the confirmed ones.
    const bool boost_pass = clip && std::any_of(effects.begin(), effects.end(), [](const SesxRackSlot* slot) {
                                return slot->powered && slot->component.powered && !level_confirmed(slot->component);
                            });
    if (input) add_rack_gain(s, *input, "Rack Input");

    for (const SesxRackSlot* slot : effects) {
        const SesxComponent& c = slot->component;
        const EffectMatch match = identify_effect(c.component_id, c.name);
        const std::string display = c.name ? *c.name : match.name;
        const std::string item = fmt::format("{}: {}", label, display);
        // Only the movement is lost; the effect itself is still converted below.
        if (detail::any_keyframes(c)) detail::add(report, NotImported, effect_automation, item);
        if (match.kind == EffectKind::Loudness || match.kind == EffectKind::Unsupported) {
            const std::string_view t = match.kind == EffectKind::Loudness ? automatic_loudness : without_equivalent;
            detail::add(report, match.kind == EffectKind::Loudness ? Nearest : NotImported, t, item);
            ++report.effects_left_out;
            continue;
        }
        // An effect is off if either its slot or the component is switched off. It is still
        // placed, but bypassed, so it keeps its slot and settings.
        const bool off = !(slot->powered && c.powered);
        const std::string preset = fmt::format(
            "Audition: {}", c.preset_name && !c.preset_name->empty() ? std::string_view(*c.preset_name) : display);
        std::optional<EffectMapping> mapping;
        // The two special cases come before the general map, as that would otherwise handle these
        // effects as well.
        if (context.track_is_stereo && is_one_channel_amplify(c))
            mapping = map_one_channel_amplify(c);
        else if (context.track_is_bus_or_master && is_hard_limiter(c))
            mapping = map_hard_limiter(c, false);
        else
            mapping = map_effect(c, context.sample_rate, !clip);
        std::vector<PlannedInsert> planned;
        if (mapping)
            planned = mapping->inserts;
        else
            planned.push_back(PlannedInsert{{}, match.plugin, false});
        // An effect is placed whole or not at all: one that needs two inserts is left out when one
        // slot is free. The loop goes on, so a smaller effect after it can still take that slot.
        if (slots.size() - s.cursor < planned.size()) {
            detail::add(report, NotImported, beyond_slots, item);
            ++report.effects_left_out;
            continue;
        }
        const std::size_t first = s.cursor;
        for (const PlannedInsert& p : planned) {
            model::Insert insert = model::Insert::make(p.plugin);
            // On a clip an effect whose values could not be read is bypassed, because its default
            // level is unknown against the source.
            insert.bypass = off || p.bypassed || (clip && !mapping);
            insert.preset = preset;
            for (const ParamValue& v : p.params) insert.params[v.name] = v.value;
            slots[s.cursor++] = std::move(insert);
        }
        ++report.effects;
        ClipBoosts boost;
        if (boost_pass)
            boost = remove_clip_boosts(std::span(slots).subspan(first, s.cursor - first), s.echo_budget);

        if (!mapping) {
            add_named(report, Nearest, clip ? values_not_read : at_defaults, match.plugin, display, item);
            if (auto note = unmapped_effect_note(c.component_id, display)) {
                if (clip) note = clip_bypass_note(*note);
                report.add_limited(Nearest, note->thai, note->english, item);
            }
            if (c.has_preset_chunk) detail::add(report, NotImported, plugin_state, item);
        } else {
            const std::string summary = fmt::format("{}: {}", item, mapping->summary);
            // Counts as taken over unchanged only when the mapping says so and the boost pass
            // removed nothing.
            if (!(boost.total_db > 0) && !boost.feedback && mapping->as_is)
                add_named(report, AsIs, as_set, match.plugin, display, summary);
            else
                add_named(report, Nearest, approximately, match.plugin, display, summary);
            for (const ReportNote& note : mapping->notes) report.add_limited(Nearest, note.thai, note.english, item);
        }
        if (boost.feedback) {
            const std::string_view t = display == "Echo" ? echo_feedback : delay_feedback;
            detail::add(report, Nearest, t, item);
        }
        if (boost.total_db > 0)
            report.add(Nearest, detail::thai(detail::clip_boosts), detail::clip_boosts,
                       fmt::format("{} +{:.1f} dB", item, boost.total_db));
        // These cases have no dB figure to report, so the plug-in's name stands in its place. An
        // unread effect that was already off is not listed, as its bypass changes nothing.
        if (boost.feedback || (clip && !mapping && !off))
            report.add(Nearest, detail::thai(detail::clip_boosts), detail::clip_boosts,
                       fmt::format("{} ({})", item, match.plugin));
    }
    // Comes last to keep the signal order, so it is the first to find no slot when the effects
    // have filled the chain.
    if (output) add_rack_gain(s, *output, "Rack Output");
    return s.cursor;
}

}  // namespace wavelark::qel_sesx
