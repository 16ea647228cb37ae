/*
 * Checks how sessions are read from JSON, down to the exact error text. Most cases take one valid
 * session as a value tree, replace a single value and go through read_message, which reads the
 * tree and then hands it to check_text_paths, where the one-pass text reader and both ways of
 * loading must agree. Later tests cover repeated keys, cut and damaged text, and the repairs made
 * while loading. The valid tree is built once and shared, so a test copies it before changing
 * anything.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "wavelark/base/json.hpp"
#include "wavelark/model/document.hpp"
#include "wavelark/model/read.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {
using nlohmann::json;

namespace {

// A written session with one track, one clip and one send, as a value tree:
// each case replaces one value in it and reads the result.
const json& base_tree() {
    // Built on the first call and handed out by const reference afterwards, so no case can disturb
    // the next one.
    static const json tree = [] {
        Session s;
        s.add_track(TrackKind::Audio, ChannelFormat::stereo());
        // The clip names source 1, though no source is added here; reading does not follow
        // references, so the tree still reads.
        Clip c = Clip::make(s.alloc_id(), "c", 0, 100, AudioContent{1, 0});
        s.tracks[0].playlists[0].clips.push_back(c);
        s.tracks[0].mixer.sends[0] = SendSlot::make(Route::bus(5));
        s.tracks[0].automation_lane_mut(AutoParam::volume()).points = {{0, 0.0f}};
        // The marker, like the send and the automation point, gives the pointers of the cases
        // something to replace. Without it, writing to /markers/0/kind would create a marker
        // holding nothing but a kind, and the case would fail with another message.
        s.add_marker("m", MarkerKind::Marker, 0, 0);
        auto parsed = wavelark::base::parse_json(*s.to_json_pretty());
        return *parsed;
    }();
    return tree;
}

// The written text of a tree read both ways: the one-pass reader takes it
// exactly when the tree reader does, into the same session, and a document
// loads alike (or fails with the same text) whichever way it goes.
void check_text_paths(const json& tree, bool reads) {
    // The value goes back to text first, so a case stated as a tree also exercises the text
    // reader.
    const std::string text = wavelark::base::write_json(tree, wavelark::base::JsonStyle::Pretty);
    const auto fast = session_from_text(text);
    EXPECT_EQ(fast.has_value(), reads) << text.substr(0, 200);
    // The sessions are compared as written text, which also works when they hold NaN and would not
    // equal themselves.
    if (fast && reads) {
        EXPECT_EQ(*fast->to_json_pretty(), *session_from_value(tree)->to_json_pretty());
    }
    // Loading does more than reading: it checks the format version and repairs values. The two
    // loads are therefore held against each other and not against the reads flag.
    const auto loaded = load_session(std::string_view(text));
    const auto reference = load_session_from_tree(text);
    // This must stop the function on a mismatch, because the lines below take the value or the
    // error of both results.
    ASSERT_EQ(loaded.has_value(), reference.has_value());
    if (loaded)
        EXPECT_EQ(*loaded->to_json_pretty(), *reference->to_json_pretty());
    else
        EXPECT_EQ(loaded.error().message(), reference.error().message());
}

// Returns the word ok or the reader's error, so that one table can hold good and bad values side
// by side. An empty pointer replaces the whole document.
std::string read_message(const std::string& pointer, const std::string& value_text) {
    json tree = base_tree();
    // Parsing the value from text keeps the kind of number a file would give: 48000.0 stays a
    // floating point number and is refused where 48000 is taken.
    auto value = wavelark::base::parse_json(value_text);
    EXPECT_TRUE(value.has_value()) << value_text;
    if (pointer.empty())
        tree = *value;
    else
        tree[json::json_pointer(pointer)] = *value;
    auto r = session_from_value(tree);
    // The tree reader's verdict is what the text reader has to match, so every table row tests
    // both.
    check_text_paths(tree, r.has_value());
    return r.has_value() ? std::string("ok") : r.error();
}

// One replacement and its outcome: where in the tree, the JSON text to put there, and either ok or
// the full error message.
struct Case {
    const char* pointer;
    const char* value;
    const char* message;
};

// All rows fail at the same source line, so the pointer and value are added to tell which one it
// was.
void run(std::span<const Case> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(read_message(c.pointer, c.value), c.message) << c.pointer << " = " << c.value;
}

}  // namespace

// Shows that the untouched rest of the tree reads; otherwise the messages in the tables could come
// from somewhere other than the replaced value.
TEST(Read, base_tree_reads) { EXPECT_EQ(read_message("/name", "\"x\""), "ok"); }

// A number of the wrong kind is an invalid type, while a whole number outside the field's range is
// an invalid value: 4294967296 is 2^32, one more than a u32 holds. The text -0 counts as floating
// point, since an integer could not keep its sign.
TEST(Read, session_record) {
    // A struct may also be given as an array of its members in order. The length in the error is
    // the index of the first absent element that has no default, not the number given: seven and
    // eight elements both report 8, because the element at index 7 may be left out.
    const Case cases[] = {
        {"", "{}", "missing field `format_version`"},
        {"", "[1, \"n\", 48000, \"Int24\", \"Fps30\", 0, {\"tempos\": [], \"meters\": []}]",
         "invalid length 8, expected struct Session with 20 elements"},
        {"", "[1, \"n\", 48000, \"Int24\", \"Fps30\", 0, {\"tempos\": [], \"meters\": []}, []]",
         "invalid length 8, expected struct Session with 20 elements"},
        {"", "\"x\"", "invalid type: string \"x\", expected struct Session"},
        {"/sample_rate", "48000.0", "invalid type: floating point `48000.0`, expected u32"},
        {"/sample_rate", "-1", "invalid value: integer `-1`, expected u32"},
        {"/sample_rate", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"/sample_rate", "\"48000\"", "invalid type: string \"48000\", expected u32"},
        // Control characters are escaped, U+0080 to U+009F included; U+00A0 and
        // other text beyond ASCII stand as they are.
        {"/sample_rate", "\"a\\u0001\\u007f\\u0080\\u009f\\u00a0\xC3\xA9\"",
         "invalid type: string \"a\\u{1}\\u{7f}\\u{80}\\u{9f}\xC2\xA0\xC3\xA9\", expected u32"},
        {"/sample_rate", "1e21", "invalid type: floating point `1e21`, expected u32"},
        {"/sample_rate", "0.00001", "invalid type: floating point `0.00001`, expected u32"},
        {"/sample_rate", "-0", "invalid type: floating point `-0.0`, expected u32"},
        {"/name", "null", "invalid type: null, expected a string"},
        {"/name", "\"a\\tb\"", "ok"},
        {"/qel_noise_print", "null", "ok"},
        {"/tracks", "{}", "invalid type: map, expected a sequence"},
        {"/tracks", "[]", "ok"},
        {"/edit", "\"x\\n\"", "invalid type: string \"x\\n\", expected struct EditState"},
        {"/bit_depth", "\"int24\"", "unknown variant `int24`, expected one of `Int16`, `Int24`, `Float32`"},
        {"/bit_depth", "{\"Int24\": null}", "ok"},
        {"/bit_depth", "{\"Int24\": 1}", "invalid type: integer `1`, expected unit"},
        {"/bit_depth", "{}", "invalid value: map, expected map with a single key"},
        {"/bit_depth", "24", "invalid type: integer `24`, expected string or map"},
        {"/key_signatures", "[[0]]", "invalid length 1, expected a tuple of size 2"},
        {"/key_signatures", "[[0, \"a\", 1]]", "invalid length 3, expected fewer elements in array"},
        {"/key_signatures", "[{}]", "invalid type: map, expected a tuple of size 2"},
        {"/midi_originals", "{\"7\": {\"notes\": [], \"ctrls\": []}}", "ok"},
        {"/midi_originals", "{\" 7\": {}}", "invalid value: expected key to be a number in quotes"},
        {"/midi_originals", "{\"7a\": {}}", "invalid value: expected key to be a number in quotes"},
        {"/midi_originals", "{\"\": {}}", "invalid value: expected key to be a number in quotes"},
        {"/midi_originals", "{\"-1\": {}}", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"/midi_originals", "{\"-\": {}}", "EOF while parsing a value at line 1 column 1"},
        {"/midi_originals", "{\"01\": {}}", "invalid number at line 1 column 2"},
    };
    // The keys of midi_originals are numbers in quotes and are parsed as small texts of their own,
    // so the line and column in their errors count within the key: 01 fails at column 2 wherever
    // it stands in the document. A variant without data may be written as its name or as a map
    // from the name to null.
    run(cases);
}

// The tree keeps its keys sorted, so busses is read before tracks whatever the order of
// assignment.
TEST(Read, first_failing_member_in_key_order_wins) {
    json tree = base_tree();
    tree["tracks"] = 1;
    tree["busses"] = 1;
    // An absent member is noticed only after the present ones have been read, so the error from
    // busses comes before this one.
    tree.erase("name");
    EXPECT_EQ(session_from_value(tree).error(), "invalid type: integer `1`, expected a sequence");
    tree["busses"] = json::array();
    tree["tracks"] = json::array();
    tree["Name"] = 5;  // unknown key: skipped whatever it holds
    EXPECT_EQ(session_from_value(tree).error(), "missing field `name`");
    // The text reader has to refuse this document too, even though it need not report the same
    // failure itself.
    check_text_paths(tree, false);
}

// Documents the one-pass reader leaves to the tree: a key given twice (the
// last one holds), several failures (the first in key order is reported)
// and text cut short anywhere; each loads, or fails, with the same result.
TEST(Read, text_and_tree_loads_agree) {
    const std::string text = wavelark::base::write_json(base_tree(), wavelark::base::JsonStyle::Pretty);
    // An assertion that fails inside the lambda leaves just the lambda, so the remaining documents
    // are still compared.
    const auto agree = [](const std::string& doc) {
        const auto loaded = load_session(std::string_view(doc));
        const auto reference = load_session_from_tree(doc);
        ASSERT_EQ(loaded.has_value(), reference.has_value()) << doc.substr(0, 120);
        if (loaded)
            EXPECT_EQ(*loaded->to_json_pretty(), *reference->to_json_pretty());
        else
            EXPECT_EQ(loaded.error().message(), reference.error().message());
    };
    agree(text);
    // Puts a second name in front of the real one by replacing the opening brace; the later key,
    // with the original name, must win.
    const std::string twice = "{\"name\": \"first\", " + text.substr(text.find('{') + 1);
    agree(twice);
    EXPECT_EQ(load_session(std::string_view(twice))->name, base_tree()["name"].get<std::string>());
    // The one-pass reader gives up on a repeated key, so the load above got its answer by way of
    // the tree.
    EXPECT_FALSE(session_from_text(twice).has_value());
    // A step of 97 bytes spreads the cuts over the text without trying each length; the first cut
    // leaves an empty document.
    for (std::size_t cut = 0; cut < text.size(); cut += 97) agree(text.substr(0, cut));
    // Anything but white space after the document counts, so this one and the next differ in kind.
    agree(text + " x");
    agree("  " + text + "\n");
    agree("[]");
    agree("");
    json tree = base_tree();
    // The version is a matter for loading, not for reading; both ways must come to the same result
    // for it.
    tree["format_version"] = 7;
    agree(wavelark::base::write_json(tree, wavelark::base::JsonStyle::Compact));
    tree["format_version"] = 1;
    tree["tracks"] = 1;
    tree["busses"] = 1;
    agree(wavelark::base::write_json(tree, wavelark::base::JsonStyle::Compact));

    // Damage of every kind: bytes changed, dropped or doubled anywhere.
    std::mt19937 random(15);
    // Mostly JSON punctuation, digits and pieces of literals, so that a changed byte often leaves
    // text that is still nearly valid.
    const std::string alphabet = "{}[],:\"0-1.e nulltruefalseAudioMidi";
    // The seed is fixed and the engine's sequence is set by the standard. Taking remainders
    // instead of using a distribution keeps the damage the same with every library, so a failing
    // round can be repeated.
    for (int round = 0; round < 400; ++round) {
        std::string damaged = text;
        // One to three changes per round, so that several failures can meet in one document.
        for (int k = 0; k < 1 + round % 3; ++k) {
            // At most 24 bytes are erased in a round, far fewer than the text has, so the size is
            // not zero here.
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0: damaged[at] = alphabet[random() % alphabet.size()]; break;
                case 1: damaged.erase(at, 1 + random() % 8); break;
                // substr copies the bytes before the insertion moves them, so up to 40 bytes
                // appear twice in a row; this can double a bracket, a comma or a whole member.
                default: damaged.insert(at, damaged.substr(at, 1 + random() % 40)); break;
            }
        }
        agree(damaged);
    }
}

TEST(Read, numbers_convert_to_the_field_width) {
    json tree = base_tree();
    json& clip = tree["tracks"][0]["playlists"][0]["clips"][0];
    // 1e39 fits a double but lies above the largest float, about 3.4e38, so it becomes infinity
    // instead of an error.
    clip["gain_db"] = json::parse("1e39");
    // Whole numbers are taken for floating point fields; the reverse is refused, as the
    // sample_rate cases show.
    clip["stretch"] = 2;
    clip["gain_env"] = json::parse("[[480, -6]]");
    tree["tempo"]["tempos"][0]["bpm"] = 90;
    // Read without loading, so the infinite gain is seen as the reader left it.
    auto s = session_from_value(tree);
    ASSERT_TRUE(s.has_value()) << s.error();
    const Clip& c = s->tracks[0].playlists[0].clips[0];
    EXPECT_EQ(c.gain_db, std::numeric_limits<float>::infinity());
    EXPECT_EQ(c.stretch, 2.0);
    EXPECT_EQ(c.gain_env[0], (GainPoint{480, -6.0f}));
    EXPECT_EQ(s->tempo.tempos[0].bpm, 90.0);
}

TEST(Read, array_form_reads_like_object_form) {
    json tree = base_tree();
    const auto a = session_from_value(tree);
    ASSERT_TRUE(a.has_value());
    // These are the zoom values the base tree already holds, in member order. The sessions are
    // equal only if each element lands in its own member, and a change to the defaults has to be
    // repeated here.
    tree["edit"]["zoom"] = json::array({1024.0, 0, 1.0, json::array({64.0, 256.0, 1024.0, 4096.0, 16384.0})});
    const auto b = session_from_value(tree);
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_EQ(*a, *b);
}

TEST(Read, edit_state) {
    // Too few elements name the expected struct or array, too many give the general message about
    // fewer elements. A grid variant with named members needs a map inside, so neither its bare
    // name nor an array will do, while one with a single value takes that value directly.
    const Case cases[] = {
        {"/edit", "[\"Smart\", \"Slip\", [0, 0]]", "invalid length 3, expected struct EditState with 41 elements"},
        {"/edit/tool", "\"smart\"",
         "unknown variant `smart`, expected one of `Zoom`, `Trim`, `Selector`, `Grabber`, `Scrubber`, `Pencil`, "
         "`Smart`"},
        {"/edit/selection", "[1]", "invalid length 1, expected struct Range with 2 elements"},
        {"/edit/selection", "[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
        {"/edit/zoom/presets", "[1, 2]", "invalid length 2, expected an array of length 5"},
        {"/edit/zoom/presets", "[1, 2, 3, 4, 5, 6]", "invalid length 6, expected fewer elements in array"},
        {"/edit/zoom/presets", "{}", "invalid type: map, expected an array of length 5"},
        {"/edit/zoom", "{\"samples_per_px\": 1}", "missing field `scroll`"},
        {"/edit/grid", "\"Note\"", "invalid type: unit variant, expected struct variant"},
        {"/edit/grid", "\"Seconds\"", "invalid type: unit variant, expected newtype variant"},
        {"/edit/grid", "{\"Note\": [\"Bar\", false, false]}", "invalid type: sequence, expected struct variant"},
        {"/edit/grid", "{\"Frames\": 1.5}", "invalid type: floating point `1.5`, expected i64"},
        {"/edit/grid", "{\"Seconds\": 2}", "ok"},
        {"/edit/flags", "[\"a\", 1]", "invalid type: integer `1`, expected a string"},
        {"/edit/values", "{\"a\": \"x\"}", "invalid type: string \"x\", expected f64"},
        {"/edit/values", "[]", "invalid type: sequence, expected a map"},
        {"/edit/countoff_bars", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"/edit/sub_counter", "null", "ok"},
    };
    run(cases);
    json tree = base_tree();
    // Some members may be absent: an optional one then holds no value and a list is empty. Others,
    // like scroll in the zoom, are an error when left out.
    tree["edit"].erase("sub_counter");
    tree["edit"].erase("flags");
    auto s = session_from_value(tree);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_FALSE(s->edit.sub_counter.has_value());
    EXPECT_TRUE(s->edit.flags.empty());
}

TEST(Read, tracks_clips_and_fades) {
    // A clip given as an array needs its first five elements, up to the content; the rest take
    // defaults, so five of 20 read and four do not. Null is fine for the colour of a clip, which
    // is optional, but not for that of a track.
    const Case cases[] = {
        {"/tracks/0/color", "null", "invalid type: null, expected an array of length 3"},
        {"/tracks/0/color", "[1, 2]", "invalid length 2, expected an array of length 3"},
        {"/tracks/0/color", "[1, 2, 256]", "invalid value: integer `256`, expected u8"},
        {"/tracks/0/active_playlist", "-1", "invalid value: integer `-1`, expected usize"},
        {"/tracks/0/kind", "\"audio\"",
         "unknown variant `audio`, expected one of `Audio`, `Aux`, `Master`, `Midi`, `Instrument`, `Vca`, "
         "`Folder`, `Video`"},
        {"/tracks/0", "[1]", "invalid length 1, expected struct Track with 21 elements"},
        {"/tracks/0/playlists/0", "[\"p\"]", "invalid length 1, expected struct Playlist with 2 elements"},
        {"/tracks/0/playlists/0/clips/0", "[1, \"c\", 0, 5]", "invalid length 4, expected struct Clip with 20 elements"},
        {"/tracks/0/playlists/0/clips/0", "[1, \"c\", 0, 5, {\"Audio\": {\"source\": 1, \"offset\": 0}}]", "ok"},
        {"/tracks/0/playlists/0/clips/0/content", "\"Audio\"", "invalid type: unit variant, expected struct variant"},
        {"/tracks/0/playlists/0/clips/0/content", "{\"Audio\": [1, 2]}", "invalid type: sequence, expected struct variant"},
        {"/tracks/0/playlists/0/clips/0/content", "{\"Audio\": {\"source\": 1}}", "missing field `offset`"},
        {"/tracks/0/playlists/0/clips/0/content", "{\"Sample\": {}}",
         "unknown variant `Sample`, expected one of `Audio`, `Midi`, `Video`"},
        {"/tracks/0/playlists/0/clips/0/fade_in", "{\"len\": 1}", "missing field `shape`"},
        {"/tracks/0/playlists/0/clips/0/fade_in/shape", "{\"Linear\": null}", "ok"},
        {"/tracks/0/playlists/0/clips/0/gain_env", "[[0]]", "invalid length 1, expected a tuple of size 2"},
        {"/tracks/0/playlists/0/clips/0/gain_db", "1e39", "ok"},
        {"/tracks/0/playlists/0/clips/0/color", "null", "ok"},
    };
    run(cases);
}

TEST(Read, mixer_routes_and_automation) {
    // Five mixer elements report length 8, since those at indices 5 to 7 have defaults, while two
    // report 2. The surround panner has a default for each element, so an empty array is enough. A
    // plugin parameter may be null, but not a boolean.
    const Case cases[] = {
        {"/tracks/0/mixer", "[0, [], false, false, false]", "invalid length 8, expected struct Mixer with 16 elements"},
        {"/tracks/0/mixer", "[0, []]", "invalid length 2, expected struct Mixer with 16 elements"},
        {"/tracks/0/mixer/output", "\"Bus\"", "invalid type: unit variant, expected newtype variant"},
        {"/tracks/0/mixer/output", "{\"Bus\": -1}", "invalid value: integer `-1`, expected u64"},
        {"/tracks/0/mixer/output", "null", "invalid type: null, expected string or map"},
        {"/tracks/0/mixer/inserts/0", "{\"plugin\": \"eq\", \"params\": {\"a\": null, \"b\": 1e39, \"c\": 1}}", "ok"},
        {"/tracks/0/mixer/inserts/0", "{\"plugin\": \"eq\", \"params\": {\"a\": true}}",
         "invalid type: boolean `true`, expected f64"},
        {"/tracks/0/mixer/inserts/0", "{}", "missing field `plugin`"},
        {"/tracks/0/mixer/sends/0", "[\"Main\", 0, 0, false]", "invalid length 4, expected struct SendSlot with 8 elements"},
        {"/tracks/0/mixer/surround", "[]", "ok"},
        {"/tracks/0/format", "\"Ambisonics\"", "invalid type: unit variant, expected newtype variant"},
        {"/tracks/0/format", "{\"Ambisonics\": 256}", "invalid value: integer `256`, expected u8"},
        {"/tracks/0/automation/0/param", "\"Pan\"", "invalid type: unit variant, expected newtype variant"},
        {"/tracks/0/automation/0/param", "{\"Plugin\": {\"slot\": 1}}", "missing field `param`"},
        {"/tracks/0/automation/0/points/0", "[5]", "invalid length 1, expected struct AutomationPoint with 2 elements"},
        {"/tempo/meters/0", "[0, 4]", "invalid length 2, expected struct MeterEvent with 3 elements"},
    };
    run(cases);
}

TEST(Read, sources_markers_groups_and_midi) {
    // A group letter is one character, not one byte: ä takes two bytes and is accepted, ab is not.
    // The controller value 2147483648 is 2^31, one more than an i32 holds.
    const Case cases[] = {
        {"/markers/0", "[1, 1, \"m\", \"Marker\", 0]", "invalid length 5, expected struct MemoryLocation with 10 elements"},
        {"/markers/0/kind", "null", "invalid type: null, expected string or map"},
        {"/markers/0/kind", "\"None\"", "ok"},
        {"/sources", "[[1, \"s\", \"p\", 2, 10, 48000]]", "invalid length 6, expected struct Source with 9 elements"},
        {"/sources", "[[1, \"s\", \"p\", 2, 10, 48000, \"Wave\"]]",
         "unknown variant `Wave`, expected one of `Wav`, `Aiff`, `Flac`, `Mp3`, `Ogg`, `Aac`, `Alac`, `Caf`, `Other`"},
        {"/videos", "[[1, \"v\"]]", "invalid length 2, expected struct VideoSource with 8 elements"},
        {"/groups", "[[1, \"g\", \"ab\", [], true, true, true, [0, 0, 0]]]",
         "invalid value: string \"ab\", expected a character"},
        {"/groups", "[[1, \"g\", \"ä\", [], true, true, true, null]]", "invalid type: null, expected an array of length 3"},
        {"/groups", "[[1, \"g\", \"ä\", [], true, true, true, [0, 0, 0]]]", "ok"},
        {"/midi_originals", "{\"1\": {\"notes\": [[60, 100, 0, 0, 0]], \"ctrls\": []}}",
         "invalid length 5, expected struct Note with 6 elements"},
        {"/midi_originals", "{\"1\": {\"notes\": [], \"ctrls\": [[0, 0, \"Cc\", 1]]}}",
         "invalid type: unit variant, expected newtype variant"},
        {"/midi_originals", "{\"1\": {\"notes\": [], \"ctrls\": [[0, 0, {\"Cc\": 7}, 2147483648]]}}",
         "invalid value: integer `2147483648`, expected i32"},
        {"/midi_originals", "{\"1\": {\"notes\": []}}", "missing field `ctrls`"},
    };
    run(cases);
}

// Parsing text stores a whole number without a sign as unsigned, but an int assigned in code is
// stored as signed. The version check has to take both.
TEST(Read, format_version_built_in_code_as_signed_loads) {
    json tree = base_tree();
    tree["format_version"] = 1;  // held as a signed integer
    ASSERT_TRUE(tree["format_version"].is_number_integer());
    EXPECT_TRUE(load_session(tree).has_value());
    // A negative version is reported as if there were none, not as an unsupported one.
    tree["format_version"] = -1;
    ASSERT_FALSE(load_session(tree).has_value());
    EXPECT_EQ(load_session(tree).error().message(), "not a Tovrin Audio session: missing format_version");
}

TEST(Read, group_letter_built_in_code_must_be_one_character) {
    json tree = base_tree();
    // The group is in array form, so the letter below is replaced by its index, 2.
    tree["groups"] = json::parse(R"([[1, "g", "a", [], true, true, true, [0, 0, 0]]])");
    // One character of two bytes and one of four.
    for (const char* letter : {"\xC3\xA4", "\xF0\x9F\x8E\xB5"}) {
        tree["groups"][0][2] = letter;
        EXPECT_TRUE(session_from_value(tree).has_value()) << letter;
    }
    // Bytes that are no UTF-8 (a text built in code can hold them) are no character.
    for (const char* letter : {"\xC3\x28", "\xED\xA0\x80", "\xFF"}) {
        // The first is a two-byte lead without its second byte, the next would encode the
        // surrogate U+D800, and the byte FF occurs nowhere in UTF-8.
        tree["groups"][0][2] = letter;
        // Only the tree can be tried here, because JSON text has to be UTF-8.
        const auto r = session_from_value(tree);
        ASSERT_FALSE(r.has_value()) << letter;
        // Looks for part of the message, since the rest may quote the broken bytes.
        EXPECT_NE(r.error().find("expected a character"), std::string::npos) << r.error();
    }
}

// Readers check kinds, not meaning: a document whose values point nowhere or
// lie outside their ranges loads, and every model query runs over it.
TEST(Read, damaged_document_loads_and_queries_run) {
    json tree = base_tree();
    json& track = tree["tracks"][0];
    // Walking up the folders from this track would not end, so loading has to clear the link.
    track["folder"] = track["id"];  // a folder of itself
    track["active_playlist"] = 7;
    // These three lanes name a send, an insert and a pan channel that the mixer does not have; no
    // such lane may be left after loading.
    track["automation"].push_back(json::parse(R"({"param": {"SendLevel": 255}, "points": [], "enabled": true})"));
    track["automation"].push_back(json::parse(R"({"param": {"Plugin": {"slot": 200, "param": "x"}}, "points": []})"));
    track["automation"].push_back(json::parse(R"({"param": {"Pan": 9}, "points": [[0, 1]]})"));
    // Fewer slots than the ten that code indexes; loading fills both lists up again.
    track["mixer"]["inserts"] = json::array();
    track["mixer"]["sends"] = json::array({nullptr});
    track["mixer"]["pan"] = json::array();
    json& clip = track["playlists"][0]["clips"][0];
    // Pitch and channel numbers beyond the MIDI limits still fit their fields, so the reader takes
    // them and loading has to bring them down to 127 and 15.
    clip["content"] = json::parse(R"({"Midi": {"sequence": {"notes": [[200, 255, 255, 20, -5, -7]], "ctrls": [[0, 99, {"Cc": 255}, 5]]}}})");
    // The fade is far longer than the clip of 100 samples.
    clip["fade_in"] = json::parse(R"({"len": 999999, "shape": "Linear"})");
    // The points are out of order and two share a position, so a gain worked out between them
    // could divide by zero.
    clip["gain_env"] = json::parse("[[50, 1], [10, 2], [10, 3]]");
    tree["markers"][0]["ruler"] = 9;
    tree["markers"][0]["track"] = 12345;
    tree["edit"]["selected_tracks"] = json::array({999});
    tree["sample_rate"] = 0;
    // A tempo of zero, then an event before the start with a huge one; the meter below has zero
    // beats. The conversions between samples, ticks and bars further down have to cope with these.
    tree["tempo"]["tempos"] = json::parse("[[0, 0], [-5, 1e300]]");
    tree["tempo"]["meters"] = json::parse("[[0, 0, 0]]");
    tree["groups"] = json::parse(R"([[1, "g", "a", [999, 1000], true, true, true, [0, 0, 0]]])");
    // A counter at zero would hand out ids already in use; after loading it must lie above the
    // track's id.
    tree["next_id"] = 0;

    auto loaded = load_session(tree);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    Session& s = *loaded;
    const Track& t = s.tracks[0];
    // The playlist index 7 points past the single playlist and falls back to the first.
    EXPECT_EQ(t.active_playlist, 0u);
    EXPECT_FALSE(t.folder.has_value());
    EXPECT_EQ(t.mixer.inserts.size(), 10u);
    EXPECT_EQ(t.mixer.sends.size(), 10u);
    // The ruler number is brought down to 5, the largest one kept.
    EXPECT_EQ(s.markers[0].ruler, 5);
    EXPECT_GT(s.next_id, t.id);
    EXPECT_EQ(s.sample_rate, 48000u);
    for (const auto& lane : t.automation) EXPECT_TRUE(automation_target_exists(lane.param, t.mixer));

    const Clip& c = t.playlists[0].clips[0];
    const auto& seq = std::get<MidiContent>(c.content).sequence;
    EXPECT_LE(seq.notes[0].pitch, 127);
    EXPECT_LE(seq.notes[0].channel, 15);
    EXPECT_LE(seq.ctrls[0].channel, 15);

    // The queries.
    EXPECT_TRUE(s.find_clip(c.id));
    (void)s.content_end();
    (void)s.clip_settings(c.id);
    (void)s.track_by_name("x");
    (void)s.all_clip_ids();
    // Offsets before the clip, at its start, inside it, at its end of 100 and beyond.
    for (std::int64_t off : {-10, 0, 10, 50, 100, 1000}) {
        (void)c.gain_at(off);
        (void)c.fade_gain_at(off);
    }
    // The edits work on a copy, since c refers into the session that the later calls still use.
    Clip trimmed = c;
    trimmed.trim_start_to(40, s.tempo, s.sample_rate);
    // An end before the start, after the start was moved to 40, must not break the clip either.
    trimmed.set_end(-100);
    (void)s.tempo.ticks_at_sample(100000, s.sample_rate);
    (void)s.tempo.samples_at_tick(100000, s.sample_rate);
    (void)s.tempo.bbt_at_tick(100000);
    for (const auto& lane : t.automation) (void)lane.param;
    // Adding objects draws on the repaired counter.
    s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    s.add_marker("n", MarkerKind::Marker, 0, 0);
    // The marker of the base tree plus the new one.
    EXPECT_EQ(s.markers.size(), 2u);
}

}  // namespace wavelark::model
