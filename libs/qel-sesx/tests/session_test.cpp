/*
 * Feeds small session documents to parse_sesx and checks the values or error that come back. The
 * helpers nest: clip_of puts a clip into a track, session_of puts that into a document through
 * sesx_doc, and parse_text hands over the bytes, so most tests write just the XML they are about.
 * Tests of byte limits and encodings build their own buffers and call parse_sesx directly. The
 * last test reads the same text by two routes, the parser and a full XML tree, and expects equal
 * results. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wavelark/qel_sesx/session.hpp"
#include "wavelark/qel_sesx/support.hpp"

namespace wavelark::qel_sesx {
namespace {

// Passes the text's bytes on without copying or terminating them, so a case may hold bytes that
// are not valid UTF-8.
std::expected<SesxSession, SesxError> parse_text(std::string_view text) {
    return parse_sesx({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A document around the given content of <session> and of the root.
std::string sesx_doc(std::string_view session_attrs, std::string_view session_body, std::string_view root_tail = "") {
    // The version is fixed here, which is where the expected "1.9" comes from. root_tail lands
    // after </session> but inside the root, the place for <files> and <audioDevice>.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sesx version=\"1.9\">\n  <session " + std::string(session_attrs) +
           ">\n" + std::string(session_body) + "\n  </session>\n" + std::string(root_tail) + "</sesx>\n";
}

// The check does not stop the test, because a fatal gtest assertion cannot be used in a function
// that returns a value. On a parse error the message is printed and the caller goes on with a
// default session.
SesxSession session_of(std::string_view session_attrs, std::string_view body, std::string_view root_tail = "") {
    auto r = parse_text(sesx_doc(session_attrs, body, root_tail));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? std::move(*r) : SesxSession{};
}

// Returns the first clip of a single audio track. If none was read it gives back a default clip,
// so the index below cannot run past an empty vector.
SesxClip clip_of(std::string_view clip_xml) {
    const SesxSession s = session_of("", "<tracks><audioTrack>" + std::string(clip_xml) + "</audioTrack></tracks>");
    EXPECT_EQ(s.tracks.size(), 1u);
    if (s.tracks.empty() || s.tracks[0].clips.empty()) return {};
    return s.tracks[0].clips[0];
}

TEST(SesxReadSession, ErrorsOfTheEntry) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // A lone UTF-16 byte order mark leaves no text at all. Root names are compared with case and
    // prefix, so Sesx and a:sesx are both refused and quoted as written. In the last case the bad
    // tag covers bytes 0 to 4, and the reported position 5 is the one just after it.
    const Case cases[] = {
        {"\xFF\xFE", "no XML element"},
        {"<Sesx><session/></Sesx>", "not an Audition session (root element <Sesx>)"},
        {"<a:sesx><session/></a:sesx>", "not an Audition session (root element <a:sesx>)"},
        {"<sesx><files/></sesx>", "no <session> element"},
        {"</y ><sesx/>", "not well-formed XML at byte 5: ill-formed document: close tag `</y>` does not match any open tag"},
    };
    for (const Case& c : cases) {
        const auto r = parse_text(c.text);
        // Must stop here on success, since error() may not be called on a result that holds a
        // value.
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // One byte over the limit: 33554432 + 1 = 33554433.
    std::vector<std::uint8_t> big(max_document_bytes + 1, ' ');
    EXPECT_EQ(parse_sesx(big).error().message(), "file too large (33554433 bytes, limit 33554432)");
    // Now exactly at the limit, which is still accepted. The parser goes on to the content, finds
    // only spaces and reports a different error.
    big.pop_back();
    EXPECT_EQ(parse_sesx(big).error().message(), "no XML element");
    // UTF-16 within the byte limit can still decode too large.
    std::vector<std::uint8_t> wide = {0xFF, 0xFE};
    // Makes (33554432 - 2) / 2 = 16777215 letters, so with the two mark bytes the input is exactly
    // at the limit and passes a check of its raw size. Decoded it takes 16777215 * 3 = 50331645
    // bytes, the number in the message.
    for (std::size_t i = 0; i < (max_document_bytes - 2) / 2; ++i) {
        wide.push_back(0x01);  // U+0E01, three bytes in UTF-8
        wide.push_back(0x0E);
    }
    EXPECT_EQ(parse_sesx(wide).error().message(), "file too large (50331645 bytes, limit 33554432)");
}

TEST(SesxReadSession, EmptySessionDefaults) {
    const SesxSession s = session_of("", "");
    EXPECT_EQ(s.version, "1.9");
    EXPECT_EQ(s.audio_channel_type, "stereo");
    // These have no default value: an attribute or element that is missing leaves them unset, so
    // callers can tell that from a written zero.
    EXPECT_FALSE(s.sample_rate || s.bit_depth || s.duration || s.name || s.xmp_metadata || s.cti_position ||
                 s.pan_power || s.play_overlapping_clips || s.beats_per_minute || s.beats_per_bar);
    EXPECT_TRUE(s.app_version.empty() && s.app_build.empty() && s.tracks.empty() && s.files.empty());
    EXPECT_FALSE(s.metronome_enabled || s.default_pan_mode_logarithmic);
    // The stereo default stands in for a missing attribute; one that is present but empty stays
    // empty.
    EXPECT_EQ(session_of("audioChannelType=''", "").audio_channel_type, "");
}

TEST(SesxReadSession, SessionAttributesAndChildren) {
    // Several elements here are repeated or lack an attribute on purpose, to fix which of them
    // count and which are dropped.
    const SesxSession s = session_of(
        "appVersion='13.0' appBuild='42' sampleRate='48000.0' bitDepth='24' duration='12.5' audioChannelType='5.1'",
        "<name>  Song  </name><metronome enabled='true'/><clipGroups><clipGroup/><x/><clipGroup/></clipGroups>"
        "<properties><property key='a'/><property/><property key='b'/></properties>"
        "<markers/><xmpMetadata>  &lt;x:xmpmeta/>  </xmpMetadata>"
        "<sessionState ctiPosition='96000'><mixingOptionState panPower='-3' defaultPanModeLogarithmic='1' "
        "playOverlappingClips='false'/><mixingOptionState panPower='-6'/><timeFormatState beatsPerMinute='90' "
        "beatsPerBar='3'/></sessionState><tracks><folderTrack/></tracks>",
        "<files><file id='3' absolutePath='C:\\a\\b.wav' relativePath='b.wav' mediaHandler='wav'/><file/></files>"
        "<files><file id='9'/></files><audioDevice><outputPort id='1' name='Out'/><outputPort name='x'/>"
        "<outputPort id='2'/></audioDevice>");
    EXPECT_EQ(s.app_version, "13.0");
    EXPECT_EQ(s.app_build, "42");
    EXPECT_EQ(s.sample_rate, 48000.0);
    EXPECT_EQ(s.bit_depth, 24.0);
    // Fractions are rounded, not cut off: 12.5 becomes 13.
    EXPECT_EQ(s.duration, 13);
    EXPECT_EQ(s.audio_channel_type, "5.1");
    EXPECT_EQ(s.name, "Song");
    EXPECT_TRUE(s.metronome_enabled);
    // The <x/> between the two groups is not counted.
    EXPECT_EQ(s.clip_group_count, 2u);
    // The property without a key adds nothing, not even an empty string.
    EXPECT_EQ(s.property_keys, (std::vector<std::string>{"a", "b"}));
    // The entity is decoded but the outer spaces stay, unlike in the name above, which is trimmed.
    EXPECT_EQ(s.xmp_metadata, "  <x:xmpmeta/>  ");
    EXPECT_EQ(s.cti_position, 96000);
    // The first mixingOptionState wins; the later one with -6 is ignored.
    EXPECT_EQ(s.pan_power, -3.0);
    EXPECT_TRUE(s.default_pan_mode_logarithmic);
    EXPECT_EQ(s.play_overlapping_clips, false);
    EXPECT_EQ(s.beats_per_minute, 90.0);
    EXPECT_EQ(s.beats_per_bar, 3.0);
    // Elements that are passed over are listed in document order, and one inside <tracks> carries
    // its parent's name as a prefix.
    EXPECT_EQ(s.skipped_elements, (std::vector<std::string>{"markers", "tracks/folderTrack"}));
    ASSERT_EQ(s.files.size(), 2u);
    EXPECT_EQ(s.files[0], (SesxFile{3, "C:\\a\\b.wav", "b.wav", "wav"}));
    EXPECT_EQ(s.files[1], (SesxFile{-1, "", "", ""}));
    // A port needs an id to be kept, so name='x' alone is dropped, while a port with an id but no
    // name gets an empty one.
    EXPECT_EQ(s.output_ports, (std::vector<SesxOutputPort>{{1, "Out"}, {2, ""}}));

    // A number that is not finite counts as missing. So does text made up of white space, even for
    // the metadata, whose spaces are otherwise kept.
    const SesxSession odd = session_of("sampleRate='inf'", "<name>   </name><xmpMetadata> \n </xmpMetadata>");
    EXPECT_FALSE(odd.sample_rate || odd.name || odd.xmp_metadata);
}

TEST(SesxReadSession, TracksSortAndReadTheirParameters) {
    const SesxSession s = session_of("", R"(<tracks>
  <masterTrack index='0' id='100'/>
  <audioTrack index='2' id='3' visible='false'>
    <trackParameters trackHeight='80' trackHue='-1' trackMinimized='true'><name> Vox </name></trackParameters>
    <trackAudioParameters audioChannelType='mono' automationMode='x' solo='1' soloSafe='true' recordArmed='1'
        monitoring='true'>
      <trackOutput outputID='3' type='trackID'/><trackInput inputID='7'/>
      <component componentID='c1' id='trackPan'/><component componentID='c2'/>
    </trackAudioParameters>
    <sendList><sendSlot slotIndex='1' sendOutputID='5' preFader='1'><component id='sendComponent'/></sendSlot>
      <other/></sendList>
    <sendList><sendSlot slotIndex='9'/></sendList>
    <effectsRack preFader='1'/>
    <audioClip id='1'/><videoClip/><videoClip/><audioClip id='2'/>
  </audioTrack>
  <busTrack index='0' visible='0'><trackAudioParameters><trackOutput outputID='3' type='port'/></trackAudioParameters></busTrack>
  <audioTrack index='1'><trackAudioParameters><trackOutput outputID='3'/></trackAudioParameters></audioTrack>
  <videoTrack index='1'><trackAudioParameters><trackOutput outputID='x'/></trackAudioParameters></videoTrack>
</tracks><tracks><audioTrack index='5'/></tracks>)");
    ASSERT_EQ(s.tracks.size(), 6u);
    std::vector<std::int64_t> order;
    for (const SesxTrack& t : s.tracks) order.push_back(t.index);
    // Tracks from both <tracks> blocks are merged and sorted by index. The master track goes last
    // although its index is 0 and it comes first in the document.
    EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 1, 2, 5, 0}));
    EXPECT_EQ(s.tracks[0].kind, SesxTrackKind::Bus);
    EXPECT_EQ(s.tracks[1].kind, SesxTrackKind::Audio);  // equal indexes keep document order
    EXPECT_EQ(s.tracks[2].kind, SesxTrackKind::Video);
    EXPECT_EQ(s.tracks[5].kind, SesxTrackKind::Master);

    const SesxTrack& bus = s.tracks[0];
    EXPECT_EQ(bus.output_id, 3);
    EXPECT_TRUE(bus.output_to_port);
    EXPECT_FALSE(bus.visible);
    // This output has an id but no type and is taken as a port, the same as type='port' on the
    // bus.
    EXPECT_TRUE(s.tracks[1].output_to_port);
    // An id that is not a number reads as -1, and without a usable id the output does not count as
    // a port either.
    EXPECT_EQ(s.tracks[2].output_id, -1);
    EXPECT_FALSE(s.tracks[2].output_to_port);

    const SesxTrack& vox = s.tracks[3];
    EXPECT_EQ(vox.id, 3);
    EXPECT_EQ(vox.name, "Vox");
    EXPECT_FALSE(vox.visible);
    EXPECT_EQ(vox.height, 80.0);
    // A negative hue means no hue, so the -1 in the document is not kept as a number.
    EXPECT_FALSE(vox.hue.has_value());
    EXPECT_TRUE(vox.minimized);
    EXPECT_EQ(vox.audio_channel_type, "mono");
    // The text 'x' is not a number, so the mode falls back to 1, the value a track without the
    // attribute also gets.
    EXPECT_EQ(vox.automation_mode, 1);
    // Flags are written both as '1' and as 'true' here; the two forms mean the same.
    EXPECT_TRUE(vox.solo && vox.solo_safe && vox.record_armed && vox.monitoring);
    EXPECT_EQ(vox.output_id, 3);
    EXPECT_FALSE(vox.output_to_port);
    EXPECT_EQ(vox.input_id, 7);
    ASSERT_EQ(vox.components.size(), 2u);
    EXPECT_EQ(vox.components[0].id, "trackPan");
    // Only the first sendList is read, and <other/> inside it is passed over. The slot with index
    // 9 is in the second list.
    ASSERT_EQ(vox.sends.size(), 1u);
    EXPECT_EQ(vox.sends[0].slot_index, 1);
    EXPECT_EQ(vox.sends[0].output_id, 5);
    EXPECT_TRUE(vox.sends[0].pre_fader);
    EXPECT_EQ(vox.sends[0].components.size(), 1u);
    ASSERT_TRUE(vox.effects_rack.has_value());
    EXPECT_TRUE(vox.effects_rack->pre_fader);
    // Audio and video clips are mixed in the document. The audio clips keep their order, and the
    // video clips are just counted.
    ASSERT_EQ(vox.clips.size(), 2u);
    EXPECT_EQ(vox.clips[1].id, 2);
    EXPECT_EQ(vox.video_clip_count, 2u);

    // The track with index 5 has no child elements, so these are the defaults of a track.
    const SesxTrack& bare = s.tracks[4];
    EXPECT_EQ(bare.automation_mode, 1);
    EXPECT_EQ(bare.audio_channel_type, "stereo");
    EXPECT_TRUE(bare.visible);
    EXPECT_EQ(bare.id, -1);
    EXPECT_EQ(bare.input_id, -1);
}

TEST(SesxReadSession, ClipDefaultsAndFades) {
    const SesxClip empty = clip_of("<audioClip/>");
    EXPECT_EQ(empty.id, -1);
    EXPECT_EQ(empty.file_id, -1);
    EXPECT_EQ(empty.cross_fade_head_clip_id, -1);
    EXPECT_EQ(empty.start, 0);
    EXPECT_FALSE(empty.looped || empty.locked_in_time || empty.offline || empty.hue || empty.stretch || empty.effects_rack);
    EXPECT_EQ(empty.fade_in, SesxFade{});
    // Without a fadeIn element the type is empty. This differs from an element that is there but
    // has no type, which reads as "log".
    EXPECT_EQ(empty.fade_in.type, "");

    const SesxClip c = clip_of(
        "<audioClip id='4' name='Take' fileID='2' startPoint='100' endPoint='200.4' sourceInPoint='-5' "
        "sourceOutPoint='95' looped='1' lockedInTime='true' offline='1' hue='120' zOrder='3' crossFadeHeadClipID='5' "
        "crossFadeTailClipID='6'><fadeIn/><fadeIn type='cosine'/><fadeOut startPoint='150' endPoint='200' type='lin' "
        "shape='250' crossFadeLinkType='linked'/><take/><take/><component componentID='x'/>"
        "<channelMap><channel index='0' mappedIndex='1'/><channel index='1' sourceIndex='z' mappedIndex='1'/>"
        "<channel sourceIndex='1'/><channel index='2' sourceIndex='0' mappedIndex='5'/></channelMap>"
        "<clipStretch stretchRatio='nan'/><clipStretch stretchRatio='0' pitchAdjustment='2' stretchMode='m' "
        "stretchType='t'/><effectsRack/><effectsRack preFader='true'/></audioClip>");
    EXPECT_EQ(c.id, 4);
    EXPECT_EQ(c.name, "Take");
    EXPECT_EQ(c.end, 200);
    EXPECT_EQ(c.source_in, -5);
    EXPECT_TRUE(c.looped && c.locked_in_time && c.offline);
    EXPECT_EQ(c.hue, 120.0);
    EXPECT_EQ(c.z_order, 3);
    EXPECT_EQ(c.cross_fade_tail_clip_id, 6);
    EXPECT_EQ(c.fade_in.type, "log");  // the first fadeIn wins
    // The shape is held within -100 to 100, so 250 becomes 100.
    EXPECT_EQ(c.fade_out, (SesxFade{150, 200, "lin", 100.0, "linked"}));
    EXPECT_EQ(c.take_count, 2u);
    EXPECT_EQ(c.components.size(), 1u);
    // A channel needs an index and a source. sourceIndex goes before mappedIndex, so index 2 maps
    // to 0 and not 5. mappedIndex serves only where sourceIndex is missing: the channel with
    // sourceIndex='z' is dropped, although its mappedIndex is good.
    EXPECT_EQ(c.channel_map, (std::vector<SesxChannelMapping>{{0, 1}, {2, 0}}));
    ASSERT_TRUE(c.stretch.has_value());
    // The values come from the second clipStretch, where for fades the first element wins. A ratio
    // of 0 is kept as written.
    EXPECT_EQ(*c.stretch, (SesxClipStretch{0.0, 2.0, "m", "t"}));
    ASSERT_TRUE(c.effects_rack.has_value());
    EXPECT_TRUE(c.effects_rack->pre_fader);

    EXPECT_EQ(clip_of("<audioClip><fadeIn shape='-250'/></audioClip>").fade_in.shape, -100.0);
    EXPECT_EQ(clip_of("<audioClip><fadeIn shape='abc'/></audioClip>").fade_in.shape, 0.0);
    // A ratio that is not a number becomes 1, and the stretch itself is still present.
    EXPECT_EQ(clip_of("<audioClip><clipStretch stretchRatio='nan'/></audioClip>").stretch->ratio, 1.0);
    EXPECT_FALSE(clip_of("<audioClip hue='-3'/>").hue.has_value());
    // Repeated attributes: the first of each name counts, in any order.
    const SesxClip twice = clip_of(
        "<audioClip zOrder='7' id='8' id='9' name='a' name='b' Id='1' ids='2'><fadeIn type='lin' type='x' "
        "endPoint='40' startPoint='4' startPoint='5'/></audioClip>");
    EXPECT_EQ(twice.id, 8);
    EXPECT_EQ(twice.name, "a");
    EXPECT_EQ(twice.z_order, 7);
    EXPECT_EQ(twice.fade_in, (SesxFade{4, 40, "lin", 0.0, ""}));
}

// A track's clips take room for every child while they are read; a track
// of mostly other elements keeps no more than it holds, give or take.
TEST(SesxReadSession, ClipRoomFollowsTheClips) {
    std::string body = "<tracks><audioTrack><audioClip id='1'/>";
    // These make 202 children for 2 clips, so room kept for every child would show as a capacity
    // of 202 or more. The bound below allows the 2 clips and 16 spare places.
    for (int i = 0; i < 200; ++i) body += "<videoClip/>";
    body += "<audioClip id='2'/></audioTrack></tracks>";
    const SesxSession s = session_of("", body);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].clips.size(), 2u);
    EXPECT_EQ(s.tracks[0].clips[1].id, 2);
    EXPECT_LE(s.tracks[0].clips.capacity(), 18u);
    EXPECT_EQ(s.tracks[0].video_clip_count, 200u);
}


// A clip's stretch and effects live apart from it: copies own their own,
// compare by value, and an absent part equals only another absent one.
TEST(SesxReadSession, ClipPartsHeldApartCopyAndCompareByValue) {
    const SesxClip read = clip_of(
        "<audioClip id='3'><clipStretch stretchRatio='2' stretchMode='m'/><effectsRack preFader='true'/></audioClip>");
    SesxClip copy = read;
    EXPECT_EQ(copy, read);
    // Changing the copy must not reach the clip it came from; a shared part would make the next
    // check read 3.
    copy.stretch->ratio = 3;
    EXPECT_EQ(read.stretch->ratio, 2.0);
    EXPECT_NE(copy, read);
    // Assigns over a clip that already has both parts, a different path from the copy construction
    // above.
    copy = read;
    EXPECT_EQ(copy, read);
    SesxClip moved = std::move(copy);
    EXPECT_EQ(moved, read);
    struct Case {
        bool stretch_a, stretch_b, equal;
    };
    // An absent stretch differs from a present one even when that holds nothing but defaults, and
    // two default ones are equal.
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false},
                         Case{true, true, true}}) {
        SesxClip a, b;
        // One side is set by assignment and the other by emplace, so the last case also shows that
        // both ways give the same value.
        if (c.stretch_a) a.stretch = SesxClipStretch{};
        if (c.stretch_b) b.stretch.emplace();
        EXPECT_EQ(a == b, c.equal) << c.stretch_a << c.stretch_b;
    }
    // Clears the parts by both ways of emptying them. The last check shows that the original still
    // has its rack.
    SesxClip cleared = read;
    cleared.effects_rack = std::nullopt;
    cleared.stretch.reset();
    EXPECT_FALSE(cleared.stretch || cleared.effects_rack.has_value());
    EXPECT_TRUE(read.effects_rack->pre_fader);
}
// Names that share the wanted names' length and first, middle and last
// bytes are other names: none of them is read as a clip's or a fade's.
TEST(SesxReadSession, LookalikeAttributeNamesAreNotRead) {
    // Names of three bytes or fewer do not belong in this list: the loop below would leave them
    // unchanged, and they would be read as the real attribute.
    const char* wanted[] = {"fileID", "startPoint", "endPoint", "sourceInPoint", "sourceOutPoint", "looped",
                            "lockedInTime", "offline", "zOrder", "crossFadeHeadClipID", "crossFadeTailClipID", "name",
                            "type", "shape", "crossFadeLinkType"};
    std::string attributes;
    for (std::string name : wanted) {
        // Overwrites all bytes but the first, the middle and the last. For fileID, with size 6 and
        // middle 3, that gives fQQeQD.
        for (std::size_t i = 1; i + 1 < name.size(); ++i)
            if (i != name.size() / 2) name[i] = 'Q';
        attributes += " " + name + "='1'";
    }
    const SesxClip c = clip_of("<audioClip" + attributes + "><fadeIn" + attributes + "/></audioClip>");
    // The fadeIn element exists but has no type that can be read, so it gets "log". Everything
    // else must stay at its default.
    SesxClip expected;
    expected.fade_in.type = "log";
    EXPECT_EQ(c, expected);
}

TEST(SesxReadSession, ComponentsParametersKeyframesAndRacks) {
    const std::string chunk(5000, 'Q');
    const SesxClip c = clip_of(
        "<audioClip><component componentID='id1' id='c' name='EQ' powered='0' presetName='P'>"
        "<presetChunkData>  " + chunk + "  </presetChunkData>"
        "<parameter index='2' name='Gain' parameterValue='0.5'><parameterKeyframes enableSplines='1'>"
        "<parameterKeyframe sampleOffset='300' value='3'/><parameterKeyframe sampleOffset='100' value='1' type='HOLD'/>"
        "<parameterKeyframe sampleOffset='200' value='2' type=' hold'/><parameterKeyframe sampleOffset='100' value='9'/>"
        "<parameterKeyframe sampleOffset='50'/></parameterKeyframes>"
        "<parameterKeyframes enableSplines='0'><parameterKeyframe sampleOffset='1' value='1'/></parameterKeyframes>"
        "</parameter><parameter/></component>"
        "<component><presetChunkData> \n </presetChunkData></component>"
        "<effectsRack><component id='rackMix'/><slot slotIndex='3' powered='1'><component componentID='a'/></slot>"
        "<slot slotIndex='1'><component componentID='b' powered='false'/></slot><slot/></effectsRack></audioClip>");
    ASSERT_EQ(c.components.size(), 2u);
    const SesxComponent& eq = c.components[0];
    EXPECT_EQ(eq.component_id, "id1");
    EXPECT_EQ(eq.name, "EQ");
    EXPECT_FALSE(eq.powered);
    EXPECT_EQ(eq.preset_name, "P");
    EXPECT_TRUE(eq.has_preset_chunk);
    // White space is trimmed before the cut. Otherwise the two leading spaces would take up part
    // of the 4096 characters.
    EXPECT_EQ(eq.preset_chunk_data, std::string(4096, 'Q'));
    ASSERT_EQ(eq.parameters.size(), 2u);
    const SesxParameter& p = eq.parameters[0];
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.value, 0.5);
    EXPECT_TRUE(p.enable_splines);
    // Keyframes are sorted by offset, and the two at 100 keep their document order. The one at 50
    // has no value and is dropped. 'HOLD' sets the last field, but ' hold' with its leading space
    // does not. Offset 1 is missing because the second parameterKeyframes is not read, which also
    // leaves the splines enabled.
    const std::vector<SesxKeyframe> want = {{100, 1, true}, {100, 9, false}, {200, 2, false}, {300, 3, false}};
    EXPECT_EQ(p.keyframes, want);
    EXPECT_EQ(eq.parameters[1].index, -1);
    EXPECT_FALSE(eq.parameters[1].name || eq.parameters[1].value);

    EXPECT_TRUE(c.components[1].powered);
    // The chunk element is there but holds just white space: the flag records the element, while
    // the data stays unset.
    EXPECT_TRUE(c.components[1].has_preset_chunk);
    EXPECT_FALSE(c.components[1].preset_chunk_data.has_value());

    const SesxEffectsRack& rack = *c.effects_rack;
    // Components directly under the rack are kept apart from those inside its slots.
    ASSERT_EQ(rack.components.size(), 1u);
    ASSERT_EQ(rack.slots.size(), 3u);
    // Slots are sorted by slotIndex, and one without an index counts as -1 and so comes first.
    EXPECT_EQ(rack.slots[0].slot_index, -1);
    EXPECT_FALSE(rack.slots[0].powered);
    // A slot without a component still has one in the result, empty and switched off. A component
    // that is present but has no powered attribute is on, as in the slot with index 3.
    EXPECT_FALSE(rack.slots[0].component.powered);
    EXPECT_TRUE(rack.slots[0].component.component_id.empty());
    EXPECT_EQ(rack.slots[1].component.component_id, "b");
    EXPECT_FALSE(rack.slots[1].component.powered);
    EXPECT_EQ(rack.slots[2].slot_index, 3);
    EXPECT_TRUE(rack.slots[2].powered);
    EXPECT_TRUE(rack.slots[2].component.powered);
}

TEST(SesxReadSession, UnicodeCharacterCutAndOddEncodings) {
    // 4096 characters, not bytes: Thai letters take three bytes each.
    std::string thai;
    // Writes 15000 bytes in all. The cut keeps 4096 letters, or 12288 bytes, and so does not split
    // a letter.
    for (int i = 0; i < 5000; ++i) thai += "ก";
    const SesxClip c = clip_of("<audioClip><component><presetChunkData>" + thai + "</presetChunkData></component></audioClip>");
    EXPECT_EQ(c.components[0].preset_chunk_data->size(), 4096u * 3);

    // The same session as UTF-8 with BOM, UTF-16 LE and BE reads the same.
    const std::string doc = sesx_doc("sampleRate='44100'", "<name>é 😀</name>");
    std::vector<std::uint8_t> utf8 = {0xEF, 0xBB, 0xBF};
    utf8.insert(utf8.end(), doc.begin(), doc.end());
    std::vector<std::uint8_t> le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
    std::size_t pos = 0;
    std::u32string chars;
    // Decodes the UTF-8 text to code points so that it can be written again as UTF-16. The first
    // byte gives the length and each later byte adds six bits: é is C3 A9, so (0x03 << 6) | 0x29 =
    // 0xE9. There is no check for bad input, so the document above must be valid UTF-8.
    while (pos < doc.size()) {
        const auto b0 = static_cast<unsigned char>(doc[pos]);
        char32_t cp = 0;
        int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        cp = len == 1 ? b0 : len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(doc[pos + k]) & 0x3F);
        pos += len;
        chars.push_back(cp);
    }
    // Writes one unit to both buffers in opposite byte order, so the two hold the same text.
    auto put = [&](char16_t u) {
        le.push_back(u & 0xFF);
        le.push_back(u >> 8);
        be.push_back(u >> 8);
        be.push_back(u & 0xFF);
    };
    for (char32_t cp : chars) {
        // Code points above the 16-bit range need two units. For U+1F600 the rest is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(static_cast<char16_t>(cp));
        }
    }
    le.push_back(0x20);  // odd last byte
    // The XML declaration says UTF-8 in all three buffers, so for the UTF-16 ones it must not
    // decide how the bytes are decoded.
    const auto a = parse_sesx(utf8), b = parse_sesx(le), d = parse_sesx(be);
    ASSERT_TRUE(a && b && d);
    EXPECT_EQ(a->name, "é 😀");
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *d);

    // Invalid UTF-8 in a name becomes U+FFFD; nothing fails.
    const auto bad = parse_text(sesx_doc("", "<name>a\xC3(b\xFF</name>"));
    ASSERT_TRUE(bad.has_value());
    // The byte C3 announces a second byte, but "(" cannot be one. Only C3 is replaced, and the
    // bracket stays in the name.
    EXPECT_EQ(bad->name, "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
}

TEST(SesxReadSession, FileNamesAndSupportOperations) {
    // The relative path goes before the absolute one, and both kinds of slash separate folders.
    EXPECT_EQ((SesxFile{1, "C:/x/y.wav", "media\\take 1.WAV", ""}.file_name()), "take 1.WAV");
    EXPECT_EQ((SesxFile{1, "C:/audio/a.wav", "", ""}.file_name()), "a.wav");
    EXPECT_EQ((SesxFile{}.file_name()), "");
    EXPECT_EQ((SesxFile{1, "\\\\server\\share\\..\\x.wav", "", ""}.file_name()), "x.wav");
    // A path that ends in a separator has no file name, so the result is empty and not "dir".
    EXPECT_EQ((SesxFile{1, "", "dir/", ""}.file_name()), "");
    // The ending is matched without regard to case, and the name comes back as it was written.
    EXPECT_EQ(audio_file_name("C:\\a\\Voice.AIFF"), "Voice.AIFF");
    EXPECT_EQ(audio_file_name(".wav"), ".wav");
    EXPECT_EQ(audio_file_name("x.aif"), "x.aif");
    // The whole ending must match, dot included: .aifc and .wave do not pass for .aif and .wav,
    // and a bare "wav" has no dot.
    for (const char* none : {"voice.aifc", "voice", "a.wave", "b.flac", "wav"})
        EXPECT_FALSE(audio_file_name(none).has_value()) << none;
    std::vector<NotePair> notes;
    const NotePair pair{"ไทย", "English"};
    if (!contains_note_pair(notes, pair)) notes.push_back(pair);
    // The pair is already in the list, so this second try adds nothing and the size stays 1.
    if (!contains_note_pair(notes, pair)) notes.push_back(pair);
    EXPECT_EQ(notes.size(), 1u);
    // One equal half is not enough: the English text matches here but the Thai does not.
    EXPECT_FALSE(contains_note_pair(notes, {"อื่น", "English"}));
}

// Tracks are read as their elements close, and the tree drops what was below
// them: the session is the one read from the whole tree afterwards, for
// tracks in several <tracks>, in a second <session> (not read), self-closing,
// left open at the end of input, outside <tracks> or under another root.
TEST(SesxReadSession, TracksReadAsTheyCloseAreTheTreesTracks) {
    std::string many = "<audioTrack id='7' index='2'><trackParameters><name> Many </name></trackParameters>";
    for (int i = 0; i < 4000; ++i)
        many += "<audioClip id='" + std::to_string(i) + "' name='C &amp; " + std::to_string(i) +
                "' startPoint='" + std::to_string(i * 10) + "'><fadeIn endPoint='5' type='cosine'/></audioClip>";
    many += "</audioTrack>";
    const std::string first = "<tracks><busTrack id='3' index='1'/>" + many +
                              "<other/><masterTrack id='1'/></tracks><metronome enabled='1'/>"
                              "<tracks><audioTrack id='9' index='0'><audioClip id='1'/></audioTrack></tracks>";
    const std::string second = "<session><tracks><audioTrack id='99'/></tracks></session>";
    const std::string files = "<files><file id='1' relativePath='a.wav'/></files>";
    const std::string documents[] = {
        sesx_doc("sampleRate='48000'", first, second + files),
        sesx_doc("", "<tracks>" + many + "<audioTrack id='5'/></tracks><audioTrack id='6'/>", files),
        "<sesx><session><tracks><audioTrack id='1'><audioClip id='2'><fadeOut endPoint='3'/>",
        "<sesx><session/>" + second + "<session><tracks>" + many + "</tracks></session></sesx>",
        "<other><session><tracks>" + many + "</tracks></session></other>",
        "<sesx><session><tracks><audioTrack id='1'>" + many + "</audioTrack></tracks></session></sesx>",
    };
    for (const std::string& text : documents) {
        // The tree of the whole text gives the expected result, errors included, so nothing has to
        // be spelled out for each document.
        const auto tree = parse_xml_tree(text);
        ASSERT_TRUE(tree.has_value());
        const auto expected = read_sesx_session(*tree);
        const auto read = parse_text(text);
        // Both routes must agree on success before either result is opened. The output is cut to
        // 80 characters because some documents hold 4000 clips.
        ASSERT_EQ(read.has_value(), expected.has_value()) << text.substr(0, 80);
        if (read)
            EXPECT_EQ(*read, *expected) << text.substr(0, 80);
        else
            EXPECT_EQ(read.error().message(), expected.error()) << text.substr(0, 80);
    }
    // Equal results could still both be wrong, so the first document is also checked against fixed
    // values.
    const SesxSession s = *parse_text(documents[0]);
    ASSERT_EQ(s.tracks.size(), 4u);
    // Sorted by index, the tracks are id 9, id 3, this one and then the master, which comes last.
    EXPECT_EQ(s.tracks[2].name, "Many");
    ASSERT_EQ(s.tracks[2].clips.size(), 4000u);
    EXPECT_EQ(s.tracks[2].clips[3999].name, "C & 3999");
    EXPECT_EQ(s.tracks[2].clips[3999].fade_in.type, "cosine");
    EXPECT_EQ(s.skipped_elements, (std::vector<std::string>{"tracks/other"}));
    EXPECT_EQ(s.files.size(), 1u);
}

}  // namespace
}  // namespace wavelark::qel_sesx
