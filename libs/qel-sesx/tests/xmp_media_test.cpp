/*
 * Checks how markers and properties are read from XMP and how a missing sound file is matched to
 * candidates. XMP text goes through parse_xmp with the session's sample rate; wav_xmp finds that
 * text in a chunk of a WAV file, and file_xmp_markers joins the two steps and falls back to a
 * sidecar. The WAV images are built in memory by put_u32, put_chunk and wav_with. The media tests
 * first score names and paths, then check which candidate wins and why others are rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "wavelark/qel_sesx/media.hpp"
#include "wavelark/qel_sesx/xmp.hpp"

namespace wavelark::qel_sesx {
namespace {

// Packs the variants into one packet: a title as attribute, as child and in a later Description,
// list items that are empty, a property of spaces only, and marker data held either by an inner
// rdf:Description or by the rdf:li itself.
const char* const xmp_doc = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
 <rdf:Description dc:title="Attribute Title" xmp:CreatorTool="Audition">
  <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Child Title</rdf:li></rdf:Alt></dc:title>
  <dc:creator><rdf:Seq><rdf:li> Ann </rdf:li><rdf:li></rdf:li><rdf:li>Bo</rdf:li><rdf:li>Cy</rdf:li></rdf:Seq></dc:creator>
  <dc:rights><rdf:Bag><rdf:li>  </rdf:li></rdf:Bag></dc:rights>
  <xmpDM:genre>  Jazz  </xmpDM:genre>
  <xmpDM:Tracks><rdf:Bag>
   <rdf:li><rdf:Description xmpDM:trackName="CuePoint Markers" xmpDM:trackType="Cue" xmpDM:frameRate="f44100">
    <xmpDM:markers><rdf:Seq>
     <rdf:li><rdf:Description xmpDM:startTime="88200" xmpDM:name="Two" xmpDM:duration="-5"/></rdf:li>
     <rdf:li><rdf:Description xmpDM:startTime="44100" xmpDM:name="One" xmpDM:comment="c" xmpDM:type="Index"
        xmpDM:duration="22050"/></rdf:li>
     <rdf:li><rdf:Description xmpDM:name="No time"/></rdf:li>
     <rdf:li><rdf:Description xmpDM:startTime=" x "/></rdf:li>
    </rdf:Seq></xmpDM:markers></rdf:Description></rdf:li>
   <rdf:li xmpDM:frameRate="f30000s1001"><xmpDM:markers><rdf:Bag><rdf:li xmpDM:startTime="30"/></rdf:Bag></xmpDM:markers></rdf:li>
  </rdf:Bag></xmpDM:Tracks>
 </rdf:Description>
 <rdf:Description dc:title="Later" xmpDM:artist="Art"/>
</rdf:RDF></x:xmpmeta>)";

TEST(SesxReadXmp, PropertiesAndMarkers) {
    const XmpMetadata m = parse_xmp(xmp_doc, 48000);
    // The order is not that of the document, where the creator tool comes second, but the one the
    // label table further down also has. The attribute title stands against the child and the
    // later one. List items are trimmed, empty ones dropped and the rest joined with ", ";
    // dc:rights is left out because nothing remains of it.
    const std::vector<std::pair<std::string, std::string>> props = {
        {"dc:title", "Attribute Title"}, {"dc:creator", "Ann, Bo, Cy"}, {"xmpDM:artist", "Art"},
        {"xmpDM:genre", "Jazz"},         {"xmp:CreatorTool", "Audition"},
    };
    EXPECT_EQ(m.properties, props);
    // One marker has no start time and the other has " x ", which is not a number. They are
    // counted here and leave the other markers untouched.
    EXPECT_EQ(m.skipped_markers, 2u);
    ASSERT_EQ(m.markers.size(), 3u);
    // 30 frames at 30000/1001 is 1.001 s: 48048 samples.
    EXPECT_EQ(m.markers[0], (XmpMarker{"One", "Index", "c", 48000, 24000}));
    EXPECT_EQ(m.markers[1], (XmpMarker{"", "", "", 48048, 0}));
    // A negative duration becomes 0. With no type of its own the marker takes the track's "Cue",
    // while "One" keeps its own "Index".
    EXPECT_EQ(m.markers[2], (XmpMarker{"Two", "Cue", "", 96000, 0}));

    // Input that cannot be used gives wholly empty metadata instead of an error. A bad rate drops
    // the properties too, although they do not depend on it.
    EXPECT_EQ(parse_xmp(xmp_doc, 0), XmpMetadata{});
    EXPECT_EQ(parse_xmp(xmp_doc, std::nan("")), XmpMetadata{});
    EXPECT_EQ(parse_xmp("<a", 48000), XmpMetadata{});
    EXPECT_EQ(parse_xmp(std::string(max_xmp_bytes + 1, ' '), 48000), XmpMetadata{});
}

TEST(SesxReadXmp, MarkerLimitStopsReading) {
    std::string doc = "<x><xmpDM:Tracks><rdf:Bag><rdf:li><xmpDM:markers><rdf:Seq>";
    // Start times run down from 10005 to 1. The first 10000 markers in document order have the
    // times 10005 to 6, and sorting then puts 6 in front; if sorting came before the limit, it
    // would be 1. Without a frame rate on the track the times come out unscaled.
    for (int i = 0; i < 10005; ++i) doc += "<rdf:li xmpDM:startTime='" + std::to_string(10005 - i) + "'/>";
    doc += "</rdf:Seq></xmpDM:markers></rdf:li></rdf:Bag></xmpDM:Tracks></x>";
    const XmpMetadata m = parse_xmp(doc, 1000);
    ASSERT_EQ(m.markers.size(), 10000u);
    EXPECT_EQ(m.markers.front().position, 6);
}

TEST(SesxReadXmp, FrameRatesAndLabels) {
    EXPECT_EQ(parse_frame_rate("f44100"), 44100.0);
    // The part behind `s` is a divisor: 30000 / 1001 is about 29.97. The leading `f` may be
    // missing, but a zero, a negative value or a space at either end makes the rate unusable.
    EXPECT_NEAR(*parse_frame_rate("f30000s1001"), 29.97, 0.001);
    EXPECT_EQ(parse_frame_rate("25"), 25.0);
    for (const char* bad : {"f0", "f-5", "f", "fx", "f30s0", " f25", "f25 "}) EXPECT_FALSE(parse_frame_rate(bad).has_value()) << bad;
    // English in the code, Thai through the catalogue, as the property table gives them.
    const std::pair<const char*, const char*> labels[] = {
        {"dc:title", "ชื่อเรื่อง"},        {"dc:creator", "ผู้สร้าง"},          {"dc:description", "คำอธิบาย"},
        {"xmpDM:artist", "ศิลปิน"},       {"xmpDM:album", "อัลบั้ม"},        {"xmpDM:genre", "แนว"},
        {"xmpDM:composer", "ผู้แต่ง"},     {"xmpDM:engineer", "วิศวกรเสียง"},  {"xmpDM:logComment", "บันทึก"},
        {"xmpDM:copyright", "ลิขสิทธิ์"},   {"dc:rights", "สิทธิ์"},            {"xmp:CreatorTool", "สร้างด้วย"},
        {"xmp:CreateDate", "วันที่สร้าง"}, {"xmp:ModifyDate", "วันที่แก้ไข"},
    };
    for (const auto& [name, thai] : labels) EXPECT_EQ(xmp_property_label(name, true), thai) << name;
    EXPECT_EQ(xmp_property_label("dc:title", false), "Title");
    EXPECT_EQ(xmp_property_label("xmp:CreatorTool", false), "Created with");
    EXPECT_EQ(xmp_property_label("xmp:ModifyDate", false), "Date modified");
    // A name outside the table comes back unchanged in both languages, so there is still something
    // to show.
    EXPECT_EQ(xmp_property_label("other:x", true), "other:x");
    EXPECT_EQ(xmp_property_label("other:x", false), "other:x");
}

// Low byte first, as RIFF stores its sizes: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The size field counts the payload without the padding byte: "abc" is stored with size 3 but
// takes 4 bytes, so the next chunk starts at an even offset.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view id, std::string_view payload, bool pad = true) {
    out.insert(out.end(), id.begin(), id.end());
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && payload.size() % 2) out.push_back(0);
}

// The overall size behind the RIFF id stays 0, so a chunk is found in these images only if the
// search goes by the real length of the data.
std::vector<std::uint8_t> wav_with(std::string_view riff, const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::vector<std::uint8_t> w(riff.begin(), riff.end());
    put_u32(w, 0);
    for (char c : std::string_view("WAVE")) w.push_back(static_cast<std::uint8_t>(c));
    for (const auto& [id, payload] : chunks) put_chunk(w, id, payload);
    return w;
}

std::span<const std::uint8_t> span_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(SesxReadXmp, WavChunksAndSidecars) {
    const std::string packet = "<x><xmpDM:Tracks><rdf:Seq><rdf:li xmpDM:frameRate='f1000'><xmpDM:markers><rdf:Seq>"
                               "<rdf:li xmpDM:startTime='500' xmpDM:name='M' xmpDM:duration='250'/></rdf:Seq>"
                               "</xmpDM:markers></rdf:li></rdf:Seq></xmpDM:Tracks></x>";
    // The "odd " chunk of 3 bytes stands in front on purpose: a search that forgets its padding
    // byte would miss `_PMX`. The three zero bytes behind the packet must not show up in the text
    // that is returned.
    const auto wav = wav_with("RIFF", {{"fmt ", std::string(16, '\0')}, {"odd ", "abc"}, {"_PMX", packet + std::string(3, '\0')}});
    EXPECT_EQ(wav_xmp(wav), packet);
    const auto markers = file_xmp_markers(wav, std::nullopt, 48000);
    // At 1000 frames a second, 500 is 0.5 s or 24000 samples at 48000, and 250 is 12000.
    EXPECT_EQ(markers, (std::vector<XmpMarker>{{"M", "", "", 24000, 12000}}));
    EXPECT_EQ(wav_xmp(wav_with("RF64", {{"_PMX", "<a/>"}})), "<a/>");

    // No _PMX chunk: the sidecar (here UTF-16 with BOM) serves.
    const auto plain = wav_with("RIFF", {{"data", "1234"}});
    EXPECT_FALSE(wav_xmp(plain).has_value());
    std::vector<std::uint8_t> sidecar = {0xFF, 0xFE};
    // A zero byte behind each character makes valid little-endian UTF-16 because the packet is
    // plain ASCII.
    for (char c : packet) {
        sidecar.push_back(static_cast<std::uint8_t>(c));
        sidecar.push_back(0);
    }
    EXPECT_EQ(file_xmp_markers(plain, sidecar, 48000), markers);
    EXPECT_TRUE(file_xmp_markers(plain, std::nullopt, 48000).empty());
    EXPECT_TRUE(file_xmp_markers(span_of("not a wav"), std::nullopt, 48000).empty());

    // A truncated payload is cut at the end of the file; damaged headers stop the search.
    auto cut = wav_with("RIFF", {{"_PMX", "<a>hello</a>"}});
    // Takes off the 4 bytes of `</a>` while the size field still says 12. wav_xmp hands back the 8
    // bytes that are left without checking that they are complete XML.
    cut.resize(cut.size() - 4);
    EXPECT_EQ(wav_xmp(cut), "<a>hello");
    std::vector<std::uint8_t> huge = wav_with("RIFF", {});
    put_chunk(huge, "junk", "");
    // The junk chunk is empty, so the last four bytes are its size field, which now claims
    // 4294967295 bytes. This has to happen before `_PMX` is appended, as the offsets count from
    // the end.
    huge[huge.size() - 4] = huge[huge.size() - 3] = huge[huge.size() - 2] = huge[huge.size() - 1] = 0xFF;
    put_chunk(huge, "_PMX", "<a/>");
    EXPECT_FALSE(wav_xmp(huge).has_value());
    EXPECT_FALSE(wav_xmp(span_of("RIFF\0\0\0\0WAV")).has_value());
    std::vector<std::uint8_t> many = wav_with("RIFF", {});
    // Ten thousand empty chunks in front put `_PMX` beyond the number of chunks the search is
    // willing to visit.
    for (int i = 0; i < 10000; ++i) put_chunk(many, "pad ", "");
    put_chunk(many, "_PMX", "<a/>");
    EXPECT_FALSE(wav_xmp(many).has_value());
}

WantedMedium wanted(std::string name, std::string rel = "", std::uint64_t length = 0, std::uint16_t channels = 0) {
    return {std::move(name), std::move(rel), length, channels};
}

TEST(SesxReadMedia, ScoresAndPaths) {
    // Leading `./` steps go and backslashes become slashes, while letter case and `..` stay.
    EXPECT_EQ(normalize_media_path("././a\\B/c"), "a/B/c");
    EXPECT_EQ(normalize_media_path("..\\x"), "../x");
    const WantedMedium voice = wanted("Voice.WAV");
    // Scores in rising order: 0 for no match, 3 for the same name with another extension, 4 for
    // the same name with case ignored, 6 when the wanted relative path also ends the candidate's
    // path.
    EXPECT_EQ(media_match_score(voice, "voice.wav", ""), 4);
    EXPECT_EQ(media_match_score(voice, "voice.aif", ""), 3);
    EXPECT_EQ(media_match_score(voice, "voices.wav", ""), 0);
    EXPECT_EQ(media_match_score(wanted("ÉTÉ.wav"), "été.WAV", ""), 4);  // full Unicode lower-casing
    EXPECT_EQ(media_match_score(wanted("\u0130ZM\u0130R.wav"), "i\u0307zmi\u0307r.wav", ""), 4);  // İ takes its full form
    EXPECT_EQ(media_match_score(wanted(".wav"), "x.wav", ""), 0);
    EXPECT_EQ(media_match_score(wanted(""), "", ""), 4);
    const WantedMedium rel = wanted("Voice.wav", "Audio Files\\Voice.wav");
    EXPECT_EQ(media_match_score(rel, "Voice.wav", "Project/Audio Files/Voice.wav"), 6);
    // The wanted path is compared as a plain ending, so it need not begin at a folder boundary.
    // The comparison minds letter case, which is why "audio files" below falls back to the 4 of
    // the name.
    EXPECT_EQ(media_match_score(rel, "Voice.wav", "XAudio Files/Voice.wav"), 6);
    EXPECT_EQ(media_match_score(rel, "Voice.wav", "Project/audio files/Voice.wav"), 4);
    EXPECT_EQ(media_match_score(rel, "voice.aiff", "Audio Files/voice.aiff"), 3);
}

TEST(SesxReadMedia, BestCandidateAndRejections) {
    const WantedMedium need = wanted("a.wav", "", 48000, 2);
    auto cand = [](std::string name, std::optional<std::uint64_t> len, std::optional<std::uint32_t> rate,
                   std::optional<std::uint16_t> ch, std::string rel = "") {
        return MediaCandidate{std::move(name), std::move(rel), len, rate, ch};
    };
    // The wanted 48000 samples less the allowance of 528 are 47472. At 44100, 43600 samples are
    // about 47456 of the session's and too few, while 43700 are about 47565 and pass.
    const std::vector<MediaCandidate> list = {
        cand("a.wav", 43600, 44100, 2),        // too short by more than 48 + 480 samples
        cand("a.wav", 43700, 44100, 2),        // just long enough
        cand("a.wav", 100, std::nullopt, 2),   // unknown rate: never too short
        cand("a.wav", 48000, 1000, 2),         // bad rate
        cand("a.wav", 48000, 48000, 1),        // too few channels
        cand("b.wav", 1, 1, 1),                // no match, not rejected
        cand("A.WAV", 48000, 48000, 2, "x/a.wav"),
    };
    const MediaChoice c = best_media_candidate(need, list, 48000);
    EXPECT_TRUE(c.found);
    // Candidates 1, 2 and 6 have the same score, and the first in the list wins.
    EXPECT_EQ(c.index, 1u);
    const std::vector<std::pair<std::size_t, RejectReason>> rejected = {
        {0, RejectReason::TooShort}, {3, RejectReason::BadSampleRate}, {4, RejectReason::TooFewChannels}};
    EXPECT_EQ(c.rejected, rejected);
    EXPECT_EQ(media_candidate_rejection(need, list[2], 48000), std::nullopt);
    // A rate of 0 passes like an unknown one, even with a length of 0.
    EXPECT_EQ(media_candidate_rejection(need, cand("a.wav", 0, 0, 2), 48000), std::nullopt);

    const WantedMedium with_path = wanted("a.wav", "x/a.wav");
    const std::vector<MediaCandidate> order1 = {cand("a.wav", {}, {}, {}, "x/a.wav"), cand("a.wav", {}, {}, {})};
    const std::vector<MediaCandidate> order2 = {cand("a.wav", {}, {}, {}), cand("a.wav", {}, {}, {}, "x/a.wav")};
    // The better path match wins from either place in the list; position decides only between
    // equal scores.
    EXPECT_EQ(best_media_candidate(with_path, order1, 48000).index, 0u);
    EXPECT_EQ(best_media_candidate(with_path, order2, 48000).index, 1u);
    EXPECT_EQ(best_media_candidate(need, {}, 48000), MediaChoice{});
    // A session rate of 0 counts as 1 in the length test.
    EXPECT_EQ(media_candidate_rejection(wanted("a", "", 1), cand("a", 44100, 44100, {}), 0), std::nullopt);
    // 44100 samples at 44100 are one second, which is 1 sample at rate 1, so 2 is too many to ask
    // for. The allowance must shrink with the session rate: a fixed 528 samples would let this
    // pass.
    EXPECT_EQ(media_candidate_rejection(wanted("a", "", 2), cand("a", 44100, 44100, {}), 0), RejectReason::TooShort);
}

}  // namespace
}  // namespace wavelark::qel_sesx
