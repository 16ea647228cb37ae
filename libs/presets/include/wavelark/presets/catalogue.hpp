#pragma once
// The built-in catalogues: export presets, effect chains and session
// templates, carried as JSON texts inside the program.
//
// Each text is read once, on the first request for its catalogue, into a
// process-wide list that never changes afterwards; the three are built
// independently. Building is guarded by a once-only initialisation, so
// threads asking at the same time see the same list, and later reads take no
// lock. A text that does not read leaves its catalogue empty; the reader's
// message is logged once at ERROR under "wavelark_presets" (the texts are
// part of the program, so that is a fault of the build, which a test guards).
//
// Every record is read from an object (keys in any order, unknown keys
// skipped with their values, a repeated field refused, a repeated `params`
// key keeping its last value) or from an array of its field values in
// declaration order (it may stop after the last required field). Records are
// described once, in catalogue.cpp, and that description drives the reader
// and the listing form.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"

namespace wavelark::presets {

// One export preset: what `file.bounce_mix` takes from it, and what only the
// listing reports (`sample_rate`, `later`).
struct ExportPreset {
    std::string id;
    std::string name_th;
    std::string name_en;
    std::string format;
    std::string bit_depth;  // decimal text ("16", "24"), handed on as text
    std::uint32_t sample_rate = 0;
    std::optional<std::string> loudness;  // a loudness target preset name; none: no change
    std::optional<std::string> later;
    friend bool operator==(const ExportPreset&, const ExportPreset&) = default;
};

struct ChainInsert {
    std::string plugin;
    std::map<std::string, float> params;  // keys in byte order
    friend bool operator==(const ChainInsert&, const ChainInsert&) = default;
};

struct Chain {
    std::string id;
    std::string name_th;
    std::string name_en;
    std::string about_th;  // shown unchanged in both languages
    std::vector<ChainInsert> inserts;
    friend bool operator==(const Chain&, const Chain&) = default;
};

struct TemplateTrack {
    std::string name;
    std::string format;  // "stereo" makes a stereo track, any other text a mono one
    std::optional<std::string> chain;
    std::optional<float> volume_db;
    friend bool operator==(const TemplateTrack&, const TemplateTrack&) = default;
};

struct TemplateGroup {
    std::string name;
    std::vector<std::string> members;  // track names of the same template
    bool edit = true;
    bool mix = false;
    friend bool operator==(const TemplateGroup&, const TemplateGroup&) = default;
};

struct Template {
    std::string id;
    std::string name_th;
    std::string name_en;
    std::string about_th;
    // The key "export" (a C++ keyword): the id of the export preset that goes
    // with the template; only the listing reports it.
    std::optional<std::string> export_preset;
    std::vector<TemplateTrack> tracks;
    std::vector<TemplateGroup> groups;
    friend bool operator==(const Template&, const Template&) = default;
};

// The catalogues in the order of their texts, built on first use.
std::span<const ExportPreset> export_presets();
std::span<const Chain> effect_chains();
std::span<const Template> session_templates();

// The first chain whose id equals `id` byte for byte, or null.
const Chain* find_chain(std::string_view id);

// The listing form: every field under its key (absent values as null, a
// 32-bit float as its exact 64-bit widening, a non-finite one as null).
base::Json listing(const ExportPreset& preset);
base::Json listing(const ChainInsert& insert);
base::Json listing(const Chain& chain);
base::Json listing(const TemplateTrack& track);
base::Json listing(const TemplateGroup& group);
base::Json listing(const Template& t);

// Reading a catalogue text (one JSON array of records, white space after it
// allowed); the error is the reader's message.
std::expected<std::vector<ExportPreset>, std::string> read_export_presets(std::string_view text);
std::expected<std::vector<Chain>, std::string> read_effect_chains(std::string_view text);
std::expected<std::vector<Template>, std::string> read_session_templates(std::string_view text);

// What a catalogue keeps of a read: its records, or none with the message
// logged at ERROR under "wavelark_presets". `what` names the catalogue.
std::vector<ExportPreset> kept(std::expected<std::vector<ExportPreset>, std::string> read, std::string_view what);
std::vector<Chain> kept(std::expected<std::vector<Chain>, std::string> read, std::string_view what);
std::vector<Template> kept(std::expected<std::vector<Template>, std::string> read, std::string_view what);

}  // namespace wavelark::presets
