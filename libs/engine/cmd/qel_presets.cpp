// The built-in catalogues as commands: `qel.chain_apply` puts an effect chain
// into the free insert slots of tracks, `qel.presets` lists the catalogues.
// Also the session template builder that `session.new` tries first and the
// export preset filler that `file.bounce_mix` runs on its arguments.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "families.hpp"
#include "family_utilities.hpp"
#include "plugin_lookup.hpp"
#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/engine/args.hpp"
#include "wavelark/engine/engine.hpp"
#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/session_setup.hpp"

namespace wavelark::engine {

namespace {

// Turns catalogue records into session content: a chain id resolves to a record, its inserts
// become plug-in inserts with clamped parameters, and these move into the empty slots of a track.
// apply_chain does this for the command, which edits the open session, and for the template
// builder, which fills a session of its own and hands it back when complete. The export preset
// filler shares only the catalogue with them and returns a completed copy of its arguments. Names
// inside a record are checked as they are used, so an unknown plug-in, parameter or chain ends in
// an error.
constexpr std::string_view session_new_name = "session.new";

template <class R>
Json listed(std::span<const R> records) {
    // Starts as an array because a default Json is null, and an empty catalogue must still list as
    // [].
    Json out = Json::array();
    for (const R& record : records) out.push_back(presets::listing(record));
    return out;
}

}  // namespace

// Returns the slot index taken by each insert, in chain order, or a message that the callers wrap
// as a bad-parameters error. Without `replace` the occupied slots keep their inserts and the chain
// fills the gaps around them.
std::expected<std::vector<std::size_t>, std::string> apply_chain(model::Session& session, std::uint64_t track_id,
                                                                 const presets::Chain& chain, bool replace) {
    // All inserts are built before the track is touched, so an unknown plug-in or parameter name
    // fails with the session unchanged.
    std::vector<model::Insert> inserts;
    inserts.reserve(chain.inserts.size());
    for (const presets::ChainInsert& wanted : chain.inserts) {
        const dsp::PluginInfo* info = dsp::builtin_plugin_info(wanted.plugin);
        if (!info) return std::unexpected(fmt::format("chain `{}` names unknown plugin `{}`", chain.id, wanted.plugin));
        // Starting from the plug-in's defaults lets a chain record name only the parameters it
        // changes.
        model::Insert insert = builtin_insert_with_defaults(*info);
        for (const auto& [key, value] : wanted.params) {
            const dsp::ParamInfo* param = info->param(key);
            if (!param) return std::unexpected(fmt::format("`{}` has no parameter `{}`", wanted.plugin, key));
            // The range only: toggles and choices keep the value as given.
            insert.params[key] = std::clamp(value, param->min, param->max);
        }
        inserts.push_back(std::move(insert));
    }

    // The lookup goes through the const view first, so that the mutable access below is made, and
    // dereferenced, only for a track that exists.
    if (!std::as_const(session).track_by_id(track_id)) return std::unexpected(std::string("no track"));
    model::Track& track = *session.track_mut(track_id);
    auto& slots = track.mixer.inserts;
    // Clearing comes before the search for free slots, so the emptied slots count as free for the
    // new chain.
    if (replace) std::fill(slots.begin(), slots.end(), std::nullopt);
    // At least the ten slots of a strip; a track read with more keeps them all.
    if (slots.size() < model::mixer_slot_count) slots.resize(model::mixer_slot_count);
    const std::vector<std::size_t> free = free_insert_slots(slots, inserts.size());
    // A chain goes in whole or not at all: the count is compared before the first insert is
    // placed.
    if (free.size() < inserts.size())
        return std::unexpected(fmt::format("{}: {} free insert slots, the chain needs {}", track.name, free.size(),
                                           inserts.size()));
    // Insert i goes to the i-th free slot: with free slots 1, 3 and 4, a chain of three lands
    // there in its own order. The indexes belong to the vector as resized above, so the resize
    // must stay before the search.
    for (std::size_t i = 0; i < inserts.size(); ++i) slots[free[i]] = std::move(inserts[i]);
    return free;
}

namespace {

// Checks the chain and resolves the tracks before it asks for the mutable session, so a bad
// argument is refused without an edit. The same chain then goes to each target in turn, and the
// reply pairs each track with the slots it received.
CommandResult chain_apply_command(Engine& engine, const Json& args, const CommandSpec& spec) {
    const Json* given = arg_member(args, "chain");
    if (!given || !given->is_string())
        return bad_params_error(spec.name, "`chain` required (podcast-voice or voice-over)");
    const std::string& id = given->get_ref<const std::string&>();
    const presets::Chain* chain = presets::find_chain(id);
    if (!chain) return bad_params_error(spec.name, fmt::format("unknown chain `{}`", id));
    auto targets = required_tracks(engine, spec.name, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    const bool replace = arg_bool_or(args, "replace", false);

    model::Session& session = engine.session_mut();
    Json tracks = Json::array();
    for (const std::uint64_t track : *targets) {
        auto slots = apply_chain(session, track, *chain, replace);
        if (!slots) return bad_params_error(spec.name, std::move(slots.error()));
        tracks.push_back(Json{{"track", track}, {"slots", *slots}});
    }
    return Json{{"chain", chain->id}, {"tracks", std::move(tracks)}};
}

CommandResult presets_command(Engine&, const Json&, const CommandSpec&) {
    return Json{{"chains", listed(presets::effect_chains())},
                {"export_presets", listed(presets::export_presets())},
                {"templates", listed(presets::session_templates())}};
}

// The chain row is journaled and undoable because its handler edits the session; the listing row
// leaves both flags at their defaults.
constexpr CommandSpec preset_rows[] = {
    {.name = "qel.chain_apply", .title = "Apply Effect Chain...", .menu = "Track", .args = "{chain: podcast-voice|voice-over, tracks?, replace?: false (true: clear the inserts first)}", .check = &always_available, .handler = &chain_apply_command, .journal = true, .undoable = true},
    {.name = "qel.presets", .title = "Velm Presets", .args = "{} — effect chains, session templates and export presets", .check = &always_available, .handler = &presets_command},
};

}  // namespace

std::span<const CommandSpec> preset_commands() { return preset_rows; }

// Has three outcomes: a built session, an error when the template or one of its groups cannot be
// applied, and an empty optional when no template has this id. The empty case counts as success,
// so a caller can go on to another source of templates.
std::expected<std::optional<model::Session>, CommandError> apply_session_template(std::string_view name,
                                                                                  std::uint32_t sample_rate,
                                                                                  std::string_view template_id) {
    const auto templates = presets::session_templates();
    const auto found = std::find_if(templates.begin(), templates.end(),
                                    [&](const presets::Template& t) { return t.id == template_id; });
    if (found == templates.end()) return std::optional<model::Session>();

    model::Session session = new_session(name, sample_rate);
    for (const presets::TemplateTrack& wanted : found->tracks) {
        // Only the exact text "stereo" gives a stereo track; other text gives mono.
        const model::ChannelFormat format =
            wanted.format == "stereo" ? model::ChannelFormat::stereo() : model::ChannelFormat::mono();
        const std::uint64_t id = session.add_track(model::TrackKind::Audio, format, wanted.name);
        if (wanted.volume_db) session.track_mut(id)->mixer.volume_db = *wanted.volume_db;
        if (!wanted.chain) continue;
        const presets::Chain* chain = presets::find_chain(*wanted.chain);
        if (!chain)
            return bad_params_error(
                session_new_name, fmt::format("template `{}` names unknown chain `{}`", found->id, *wanted.chain));
        // The track was added just above, so `replace` discards nothing of the user's.
        if (auto placed = apply_chain(session, id, *chain, true); !placed)
            return bad_params_error(session_new_name, std::move(placed.error()));
    }

    // Groups pass through the command itself, with its checks and name lookup.
    Engine builder(std::move(session));
    // Groups come after the loop over the tracks because their members must already exist when the
    // command looks them up.
    for (const presets::TemplateGroup& group : found->groups) {
        const Json args{{"name", group.name}, {"tracks", group.members}, {"edit", group.edit}, {"mix", group.mix}};
        if (auto grouped = builder.run_command("track.group", args); !grouped)
            return std::unexpected(std::move(grouped.error()));
    }
    // The session is copied out of the builder, which is local and ends with this function.
    return std::optional<model::Session>(*builder.session());
}

// Arguments that are not an object, or whose `preset` is missing or not a string, come back
// unchanged, so a null preset means no preset rather than an error.
std::expected<Json, CommandError> apply_export_preset(const Json& args) {
    const Json* given = arg_member(args, "preset");
    if (!args.is_object() || !given || !given->is_string()) return args;
    const std::string& id = given->get_ref<const std::string&>();
    const auto list = presets::export_presets();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const presets::ExportPreset& p) { return p.id == id; });
    if (found == list.end()) {
        std::vector<std::string_view> known;
        for (const presets::ExportPreset& p : list) known.push_back(p.id);
        return bad_params_error(
            bounce_mix_name, fmt::format("unknown export preset `{}` (known: {})", id, fmt::join(known, ", ")));
    }
    // Works on a copy, so the caller's arguments stay as given. For example, a preset given with
    // `bit_depth` null keeps that null and gains `format` and `loudness`.
    Json filled = args;
    export_preset_format_default(filled, *found);
    export_preset_bit_depth_default(filled, *found);
    export_preset_loudness_default(filled, *found);
    return filled;
}

// The three defaults a preset gives the bounce arguments: only a member that
// is missing is filled, so an explicit argument (null included) wins.
void export_preset_format_default(Json& args, const presets::ExportPreset& preset) {
    if (!args.contains("format")) args["format"] = preset.format;
}
void export_preset_bit_depth_default(Json& args, const presets::ExportPreset& preset) {
    if (!args.contains("bit_depth")) args["bit_depth"] = preset.bit_depth;
}
void export_preset_loudness_default(Json& args, const presets::ExportPreset& preset) {
    // A preset without a loudness target still writes "off", so the member is present after
    // filling.
    if (!args.contains("loudness")) args["loudness"] = preset.loudness.value_or("off");
}

}  // namespace wavelark::engine
