/*
 * Checks the built-in lists, their listing form and the reading rules, from the raw text to the
 * log line of a failed reading. The first tests go through the process-wide lists and so pin the
 * shipped texts: changing an id, the order or a listed value there means changing it here. The
 * rule tests feed small texts to the public readers, which share no state. The last one swaps the
 * process-wide log backend for the length of the test.
 */
#include "wavelark/presets/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wavelark/base/log.hpp"

namespace wavelark::presets {
namespace {

// Works for record types with an `id` member. R has to be named or deduced from a span, which is
// what the list functions return.
template <class R>
std::vector<std::string> ids(std::span<const R> list) {
    std::vector<std::string> out;
    for (const R& r : list) out.push_back(r.id);
    return out;
}

// Compact writing makes the comparisons exact, down to key order and number form.
std::string compact(const base::Json& v) { return base::write_json(v, base::JsonStyle::Compact); }

TEST(Catalogues, the_three_texts_read_in_their_order) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(export_presets()), (V{"youtube-wav", "podcast", "film-handoff", "review"}));
    EXPECT_EQ(ids(effect_chains()), (V{"podcast-voice", "voice-over"}));
    EXPECT_EQ(ids(session_templates()), (V{"velm-podcast", "velm-vo"}));
    // Built once: every call hands out the same list.
    EXPECT_EQ(effect_chains().data(), effect_chains().data());

    for (const Chain& chain : effect_chains()) {
        // ASSERT stops the test at a wrong count, with the chain's id in the message.
        ASSERT_EQ(chain.inserts.size(), 5u) << chain.id;
        V plugins;
        for (const ChainInsert& insert : chain.inserts) plugins.push_back(insert.plugin);
        EXPECT_EQ(plugins, (V{"eq_1band", "de_esser", "compressor", "eq_7band", "maximizer"}));
    }
    const Template& podcast = session_templates()[0];
    ASSERT_EQ(podcast.tracks.size(), 4u);
    // Exact comparison is fine here: -18 has an exact single-precision form.
    EXPECT_EQ(podcast.tracks[2].volume_db, -18.0f);
    ASSERT_EQ(podcast.groups.size(), 1u);
    EXPECT_EQ(podcast.groups[0].members.size(), 4u);
    // The text writes these quotes as \" inside a raw literal, so finding plain quotes shows that
    // JSON unescaped them.
    EXPECT_TRUE(podcast.about_th.find("\"รายการ\"") != std::string::npos);
    EXPECT_TRUE(session_templates()[1].groups.empty());
    EXPECT_EQ(session_templates()[1].export_preset, "youtube-wav");
}

TEST(Catalogues, listing_form) {
    // Every param is a float, so 80 and 3 are listed as 80.0 and 3.0, and 0.707 shows its nearest
    // single-precision value. Keys come out sorted, not in the order of the text.
    EXPECT_EQ(compact(listing(effect_chains()[0].inserts[0])),
              R"({"params":{"freq":80.0,"q":0.7070000171661377,"type":3.0},"plugin":"eq_1band"})");
    EXPECT_EQ(compact(listing(export_presets()[2])),
              R"({"bit_depth":"24","format":"wav","id":"film-handoff","later":null,"loudness":null,)"
              R"("name_en":"Tovrin Film handoff: WAV 48 kHz 24-bit, no loudness change",)"
              R"("name_th":"ส่งต่อ Tovrin Film: WAV 48 kHz 24 บิต, ไม่ปรับความดัง","sample_rate":48000})");
    // This preset has no `later` key in the text, yet the listing carries one holding null.
    EXPECT_TRUE(listing(export_presets()[0])["later"].is_null());
    // Copied into a value of its own, because the listing it comes from is a temporary that ends
    // with this statement.
    const base::Json tracks = listing(session_templates()[0])["tracks"];
    EXPECT_EQ(compact(tracks[0]), R"({"chain":"podcast-voice","format":"mono","name":"พิธีกร","volume_db":null})");
    EXPECT_EQ(compact(tracks[2]), R"({"chain":null,"format":"stereo","name":"ดนตรี","volume_db":-18.0})");
    EXPECT_EQ(compact(listing(session_templates()[0].groups[0])),
              R"({"edit":true,"members":["พิธีกร","แขกรับเชิญ","ดนตรี","เสียงประกอบ"],"mix":false,"name":"รายการ"})");
    // Named so that the object outlives the loop over items() below.
    const base::Json chain = listing(effect_chains()[1]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : chain.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"about_th", "id", "inserts", "name_en", "name_th"}));
}

TEST(Catalogues, find_chain_is_case_exact) {
    ASSERT_NE(find_chain("voice-over"), nullptr);
    // The result must be the list's own element, not an equal copy.
    EXPECT_EQ(find_chain("voice-over"), &effect_chains()[1]);
    EXPECT_EQ(find_chain("VOICE-OVER"), nullptr);
    EXPECT_EQ(find_chain(""), nullptr);
    // A prefix of an id is not a match.
    EXPECT_EQ(find_chain("voice-ove"), nullptr);
}

// The reading rules, one text per case: whether it reads, and what a case
// that reads must hold.
TEST(Catalogues, reading_rules) {
    // The body of a preset without braces and without `sample_rate`, so each case adds its own
    // ending and a failure comes from that ending alone.
    const std::string preset = R"("id":"p","name_th":"t","name_en":"e","format":"wav","bit_depth":"24")";
    struct Case {
        const char* what;
        bool reads;
        std::string text;
    };
    // The accepted 4294967295 and the refused 4294967296 sit on either side of the 32-bit limit.
    // The array cases do the same for length: 5 values fail, 6 and 8 read, 9 fail. A repeated `id`
    // fails while a repeated unknown `x` reads.
    const Case presets_cases[] = {
        {"sample rate as an integer", true, "[{" + preset + R"(,"sample_rate":4294967295}])"},
        {"sample rate as a fraction", false, "[{" + preset + R"(,"sample_rate":48000.0}])"},
        {"negative sample rate", false, "[{" + preset + R"(,"sample_rate":-1}])"},
        {"sample rate past 32 bits", false, "[{" + preset + R"(,"sample_rate":4294967296}])"},
        {"missing sample rate", false, "[{" + preset + "}]"},
        {"repeated field", false, "[{" + preset + R"(,"sample_rate":1,"id":"q"}])"},
        {"repeated unknown key", true, "[{" + preset + R"(,"sample_rate":1,"x":1,"x":2}])"},
        {"white space after the list", true, "[] \t\r\n"},
        {"text after the list", false, "[] x"},
        {"array form down to the last required field", true, R"([["p","t","e","wav","24",48000]])"},
        {"array form short of a required field", false, R"([["p","t","e","wav","24"]])"},
        {"array form with every field", true, R"([["p","t","e","wav","24",48000,null,"later"]])"},
        {"array form too long", false, R"([["p","t","e","wav","24",48000,null,null,1]])"},
        {"a number for a text", false, R"([["p","t","e","wav",24,48000]])"},
        {"not a list", false, R"({})"},
    };
    // `what` is printed on a mismatch, since the loop gives each case the same source line.
    for (const Case& c : presets_cases) EXPECT_EQ(read_export_presets(c.text).has_value(), c.reads) << c.what;

    // In the first case the inner `k` repeats and an `id` sits inside an unknown key; neither
    // belongs to the chain object at "/0", so neither counts against it. In the array cases the
    // fourth value is `about_th`, which cannot be skipped because `inserts` follows it.
    const Case chain_cases[] = {
        {"unknown keys holding objects and arrays", true,
         R"([{"x":{"k":1,"k":[2,{"id":0}]},"id":"c","name_th":"t","name_en":"e","inserts":[],"y":[[{}]]}])"},
        {"no inserts", false, R"([{"id":"c","name_th":"t","name_en":"e"}])"},
        {"insert as a one-value array", true, R"([["c","t","e","",[["eq_1band"]]]])"},
        {"insert as an empty array", false, R"([["c","t","e","",[[]]]])"},
        {"chain array without about_th", false, R"([["c","t","e",[]]])"},
        {"repeated plugin field", false, R"([["c","t","e","",[{"plugin":"a","plugin":"b"}]]])"},
        {"params not an object", false, R"([["c","t","e","",[["a",[1]]]]])"},
    };
    for (const Case& c : chain_cases) EXPECT_EQ(read_effect_chains(c.text).has_value(), c.reads) << c.what;

    // A repeated params key keeps its last value; numbers of every form read.
    const auto chains = read_effect_chains(
        R"([{"id":"c","name_th":"t","name_en":"e","inserts":[{"plugin":"a","params":{"q":1,"b":2.5e1,"q":-2}}]}])");
    // Has to be an ASSERT: the lines below reach into the value, which does not exist after a
    // failure.
    ASSERT_TRUE(chains) << chains.error();
    EXPECT_EQ(chains->at(0).about_th, "");
    // 2.5e1 is 25, and of the two values for `q` the later -2 stays. Both floats are exact, so the
    // maps compare equal.
    EXPECT_EQ(chains->at(0).inserts.at(0).params, (std::map<std::string, float>{{"b", 25.0f}, {"q", -2.0f}}));

    // Group defaults, in both forms.
    const auto templates = read_session_templates(
        R"([{"id":"t","name_th":"t","name_en":"e","tracks":[["a","mono"]],)"
        R"("groups":[{"name":"g","members":["a"]},["h",[]],["i",[],false,true]]}])");
    ASSERT_TRUE(templates) << templates.error();
    const Template& t = templates->at(0);
    EXPECT_EQ(t.export_preset, std::nullopt);
    EXPECT_EQ(t.tracks.at(0), (TemplateTrack{"a", "mono", std::nullopt, std::nullopt}));
    ASSERT_EQ(t.groups.size(), 3u);
    // Neither `edit` nor `mix` is given, so the record's defaults, true and false, show through.
    // The next group checks the same for an array that ends after `members`.
    EXPECT_EQ(t.groups[0], (TemplateGroup{"g", {"a"}, true, false}));
    EXPECT_EQ(t.groups[1], (TemplateGroup{"h", {}, true, false}));
    // The third and fourth array values land in `edit` and `mix`, both the opposite of their
    // defaults.
    EXPECT_EQ(t.groups[2], (TemplateGroup{"i", {}, false, true}));
    EXPECT_FALSE(read_session_templates(R"([["t","t","e","",null]])"));  // short of `tracks`
    // All seven values are present, so the length is accepted; the 1 for `edit` is what fails, as
    // it is not a boolean.
    EXPECT_FALSE(read_session_templates(R"([["t","t","e","",null,[],[{"name":"g","members":[],"edit":1}]]])"));
}

// Installs itself as the process-wide log backend while it lives and collects what is logged. The
// destructor has to take it out again, or later log calls would reach a dead object. It puts back
// no backend and the Error level, not whatever was set before.
class CapturedLog final : public base::LogBackend {
public:
    CapturedLog() { base::set_log_backend(this, base::LogLevel::Trace); }
    ~CapturedLog() override { base::set_log_backend(nullptr, base::LogLevel::Error); }
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        // The views are copied into one owned line, so the test can look at it after the logging
        // call has returned.
        lines.push_back(std::string(base::log_level_name(level)) + " " + std::string(target) + ": " +
                        std::string(message));
    }
    std::vector<std::string> lines;
};

TEST(Catalogues, a_text_that_does_not_read_is_logged_and_kept_empty) {
    // Must exist before `kept` runs, since the error is logged during that call.
    CapturedLog log;
    EXPECT_TRUE(kept(read_effect_chains(R"([{"id":"c"}])"), "effect chains").empty());
    ASSERT_EQ(log.lines.size(), 1u);
    // `id` is present, so `name_th`, next in the described order, is the first field missed; "/0"
    // is the first element of the list.
    EXPECT_EQ(log.lines[0],
              "ERROR wavelark_presets: the built-in effect chains do not read (missing field `name_th` at /0); "
              "the list is empty");
    EXPECT_EQ(kept(read_effect_chains("[]"), "effect chains").size(), 0u);
    // Still one line: "[]" reads as an empty list, which is not a failure and logs nothing.
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace wavelark::presets
