// Session queries, value helpers and result rows.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "wavelark/engine/queries.hpp"
#include "wavelark/engine/rows.hpp"
#include "wavelark/engine/session_setup.hpp"
#include "wavelark/engine/values.hpp"

namespace wavelark::engine {
namespace {

namespace fs = std::filesystem;
using model::Clip;

// The clips share one content and one name, so tests tell them apart by id and place them by start
// and length, in samples.
Clip plain_clip(std::uint64_t id, std::int64_t start, std::int64_t length) {
    return Clip::make(id, "c", start, length, model::AudioContent{1, 0});
}

// Keeps the order of the list, so the comparisons below check order as well as membership.
std::vector<std::uint64_t> ids_of(const std::vector<Clip>& clips) {
    std::vector<std::uint64_t> out;
    for (const Clip& c : clips) out.push_back(c.id);
    return out;
}

// ---- clips and ranges ------------------------------------------------------------------

TEST(Queries, TakeClipsInRangeIncludesBothBoundsAndKeepsOrder) {
    // Tried against 1000 to 2000: clip 1 starts one sample early, clip 2 fills the range exactly,
    // clip 3 ends at 2001 and clip 4 lies inside. Only clips wholly inside are taken.
    std::vector<Clip> clips = {plain_clip(1, 999, 10), plain_clip(2, 1000, 1000), plain_clip(3, 1500, 501), plain_clip(4, 1200, 10)};
    std::vector<Clip> taken;
    // The clips move from one list to the other, and both lists keep their order.
    take_clips_in_range(clips, {1000, 2000}, taken);
    EXPECT_EQ(ids_of(clips), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(ids_of(taken), (std::vector<std::uint64_t>{2, 4}));
    EXPECT_EQ(taken[0].start, 0);
    // Taken clips are placed relative to the range start: 1200 - 1000 = 200.
    EXPECT_EQ(taken[1].start, 200);

    std::vector<Clip> locked = {plain_clip(5, 0, 10), plain_clip(6, 20, 10)};
    locked[0].time_locked = true;
    std::vector<std::pair<std::uint64_t, Clip>> moved;
    // Both ids are asked for, but the time-locked clip 5 stays behind. The 9 comes back as the
    // first half of the pair stored with the moved clip.
    take_unlocked_clips(locked, std::vector<std::uint64_t>{5, 6}, 9, moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].first, 9u);
    EXPECT_EQ(moved[0].second.id, 6u);
    EXPECT_EQ(ids_of(locked), (std::vector<std::uint64_t>{5}));
}

TEST(Queries, ClipsOverlappingRangeAndPoint) {
    model::Session s = new_session("S", 48000);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    auto& clips = s.track_by_id(track)->playlists.at(0).clips;
    // Clip 1 ends at 1000, exactly where the range starts, and clip 4 starts at 2000, exactly
    // where it ends. Touching a bound is not overlapping.
    clips = {plain_clip(1, 500, 500), plain_clip(2, 1200, 300), plain_clip(3, 1500, 100), plain_clip(4, 2000, 10)};
    const std::vector<std::uint64_t> tracks = {track};
    EXPECT_EQ(clips_overlapping_range(s, tracks, {1000, 2000}), (std::vector<std::uint64_t>{2, 3}));
    // An empty range works as a point. Clip 2 ends at 1500 and does not cover it; clip 3 starts
    // there and does.
    EXPECT_EQ(clips_overlapping_range(s, tracks, {1500, 1500}), (std::vector<std::uint64_t>{3}));
}

TEST(Queries, TrackListsKeepSessionOrder) {
    model::Session s = new_session("S", 48000);
    const auto a = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto b = s.add_track(model::TrackKind::Aux, model::ChannelFormat::mono(), "B");
    const auto c = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "C");
    // The result follows the session, not the request: `c` comes last although asked for first,
    // its duplicate is dropped and the unknown 999 is skipped.
    EXPECT_EQ(track_ids_in_session_order(s, std::vector<std::uint64_t>{c, a, c, 999}), (std::vector<std::uint64_t>{a, c}));
    std::vector<std::uint64_t> ids = {a, a, b, 999, c};
    // Filters the list in place. The aux track and the unknown id go, while order and the repeated
    // `a` stay, unlike in the call above.
    retain_clip_track_ids(s, ids);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{a, a, c}));
    // This one follows the request: duplicates stay, and the unknown id is left out without a
    // placeholder. The result can therefore be shorter than the input, and its positions need not
    // match.
    EXPECT_EQ(track_indices(s, std::vector<std::uint64_t>{c, 999, a, c}), (std::vector<std::size_t>{2, 0, 2}));
}

TEST(Queries, QuantizeTieGoesToTheEarlierBarAndGroupsWiden) {
    model::Session s = new_session("S", 48000);
    // The targets below depend on the session's grid, so it is set to whole bars.
    s.edit.grid = model::GridValue::note(model::NoteValue::Bar, false, false);
    const auto track = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto other = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "B");
    // A 4/4 bar at 120 bpm is 96000 samples; the anchor sits half-way.
    Clip clip = plain_clip(7, 140000, 100);
    // The sync point is measured from the clip start and is what gets aligned: 140000 + 4000 =
    // 144000.
    clip.sync_point = 4000;
    s.track_by_id(track)->playlists.at(0).clips.push_back(clip);
    // Bars at 96000 and 192000 are both 48000 away, and the earlier one wins. The second number is
    // the distance to move, 96000 - 144000 = -48000, not the new start. Clip 99 does not exist and
    // gets no entry.
    EXPECT_EQ(clip_quantize_targets(std::vector<std::uint64_t>{7, 99}, s),
              (std::vector<std::pair<std::uint64_t, std::int64_t>>{{7, -48000}}));

    model::Group group;
    group.members = {other, track};
    group.active = true;
    group.edit = true;
    // Two groups with the same members, the second with `edit` off. The result must still name
    // each member once.
    s.groups = {group, group};
    s.groups[1].edit = false;
    // The order is that of the group's member list, not of the session, where `track` comes before
    // `other`.
    EXPECT_EQ(group_member_ids(s, std::vector<std::uint64_t>{track}), (std::vector<std::uint64_t>{other, track}));
}

TEST(Queries, FillRepeatCopiesCutAtTheFillEnd) {
    const std::vector<Clip> clips = {plain_clip(1, 1000, 100), plain_clip(2, 500, 800), plain_clip(3, 999, 10)};
    // Clip starts count from the fill start at 3000. Clip 1 would begin at 3000 + 1000 = 4000, the
    // fill end, so it is dropped. Clip 2 begins at 3500 and has 500 of its 800 samples left; clip
    // 3 begins at 3999 and keeps one.
    const auto copies = fill_repeat_copies(clips, 3000, 4000);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].length, 500);
    EXPECT_EQ(copies[1].length, 1);
    // The copy's start stays relative to the fill: 999, not 3999.
    EXPECT_EQ(copies[1].start, 999);
}

TEST(Queries, MarkersAndEvents) {
    // Uses one number as both id and number. The kind is a plain marker unless given.
    const auto location = [](std::uint32_t number, std::int64_t start, std::int64_t end,
                              model::MarkerKind kind = model::MarkerKind::Marker) {
        model::MemoryLocation out;
        out.id = number;
        out.number = number;
        out.kind = kind;
        out.start = start;
        out.end = end;
        return out;
    };
    const std::vector<model::MemoryLocation> all = {location(1, 1000, 1000), location(2, 1500, 1800),
                                                    location(3, 2000, 2000),
                                                    location(4, 1200, 1200, model::MarkerKind::Selection)};
    // Location 3 sits on the range end and is left out, and location 4 is a selection, not a
    // marker. Both ends of a copy become relative to the range start: 1500 to 1800 turns into 500
    // to 800.
    const auto copies = markers_in_range(all, {1000, 2000});
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].start, 500);
    EXPECT_EQ(copies[1].end, 800);
    // Here a selection does count, and an empty range finds the location at exactly that position.
    EXPECT_EQ(marker_numbers_in_range(all, 1, 5, {1200, 1200}), (std::vector<std::uint32_t>{4}));

    const std::vector<std::pair<std::int64_t, double>> events = {{0, 120}, {4800, 100}, {9600, 90}};
    // Both bounds are exclusive, so the events at 0 and 9600 are left out.
    EXPECT_EQ(event_positions_inside_range(events, 0, 9600), (std::vector<std::int64_t>{4800}));
    // The steps are 100, 0, -50 and 150. Zero and backward steps are dropped, so the result can be
    // shorter than the number of steps.
    EXPECT_EQ(positive_position_gaps(std::vector<std::int64_t>{0, 100, 100, 50, 200}), (std::vector<double>{100.0, 150.0}));
}

TEST(Queries, AutomationClipboardAndTrim) {
    model::AutomationLane lane;
    lane.param = model::AutoParam::volume();
    lane.points = {{0, -10.0f}, {1000, 0.0f}};
    const std::vector<model::AutomationLane> lanes = {lane};
    // No point lies between 500 and 501, so the copy needs one made at the cut, placed at 0. First
    // and last sample are the same here, and that must not give two points.
    const auto one_sample = automation_clipboard_lane(LaneFilter::All, lanes, {500, 501});
    ASSERT_EQ(one_sample.size(), 1u);
    ASSERT_EQ(one_sample[0].points.size(), 1u);
    EXPECT_EQ(one_sample[0].points[0].at, 0);
    // A lane the filter rejects is left out altogether, not returned empty.
    EXPECT_TRUE(automation_clipboard_lane(LaneFilter::Pan, lanes, {0, 1000}).empty());

    std::vector<model::AutomationLane> trims(3);
    // Name and index must both match for removal: "trim" under 255 goes, "trim" under 3 stays.
    trims[0].param = model::AutoParam::plugin(255, "trim");
    trims[1].param = model::AutoParam::plugin(3, "trim");
    trims[2].param = model::AutoParam::volume();
    remove_trim_lanes(trims);
    ASSERT_EQ(trims.size(), 2u);
    EXPECT_EQ(trims[0].param, model::AutoParam::plugin(3, "trim"));
}

// ---- settings and JSON lists ---------------------------------------------------------------

TEST(Queries, SettingsAndJsonLists) {
    model::Session s = new_session("S", 48000);
    // Inserted as sysex, then notes; the result below names notes first, so it does not follow
    // insertion.
    s.edit.flags.insert("midi.filter.sysex");
    s.edit.flags.insert("midi.filter.notes");
    s.edit.flags.insert("midi.input.Keys");
    // JSON has no NaN, so the value is written as null and its key is kept.
    s.edit.values["rtp.a"] = std::nan("");
    s.edit.values["rtp.b"] = 2.0;
    EXPECT_EQ(enabled_midi_filter_kinds(s), (std::vector<std::string_view>{"notes", "sysex"}));
    // Only the part after the prefix is returned, and the filter flags do not show up among the
    // inputs.
    EXPECT_EQ(midi_input_setting_keys(s), (std::vector<std::string>{"Keys"}));
    EXPECT_EQ(numeric_settings_json_with_prefix(s, "rtp."), (Json{{"a", nullptr}, {"b", 2.0}}));

    // Only non-negative JSON integers are ids. 3.0 and 1e2 are whole numbers but parse as floating
    // point, so they are dropped along with the string and -4.
    EXPECT_EQ(json_ids(Json::parse(R"([1, "2", 3.0, -4, 5, 1e2])")), (std::vector<std::uint64_t>{1, 5}));
    // Integers outside 0 to 127 are clamped, not dropped: -5 gives 0 and 200 gives 127. The
    // fraction and the string are skipped.
    EXPECT_EQ(json_midi_bytes(Json::parse(R"([-5, 200, 60, 61.5, "x"])"), 16), (std::vector<std::uint8_t>{0, 127, 60}));
    Json strings = Json::array();
    // Item 3 is a number among 69 strings, so skipping it and reaching the limit are tested
    // together.
    for (int i = 0; i < 70; ++i) strings.push_back(i == 3 ? Json(7) : Json(std::to_string(i)));
    const auto first = json_str_items(strings, 64);
    // The limit counts strings kept, not items read: counting items would leave 63 here.
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first[3], "4");
    const std::string long_name(70, 'n');
    // Text and null members are left out. The 70-letter name is kept but cut to 64 characters.
    const auto members = json_number_members(Json{{"b", 2}, {"a", "x"}, {"c", nullptr}, {long_name, 1}});
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first.size(), 64u);
}

TEST(Queries, InsertSlotTests) {
    std::vector<std::optional<model::Insert>> slots(10);
    slots[1].emplace().plugin = "clap:some.eq";
    slots[6].emplace().plugin = "clap:other";
    slots[8].emplace().plugin = "eq_7band";
    const auto eq = bypass_insert_test("track.bypass_eq");
    ASSERT_TRUE(eq);
    // The test goes by the built-in plug-in, not by letters in the id: "clap:some.eq" in slot 1
    // does not match.
    EXPECT_EQ(insert_slots_matching(slots, *eq), (std::vector<std::size_t>{8}));
    EXPECT_EQ(insert_slots_matching(slots, *bypass_insert_test("track.bypass_inserts_ae")), (std::vector<std::size_t>{1}));
    // The letters stand for slots: a to e are 0 to 4, f to j are 5 to 9. Empty slots in the range
    // are not returned.
    EXPECT_EQ(insert_slots_matching(slots, *bypass_insert_test("track.bypass_inserts_fj")), (std::vector<std::size_t>{6, 8}));
    // Asks for three free slots and gets the lowest ones, passing over the taken slot 1.
    EXPECT_EQ(free_insert_slots(slots, 3), (std::vector<std::size_t>{0, 2, 3}));
}

// ---- value helpers -----------------------------------------------------------------------------

TEST(Values, ClipStartsChannelRangesAndLines) {
    const std::vector<Clip> clips = {plain_clip(1, 100, 10), plain_clip(2, 100, 10), plain_clip(3, 300, 10)};
    // Clip 2 has the same start as clip 1 and must not count as next, or the gap would be zero.
    // The search wants a strictly later start.
    EXPECT_EQ(engine::next_clip_start(clips, clips[0], 1000), 300);
    // With no later clip the given end is the answer. It also caps the result: in the next check
    // 200 wins over the clip at 300.
    EXPECT_EQ(engine::next_clip_start(clips, clips[2], 1000), 1000);
    EXPECT_EQ(engine::next_clip_start(clips, clips[0], 200), 200);

    const std::vector<std::vector<float>> channels = {{1, 2, 3}, {4, 5}};
    // An empty range is valid and gives channels without samples, not an error.
    EXPECT_EQ(copy_channel_range(channels, 1, 1)->at(0).size(), 0u);
    EXPECT_EQ(*copy_channel_range(channels, 0, 2), (std::vector<std::vector<float>>{{1, 2}, {4, 5}}));
    // The second channel has two samples, so an end of 3 is refused although the first channel
    // could supply it.
    EXPECT_EQ(copy_channel_range(channels, 0, 3).error().message(),
              "bad parameters for `waveform`: Invalid channel selection");

    // The carriage return and the outer spaces are trimmed, and the empty line is dropped.
    EXPECT_EQ(non_blank_lines("a\r\n\n  b  "), (std::vector<std::string_view>{"a", "b"}));
}

TEST(Values, MarkerTicksAndLaneValues) {
    model::Session s = new_session("S", 48000);
    s.add_marker("M", model::MarkerKind::Marker, 24000, 24000);
    const auto ticks = marker_ticks(s);
    ASSERT_EQ(ticks.size(), 1u);
    // 24000 samples at 48000 are half a second, one beat at 120 bpm, which is 960 ticks.
    EXPECT_EQ(ticks[0], (std::pair<std::int64_t, std::string>{960, "M"}));

    model::AutomationLane lane;
    lane.param = model::AutoParam::volume();
    lane.points = {{0, -6.0f}};
    std::vector<Clip> clips = {plain_clip(1, 100, 100)};
    clips[0].gain_db = 3.0f;
    const std::vector<std::int64_t> positions = {50, 150};
    // The clip covers 100 to 200. At 50 the lane value stands alone; at 150 the clip gain is
    // added: -6 + 3 = -3.
    const auto with_lane = lane_values_at(&lane, 0.0f, clips, positions);
    EXPECT_FLOAT_EQ(with_lane[0].second, -6.0f);
    EXPECT_FLOAT_EQ(with_lane[1].second, -3.0f);
    // Without a lane the fallback value takes its place, and the clip gain is still added: -1 + 3
    // = 2.
    EXPECT_FLOAT_EQ(lane_values_at(nullptr, -1.0f, clips, positions)[1].second, 2.0f);
}

TEST(Values, VideoRowsAndListEquality) {
    model::Session s = new_session("S", 48000);
    model::VideoSource video;
    video.id = 50;
    video.path = "/no/such/movie.mp4";
    // An endless duration cannot be written as a JSON number, so the row has to give null.
    video.duration = std::numeric_limits<double>::infinity();
    s.videos.push_back(video);
    const auto track = s.add_track(model::TrackKind::Video, model::ChannelFormat::mono(), "V");
    model::Track* t = s.track_by_id(track);
    for (std::uint64_t id : {1, 2})
        t->playlists.at(0).clips.push_back(Clip::make(id, "v", 0, 10, model::VideoContent{50, 0}));
    // A second playlist with the same two clips. The row still says 2, so clips on the other
    // playlist are not added to the count.
    t->playlists.push_back(t->playlists.at(0));
    const Json rows = video_list_rows(s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["clips"], 2);
    EXPECT_TRUE(rows[0]["duration"].is_null());
    EXPECT_EQ(rows[0]["file_found"], false);

    model::Source a;
    model::Source b = a;
    b.unsaved = true;
    // The sources differ in nothing but `unsaved`, so that field has to be part of the comparison.
    EXPECT_FALSE(list_equality(std::vector<model::Source>{a}, std::vector<model::Source>{b}));
    EXPECT_EQ(check_source_id(s, 7).error().message(), "bad parameters for `clip.clear`: no audio file with id 7");
}

// ---- rows --------------------------------------------------------------------------------------

TEST(Rows, RecordTargetsChannelsAndTakePaths) {
    const fs::path folder = fs::temp_directory_path() / "wlark_rows_takes";
    // Take numbers depend on the files found, so remains of a stopped run would change the
    // expected names.
    fs::remove_all(folder);
    model::Session s = new_session("S", 48000);
    const auto add_armed = [&](std::string name, std::string input) {
        const auto id = s.add_track(model::TrackKind::Audio, model::ChannelFormat::stereo(), name);
        model::Track* t = s.track_by_id(id);
        // `name` is copied into `add_track` and moved only here; moving it earlier would leave
        // nothing to assign.
        t->name = std::move(name);
        t->mixer.record_arm = true;
        t->mixer.input = model::Route::hardware(std::move(input));
        return id;
    };
    const auto a = add_armed("Vox/Lead", "In 3-4");
    const auto b = add_armed("Vox:Lead", "In 8");
    const auto midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "M");
    // Armed as well, yet only two targets are expected below: the MIDI track gets no audio file.
    s.track_by_id(midi)->mixer.record_arm = true;

    fs::create_directories(folder / "Audio Files");
    // Take 03 is already on disk, so the first target must go on to 04.
    std::ofstream(folder / "Audio Files" / "Vox_Lead_03.wav") << "taken";
    const auto targets = record_targets(s, folder, 8, 3);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].track, a);
    // Input labels count from 1 and channels from 0, so "In 3-4" becomes 2 and 3.
    EXPECT_EQ(targets[0].channels, (std::vector<std::uint64_t>{2, 3}));
    // "In 8" names one input for a stereo track. The second channel would be the ninth of eight
    // inputs and wraps round to 0.
    EXPECT_EQ(targets[1].channels, (std::vector<std::uint64_t>{7, 0}));
    // The names give the same file name; the takes still differ.
    EXPECT_EQ(targets[0].path, folder / "Audio Files" / "Vox_Lead_04.wav");
    EXPECT_EQ(targets[1].track, b);
    // Slash and colon both turn into an underscore. No file 04 exists yet, so numbers handed out
    // earlier in the same call must be counted too, or both tracks would record into one file.
    EXPECT_EQ(targets[1].path, folder / "Audio Files" / "Vox_Lead_05.wav");
    // With no inputs there is nothing to wrap by, and both channels fall back to 0.
    EXPECT_EQ(record_targets(s, folder, 0, 1)[0].channels, (std::vector<std::uint64_t>{0, 0}));
    fs::remove_all(folder);
}

TEST(Rows, RelinkCandidatesAndSettingRows) {
    model::Session s = new_session("S", 48000);
    model::Source portable;
    portable.id = 1;
    portable.path = "Audio Files\\take 1.wav";
    model::Source windows;
    windows.id = 2;
    windows.path = "D:\\Media\\take 1.wav";
    model::Source loaded;
    loaded.id = 3;
    s.sources = {portable, windows, loaded};
    // A source that has its audio loaded needs no relinking, so only two candidates remain.
    s.audio_map[3] = std::make_shared<model::SourceAudio>();
    const auto candidates = relink_candidates(s);
    ASSERT_EQ(candidates.size(), 2u);
    // Backslashes in a relative path become slashes, so the path can be looked up on other
    // systems.
    EXPECT_EQ(candidates[0].portable_path, "Audio Files/take 1.wav");
    EXPECT_EQ(candidates[0].file_name, "take 1.wav");
    EXPECT_EQ(candidates[1].windows_path, "D:\\Media\\take 1.wav");
    // A path with a drive letter has no portable form. It is kept as written in `windows_path`,
    // and its file name can still be searched for.
    EXPECT_EQ(candidates[1].portable_path, "");

    const auto audio = s.add_track(model::TrackKind::Audio, model::ChannelFormat::mono(), "A");
    const auto midi = s.add_track(model::TrackKind::Midi, model::ChannelFormat::mono(), "M");
    s.edit.values["midi.offset." + std::to_string(midi)] = std::nan("");
    // A NaN offset is reported as 0.0, and the audio track gets no row.
    EXPECT_EQ(midi_track_offsets(s), (Json::array({Json{{"track", midi}, {"name", "M"}, {"offset", 0.0}}})));
    // The flag's own text carries the value: track id before the equals sign, folder after it.
    // That folder is shown instead of the one passed in below.
    s.edit.flags.insert("disk.track." + std::to_string(audio) + "=/disk/a");
    EXPECT_EQ(disk_allocation_rows(s, "Audio Files")[0]["path"], "/disk/a");

    ImportReport report;
    add_report_entry(report, 0, "ไม่พบไฟล์สื่อ", "media file not found", "a.wav");
    add_report_entry(report, 0, "อื่น", "other", "b.wav");
    // The report mixes several kinds of entries; only those for media not found give a path here.
    EXPECT_EQ(missing_media_paths(report), (std::vector<std::string>{"a.wav"}));
}

TEST(Rows, AutomationLaneReports) {
    std::vector<model::AutomationLane> lanes(2);
    lanes[0].param = model::AutoParam::volume();
    lanes[0].points = {{0, 0.0f}, {10, 1.0f}, {20, 2.0f}};
    lanes[1].param = model::AutoParam::pan(0);
    // The pan lane has no points and gets no row, so row numbers need not match lane numbers. With
    // false, `points` is a count.
    EXPECT_EQ(automation_lane_reports(lanes, false), (Json::array({Json{{"param", lanes[0].param.key()}, {"points", 3}}})));
    // With true the same member is a list of the points, so a reader has to know which form was
    // asked for.
    EXPECT_EQ(automation_lane_reports(lanes, true)[0]["points"].size(), 3u);
}

}  // namespace
}  // namespace wavelark::engine
