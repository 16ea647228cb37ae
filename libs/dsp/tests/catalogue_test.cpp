/*
 * Pins the built-in catalogue and the factory that makes processors from it. The catalogue tests
 * compare rows, lookups and JSON against literal values, while most factory tests walk the
 * catalogue itself, so a new row is covered by them at once. Rows are compared by address as well
 * as by content, because lookups and instances are expected to refer to the catalogue's own
 * storage. Creation has three outcomes here: a processor, a null pointer for an unknown id, and an
 * error for a catalogue id that cannot be built.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "wavelark/dsp/catalogue.hpp"
#include "wavelark/dsp/factory.hpp"

namespace wavelark::dsp {
namespace {

TEST(Catalogue, RowsInOrderWithTheirParameterCounts) {
    struct Row {
        std::string_view id;
        std::size_t params;
        PluginCategory category;
    };
    // The order counts as much as the content, since rows are matched by index; a new plug-in
    // needs its entry at the same position as in the catalogue.
    constexpr Row rows[] = {
        {"eq_1band", 5, PluginCategory::Eq},           {"eq_7band", 23, PluginCategory::Eq},
        {"compressor", 11, PluginCategory::Dynamics},  {"expander_gate", 6, PluginCategory::Dynamics},
        {"de_esser", 4, PluginCategory::Dynamics},     {"maximizer", 4, PluginCategory::Dynamics},
        {"channel_strip", 22, PluginCategory::Dynamics}, {"room_reverb", 8, PluginCategory::Reverb},
        {"plate_reverb", 8, PluginCategory::Reverb},   {"mod_delay", 6, PluginCategory::Delay},
        {"chorus", 6, PluginCategory::Modulation},     {"flanger", 5, PluginCategory::Modulation},
        {"phaser", 6, PluginCategory::Modulation},     {"saturator", 5, PluginCategory::Harmonic},
        {"lofi", 4, PluginCategory::Harmonic},         {"rectifier", 3, PluginCategory::Harmonic},
        {"pitch_shifter", 3, PluginCategory::PitchShift}, {"time_shift", 2, PluginCategory::Other},
        {"gain", 1, PluginCategory::Other},            {"trim", 2, PluginCategory::Other},
        {"invert", 0, PluginCategory::Other},          {"dc_offset_removal", 1, PluginCategory::Other},
        {"signal_generator", 3, PluginCategory::Other}, {"dither", 2, PluginCategory::Dither},
        {"qel_noise_reduction", 5, PluginCategory::Restoration}, {"qel_dehum", 5, PluginCategory::Restoration},
        {"qel_echo", 20, PluginCategory::Delay},       {"qel_distortion", 24, PluginCategory::Harmonic},
        {"qel_balance", 5, PluginCategory::Other},     {"subtractive_synth", 19, PluginCategory::Instrument},
        {"drum_synth", 11, PluginCategory::Instrument}, {"sampler", 19, PluginCategory::Instrument},
    };
    const auto cat = builtin_catalogue();
    // A fatal check, because the loop below indexes rows with the catalogue's size.
    ASSERT_EQ(cat.size(), std::size(rows));
    for (std::size_t i = 0; i < cat.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(cat[i].id, rows[i].id);
        EXPECT_EQ(cat[i].params.size(), rows[i].params);
        EXPECT_EQ(cat[i].category, rows[i].category);
        // The instrument flag has to agree with the category, so neither can be changed alone.
        EXPECT_EQ(cat[i].is_instrument, rows[i].category == PluginCategory::Instrument);
        // Compares each pair of parameter ids once, as a duplicate would make lookup by id
        // ambiguous; the largest row, with 24 parameters, takes 276 comparisons.
        for (std::size_t a = 0; a < cat[i].params.size(); ++a)
            for (std::size_t b = a + 1; b < cat[i].params.size(); ++b) EXPECT_NE(cat[i].params[a].id, cat[i].params[b].id);
    }
}

TEST(Catalogue, LookupByExactId) {
    const PluginInfo* sampler = builtin_plugin_info("sampler");
    ASSERT_NE(sampler, nullptr);
    // Compares addresses: the lookup must return the catalogue's own row, not a copy. It also
    // relies on the sampler being the last row.
    EXPECT_EQ(sampler, &builtin_catalogue().back());
    EXPECT_TRUE(sampler->is_instrument);
    // An id with a plug-in format prefix is not a built-in, even though it ends in a built-in's
    // name.
    EXPECT_EQ(builtin_plugin_info("clap:com.example.gain"), nullptr);
    const PluginInfo* nr = builtin_plugin_info("qel_noise_reduction");
    ASSERT_NE(nr, nullptr);
    EXPECT_EQ(nr->name, "Noise Reduction");
    EXPECT_EQ(nr->short_name, "NoiseRed");
    EXPECT_EQ(nr->param("noise_only")->name, "Output Noise Only");
    EXPECT_EQ(nr->param("missing"), nullptr);
}

TEST(Catalogue, JsonRowsHaveSortedKeysAndTexts) {
    const nlohmann::json row = plugin_info_json(*builtin_plugin_info("eq_1band"));
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it) keys.push_back(it.key());
    // nlohmann::json keeps object keys sorted by default, so the full list can be compared; an
    // added or dropped key fails here. The short name is not among them.
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "id", "instrument", "name", "params"}));
    EXPECT_EQ(row["category"], "Eq");
    EXPECT_EQ(row["instrument"], false);
    const nlohmann::json& type = row["params"][0];
    keys.clear();
    for (auto it = type.begin(); it != type.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"choices", "default", "id", "max", "min", "name", "taper", "unit"}));
    EXPECT_EQ(type["unit"], "Choice");
    EXPECT_EQ(type["taper"], "Linear");
    EXPECT_EQ(type["choices"].size(), 7u);
    EXPECT_EQ(type["choices"][6], "Band Pass");
    const nlohmann::json& q = row["params"][3];
    EXPECT_EQ(q["taper"], "Log");
    EXPECT_EQ(q["unit"], "None");
    // A parameter without choices still carries the key, with an empty array instead of null.
    EXPECT_TRUE(q["choices"].is_array() && q["choices"].empty());
    // The limit is a float widened to double, about 0.1000000015, so comparing with the double 0.1
    // would fail.
    EXPECT_EQ(q["min"].get<double>(), static_cast<double>(0.1f));
}

TEST(Factory, MatchesIdsExactlyAndStartsAtDefaults) {
    // Near misses of real ids: wrong case, a trailing space, a prefix of an id, the empty string
    // and foreign format prefixes.
    for (std::string_view id : {"Gain", "gain ", "", "eq", "clap:gain", "vst3:abc", "a_very_long_unknown_id"}) {
        auto r = create_builtin_plugin(id);
        // An unknown id is not an error: the result holds a value, and that value is a null
        // pointer.
        ASSERT_TRUE(r.has_value()) << id;
        EXPECT_EQ(*r, nullptr) << id;
    }
    auto gain = create_builtin_plugin("gain");
    ASSERT_TRUE(gain && *gain);
    EXPECT_EQ((*gain)->param("gain"), 0.0f);
    EXPECT_EQ(&(*gain)->info(), builtin_plugin_info("gain"));

    auto inv = create_builtin_plugin("invert");
    ASSERT_TRUE(inv && *inv);
    EXPECT_TRUE((*inv)->info().params.empty());
    // With no parameters, setting reports false and reading gives nullopt, though \"gain\" is a
    // valid id on another processor.
    EXPECT_FALSE((*inv)->set_param("gain", 1.0f));
    EXPECT_EQ((*inv)->param("gain"), std::nullopt);
}

TEST(Factory, EveryBuiltProcessorHasTheSharedDefaults) {
    for (const PluginInfo& row : builtin_catalogue()) {
        // Rows that cannot be built are skipped here; the last test of the file is the one that
        // fails for them.
        if (!builtin_plugin_available(row.id)) continue;
        SCOPED_TRACE(row.id);
        auto made = create_builtin_plugin(row.id);
        ASSERT_TRUE(made && *made);
        PluginInstance& p = **made;
        EXPECT_EQ(&p.info(), &row);
        // Exact equality: a default must come back unrounded.
        for (const ParamInfo& q : row.params) EXPECT_EQ(p.param(q.id), q.default_value);
        // Latency and tail follow from the defaults at 48 kHz before prepare.
        const auto expected = [&](const std::pair<std::string_view, std::uint32_t>* rows, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (rows[i].first == row.id) return rows[i].second;
            // Processors absent from a table must report 0, so a new one with latency or tail
            // needs an entry.
            return 0u;
        };
        static constexpr std::pair<std::string_view, std::uint32_t> latencies[] = {
            {"maximizer", 71}, {"pitch_shifter", 1201}, {"qel_noise_reduction", 2048}};
        // Frames at 48 kHz: the chorus's 9600 are 0.2 s and the drum synth's 96000 are 2 s.
        // Changing a default that feeds one of these figures changes the number expected here.
        static constexpr std::pair<std::string_view, std::uint32_t> tails[] = {
            {"qel_echo", 263178}, {"room_reverb", 80160}, {"plate_reverb", 161760}, {"mod_delay", 80849},
            {"chorus", 9600},     {"flanger", 9600},      {"phaser", 4800},     {"drum_synth", 96000},
            {"subtractive_synth", 14400}, {"sampler", 7200}};
        EXPECT_EQ(p.latency(), expected(latencies, std::size(latencies)));
        EXPECT_EQ(p.tail(), expected(tails, std::size(tails)));
        EXPECT_EQ(p.gain_reduction_db(), 0.0f);
        // Built-ins offer no opaque state: saving gives nothing and loading refuses the bytes.
        EXPECT_EQ(p.save_state(), std::nullopt);
        const std::uint8_t bytes[] = {1, 2, 3};
        EXPECT_FALSE(p.load_state(bytes));
        auto ed = p.open_editor();
        ASSERT_FALSE(ed.has_value());
        EXPECT_EQ(ed.error().message(), "no editor");
        EXPECT_EQ(p.editor_link(), nullptr);
        EXPECT_FALSE(p.set_param("no_such_param", 1.0f));
    }
}

TEST(Factory, ProcessorsTouchOnlyPreparedChannels) {
    for (const PluginInfo& row : builtin_catalogue()) {
        // The balance keeps no channel state: it works on the first two buffers.
        if (!builtin_plugin_available(row.id) || row.id == "qel_balance") continue;
        SCOPED_TRACE(row.id);
        auto made = create_builtin_plugin(row.id);
        ASSERT_TRUE(made && *made);
        PluginInstance& p = **made;
        // One buffer more than the two channels prepared below, filled with a constant so that any
        // write to it shows.
        ChannelBuffers b(3, std::vector<float>(256, 0.25f));
        const ChannelBuffers in = b;
        // Not prepared: no channel state, except the two restoration
        // processors, which start with a filter for 2 channels at 48 kHz.
        p.process(b, 256);
        if (row.category != PluginCategory::Restoration) {
            EXPECT_EQ(b, in);
        }
        p.prepare(48000, 256, 2);
        p.process(b, 256);
        // Only the third buffer is compared; the first two may change.
        EXPECT_EQ(b[2], in[2]);
    }
}

// For a catalogue id without a processor, creation must fail with a message naming the id, not
// return null as for an unknown id.
TEST(Factory, CatalogueIdsNotBuiltYetReportThatInsteadOfAStandIn) {
    std::size_t missing = 0;
    for (const PluginInfo& row : builtin_catalogue()) {
        auto made = create_builtin_plugin(row.id);
        if (builtin_plugin_available(row.id)) {
            EXPECT_TRUE(made && *made) << row.id;
            continue;
        }
        ++missing;
        ASSERT_FALSE(made.has_value()) << row.id;
        EXPECT_EQ(made.error().message(), "built-in plug-in not available: " + std::string(row.id));
    }
    // Makes the suite fail as soon as any row lacks its processor, which the skips in the tests
    // above would hide.
    EXPECT_EQ(missing, 0u);
}

}  // namespace
}  // namespace wavelark::dsp
