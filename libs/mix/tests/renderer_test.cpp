/*
 * Checks how MixRenderer mirrors a model::Session, how its plug-in slots are filled and how
 * DelayLine keeps its ring. Most tests build a session, call sync_session, edit the session and
 * sync again, then look at what was kept, rebuilt or retired; no audio is rendered here. The pivot
 * is layout_signature: edits that change it lead to a full resync, while other edits leave slots
 * and buffers in place. The fake host records each instance it makes, with its deaths, so that
 * ownership and the destroying thread can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "fakes.hpp"
#include "session_builder.hpp"
#include "wavelark/base/log.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix {
namespace {

using model::ChannelFormat;
using model::TrackKind;
using K = model::ChannelFormat::Kind;
using test::edit_track;

// The largest 64-bit value serves as a marker in three places below: a layout_signature that
// forces a resync, a synced_track_count after the instances are taken, and the insert_index that
// stands for a track's instrument.
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

TEST(MixRenderer, NewSanitisesRateAndBlock) {
    // NaN fails every comparison and infinity passes a plain "greater than zero" test, so both
    // need their own check to end at 48000.
    for (float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(MixRenderer(bad, 512).sample_rate, 48000.0f) << bad;
    // The block size is clamped to 16..16384: 8 rises to 16, and 100000 below drops to 16384.
    EXPECT_EQ(MixRenderer(44100, 8).max_block, 16u);
    MixRenderer r(44100, 100000);
    EXPECT_EQ(r.max_block, 16384u);
    // An ASSERT, because the next line indexes the first buffer and must not run on an empty list.
    ASSERT_EQ(r.main_buffers.size(), 2u);
    EXPECT_EQ(r.main_buffers[0].size(), 16384u);
    EXPECT_EQ(r.main_format, ChannelFormat::stereo());
    // No session has been synced yet, so the signature still has its starting value.
    EXPECT_EQ(r.layout_signature, 0u);
}

TEST(MixRenderer, MainFormatAndTrackChannelCounts) {
    struct Case {
        std::vector<model::OutputPath> outputs;
        ChannelFormat format;
        std::size_t channels;
    };
    // Ambisonics of order n needs (n + 1) squared channels: order 3 gives 16, which fits, while
    // order 4 would need 25 and falls back to stereo. A missing or mono output gives stereo as
    // well, so the main mix has at least two channels in these cases.
    const std::vector<Case> cases = {
        {{}, ChannelFormat::stereo(), 2},
        {{{"Out 1", 0, ChannelFormat::mono()}}, ChannelFormat::stereo(), 2},
        {{{"Amb", 0, ChannelFormat::ambisonics(3)}}, ChannelFormat::ambisonics(3), 16},
        {{{"Amb", 0, ChannelFormat::ambisonics(4)}}, ChannelFormat::stereo(), 2},
        {{{"5.1", 0, ChannelFormat::of(K::Surround51)}}, ChannelFormat::of(K::Surround51), 6},
    };
    for (const Case& c : cases) {
        model::Session s;
        // Replaces the outputs a new session starts with, so that the case alone decides the main
        // format.
        s.outputs = c.outputs;
        const auto inst = s.add_track(TrackKind::Instrument, ChannelFormat::mono());
        const auto master = s.add_track(TrackKind::Master, ChannelFormat::stereo());
        MixRenderer r(48000, 64);
        r.sync_session(s);
        EXPECT_EQ(r.main_format, c.format);
        EXPECT_EQ(r.main_buffers.size(), c.channels);
        // A mono instrument track still gets two channels, since its instrument works on at least
        // two.
        EXPECT_EQ(r.track_states.at(inst).channels.size(), 2u);
        // The master takes the width of the main format, not its own: it is declared stereo, yet
        // gets 6 channels when the output is 5.1.
        EXPECT_EQ(r.track_states.at(master).channels.size(), c.channels);
    }
}

// Sorts edits into those that must change the signature and those that must not. Levels, pans,
// mutes and parameters can move without a rebuild; formats, routes, kinds and plug-in choices
// decide buffers, order or instances and so need one.
TEST(MixRenderer, WhichSnapshotChangesResync) {
    model::Session base;
    const auto a = base.add_track(TrackKind::Audio, ChannelFormat::stereo());
    base.busses.push_back({base.alloc_id(), "Bus 1", ChannelFormat::stereo()});
    edit_track(base, a).mixer.sends[0] = model::SendSlot::make(model::Route::bus(base.busses[0].id));
    edit_track(base, a).mixer.inserts[0] = model::Insert::make("gain");
    struct Case {
        const char* name;
        std::function<void(model::Session&)> change;
        bool resync;
    };
    // The lambdas find their track by id, which stays valid in a copied session, where a pointer
    // or reference into base would edit the wrong one.
    const std::vector<Case> cases = {
        {"fader", [&](auto& s) { edit_track(s, a).mixer.volume_db = -6; }, false},
        {"pan", [&](auto& s) { edit_track(s, a).mixer.pan = {0.5f, 0.5f}; }, false},
        {"mute and solo", [&](auto& s) { edit_track(s, a).mixer.mute = edit_track(s, a).mixer.solo = true; }, false},
        {"send level", [&](auto& s) { edit_track(s, a).mixer.sends[0]->level_db = -3; }, false},
        {"insert parameter", [&](auto& s) { edit_track(s, a).mixer.inserts[0]->params["gain"] = 3; }, false},
        {"add track", [&](auto& s) { s.add_track(TrackKind::Audio, ChannelFormat::mono()); }, true},
        {"format", [&](auto& s) { edit_track(s, a).format = ChannelFormat::mono(); }, true},
        {"kind", [&](auto& s) { edit_track(s, a).kind = TrackKind::Aux; }, true},
        {"input", [&](auto& s) { edit_track(s, a).mixer.input = model::Route::hardware("In 1"); }, true},
        {"output", [&](auto& s) { edit_track(s, a).mixer.output = model::Route::none(); }, true},
        {"inactive", [&](auto& s) { edit_track(s, a).inactive = true; }, true},
        {"send target", [&](auto& s) { edit_track(s, a).mixer.sends[0]->target = model::Route::main(); }, true},
        {"insert plug-in", [&](auto& s) { edit_track(s, a).mixer.inserts[0] = model::Insert::make("trim"); }, true},
        {"output path format", [&](auto& s) { s.outputs[0].format = ChannelFormat::of(K::Surround51); }, true},
    };
    for (const Case& c : cases) {
        // A new renderer for each case, so that the signature compared against comes from base and
        // not from the edit before.
        MixRenderer r(48000, 64);
        r.sync_session(base);
        const std::uint64_t before = r.layout_signature;
        // The edit goes to a copy, so the cases do not build on one another.
        model::Session changed = base;
        c.change(changed);
        r.sync_session(changed);
        EXPECT_EQ(r.layout_signature != before, c.resync) << c.name;
    }
}

// Y feeds bus 1 and X listens to it, so Y must render first although X comes earlier in the
// session; otherwise X would read the bus before Y had added its block.
TEST(MixRenderer, RenderOrderPutsBusTracksByUpstreamDepth) {
    model::Session s;
    const std::uint64_t bus1 = s.alloc_id(), bus2 = s.alloc_id();
    s.busses = {{bus1, "1", ChannelFormat::stereo()}, {bus2, "2", ChannelFormat::stereo()}};
    s.add_track(TrackKind::Audio, ChannelFormat::stereo(), "A");
    const auto x = s.add_track(TrackKind::Aux, ChannelFormat::stereo(), "X");
    const auto y = s.add_track(TrackKind::Aux, ChannelFormat::stereo(), "Y");
    s.add_track(TrackKind::Master, ChannelFormat::stereo(), "M");
    edit_track(s, x).mixer.input = model::Route::bus(bus1);
    edit_track(s, y).mixer.input = model::Route::bus(bus2);
    edit_track(s, y).mixer.output = model::Route::bus(bus1);
    // The order holds indexes into s.tracks, not track ids; joining the names makes a wrong order
    // easy to read in a failure.
    auto names = [&](const std::vector<std::size_t>& order) {
        std::string out;
        for (std::size_t i : order) out += s.tracks[i].name;
        return out;
    };
    MixRenderer r(48000, 64);
    r.sync_session(s);
    // A and M take no bus input and come first in session order. Y follows, as nothing feeds bus
    // 2, and X comes last, one step further downstream.
    EXPECT_EQ(names(r.render_order), "AMYX");

    // A feedback loop: both get depth 8 and keep session order.
    edit_track(s, x).mixer.output = model::Route::bus(bus2);
    // Calls the free function directly, so this check depends on no renderer state left from the
    // sync above.
    EXPECT_EQ(names(compute_render_order(s)), "AMXY");
}

// Bus buffers are keyed by bus id, not by position, so a bus keeps its entry when an earlier one
// is removed.
TEST(MixRenderer, BussesFollowTheSession) {
    model::Session s;
    s.busses = {{s.alloc_id(), "1", ChannelFormat::stereo()}, {s.alloc_id(), "2", ChannelFormat::stereo()}};
    MixRenderer r(48000, 64);
    r.sync_session(s);
    ASSERT_EQ(r.bus_buffers.size(), 2u);
    // Copied before the erase, which moves this bus from index 1 to index 0.
    const auto kept = s.busses[1].id;
    s.busses.erase(s.busses.begin());
    s.busses[0].format = ChannelFormat::of(K::Surround51);
    r.sync_session(s);
    ASSERT_EQ(r.bus_buffers.size(), 1u);
    EXPECT_EQ(r.bus_buffers.at(kept).channels.size(), 6u);
    // The channels added by the wider format must be sized to the block of 64 as well, not just
    // the ones that existed before.
    EXPECT_EQ(r.bus_buffers.at(kept).channels[5].size(), 64u);
}

TEST(DelayLine, DelaysByItsLengthAndIgnoresRepeatedSets) {
    Retired retired;
    DelayLine line;
    line.set(3, 1, retired, false);
    // With a length of 3, the first three outputs are the silence in the new ring, then 1 and 2
    // come out. The samples 3, 4 and 5 stay behind, and the next block of two must begin with 3
    // and 4.
    Buffers b = {{1, 2, 3, 4, 5}};
    line.apply(b, 5);
    EXPECT_EQ(b[0], (Buffer{0, 0, 0, 1, 2}));
    Buffers c = {{6, 7}};
    line.set(3, 1, retired, false);  // unchanged: keeps the ring
    line.apply(c, 2);
    EXPECT_EQ(c[0], (Buffer{3, 4}));
    // A length of 2 to the power of 30 is cut to max_delay_samples, so a huge request cannot size
    // the ring.
    line.set(std::uint64_t{1} << 30, 1, retired, true);
    EXPECT_EQ(line.length, max_delay_samples);
    EXPECT_EQ(retired.size(), 1u);  // the old ring, kept for the interface thread
}

// The fingerprint tells a built-in insert's stored state from having none: no state gives 0, a
// state gives a nonzero value.
TEST(PluginSlots, FingerprintsAndHostedIds) {
    model::Insert i = model::Insert::make("gain");
    EXPECT_EQ(state_fingerprint(i), 0u);
    i.state = "";
    EXPECT_EQ(state_fingerprint(i), 0xcbf29ce484222325ULL);
    i.plugin = "clap:x";
    // The state is still set here; only the id has changed. Hosted plug-ins report 0 whatever
    // their state, so the fingerprint cannot show an edit of it.
    EXPECT_EQ(state_fingerprint(i), 0u);
    EXPECT_TRUE(is_hosted_plugin_id("vst3:0123"));
    // The prefix with its colon decides: "au:" counts as hosted with nothing after it, while plain
    // "au" does not.
    EXPECT_TRUE(is_hosted_plugin_id("au:"));
    EXPECT_FALSE(is_hosted_plugin_id("clap"));
    EXPECT_FALSE(is_hosted_plugin_id("au"));
}

TEST(PluginSlots, FactoriesAreAskedInTurn) {
    // Declared first and so destroyed last, after the instances made below.
    test::FakeHost host;
    EXPECT_NE(instantiate_plugin("gain", std::nullopt, 48000, 512, 2), nullptr);
    EXPECT_TRUE(host.made().empty());  // built-in: the hosts are not asked
    auto fake = instantiate_plugin("clap:synth", std::nullopt, 44100, 256, 6);
    ASSERT_NE(fake, nullptr);
    ASSERT_EQ(host.made().size(), 1u);
    // The channel count and rate reach the factory unchanged, here 6 and 44100.
    EXPECT_EQ(host.made()[0]->channels, 6u);
    EXPECT_EQ(host.made()[0]->rate, 44100.0f);
    // Catalogue ids are never offered to a host; an Audio Units id finds none.
    EXPECT_NE(instantiate_plugin("compressor", std::nullopt, 48000, 512, 2), nullptr);
    EXPECT_EQ(instantiate_plugin("au:thing", std::nullopt, 48000, 512, 2), nullptr);
    EXPECT_EQ(host.made().size(), 1u);
}

// Keeps each message as one "LEVEL target message" line. It reports every level as enabled, so an
// unexpected extra message also shows up in the count.
struct CapturingLog final : base::LogBackend {
    std::vector<std::string> lines;
    bool enabled(base::LogLevel, std::string_view) const override { return true; }
    void write(base::LogLevel level, std::string_view target, std::string_view message) override {
        lines.push_back(std::string(base::log_level_name(level)) + " " + std::string(target) + " " +
                        std::string(message));
    }
};

TEST(PluginSlots, RejectedStateIsLoggedAndTheInstanceKept) {
    test::FakeHost host;
    CapturingLog log;
    base::set_log_backend(&log, base::LogLevel::Trace);
    // Must be set before the instance is made, because instantiate_plugin offers the stored state
    // during that call.
    test::FakeWorld::get().accept_state = false;
    const std::uint8_t bytes[] = {1, 2};
    auto instance = instantiate_plugin("fake", std::span<const std::uint8_t>(bytes), 48000, 512, 2);
    // Takes the backend out before the checks: an ASSERT that fails returns at once, and the
    // global pointer would then outlive the local log.
    base::set_log_backend(nullptr, base::LogLevel::Error);
    EXPECT_NE(instance, nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "WARN wavelark_mix fake: the plugin did not accept its stored state");
}

TEST(PluginSlots, KeepOrReplaceAcrossResyncs) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    edit_track(s, t).mixer.inserts[0] = model::Insert::make("fake");
    edit_track(s, t).mixer.inserts[1] = model::Insert::make("gain");
    edit_track(s, t).instrument = model::Insert::make("fake_synth");
    MixRenderer r(48000, 64);
    r.sync_session(s);
    // This reference is used across all the resyncs below, which works because the track stays in
    // the session and keeps its entry.
    auto& state = r.track_states.at(t);
    // Kept for comparing addresses only; the instance may be gone after the later syncs.
    dsp::PluginInstance* gain = state.inserts[1].instance.get();
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(state.inserts[0].channel_count, 2u);

    // A changed built-in state waits for the next full resync, then replaces.
    edit_track(s, t).mixer.inserts[1]->state = "";
    // The stored state is not part of the signature, so this sync finds the same layout and leaves
    // the slot alone.
    r.sync_session(s);
    EXPECT_EQ(state.inserts[1].instance.get(), gain);
    // Goes through the slots without asking the signature first, and so finds the new fingerprint.
    r.sync_inserts(s);
    EXPECT_NE(state.inserts[1].instance.get(), gain);

    // 2 -> 6 channels: new insert instances, the instrument stays at >= 2.
    edit_track(s, t).format = ChannelFormat::of(K::Surround51);
    r.sync_session(s);
    EXPECT_EQ(state.inserts[0].channel_count, 6u);
    EXPECT_EQ(state.instrument.channel_count, 6u);
    const auto made = host.made();
    ASSERT_EQ(made.size(), 4u);  // fake, synth, then fake and synth again
    // This renderer is not live, so the replaced instance is destroyed during the sync instead of
    // being retired.
    EXPECT_EQ(made[0]->deaths.size(), 1u);

    // Moving an insert from slot 0 to slot 1 retires slot 0 and makes slot 1 anew.
    auto& m = edit_track(s, t).mixer;
    // Slots are matched by index and plug-in id together. Slot 1 held "gain" and now wants "fake",
    // and the instance in slot 0 is not carried over.
    m.inserts[1] = m.inserts[0];
    m.inserts[0].reset();
    r.sync_session(s);
    EXPECT_TRUE(state.inserts[0].empty());
    EXPECT_EQ(state.inserts[1].plugin_id, "fake");
    EXPECT_EQ(host.made().size(), 5u);
}

// Clip effect chains are keyed by clip id inside the track's state, with one slot for each entry
// of clip.fx. A refused effect leaves its slot empty but in place, so the indexes still line up.
TEST(PluginSlots, ClipEffectChainsFollowTheirClips) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto src = test::add_source(s, {test::ramp(100)});
    auto& clip = test::add_audio_clip(s, t, src, 0, 100);
    clip.fx = {model::Insert::make("fake"), model::Insert::make("clap:hosted")};
    // Copied now, because the clip itself is removed further down.
    const auto id = clip.id;
    MixRenderer r(48000, 64);
    r.sync_session(s);
    const ClipFxChain& chain = r.track_states.at(t).clip_fx.at(id);
    EXPECT_FALSE(chain.slots[0].empty());
    EXPECT_TRUE(chain.slots[1].empty());  // clip effects are built-in only
    EXPECT_EQ(chain.slots[0].channel_count, 2u);
    EXPECT_EQ(host.made().size(), 1u);
    // Clip effects are prepared for clip_fx_chunk frames, not for the renderer's block of 64.
    EXPECT_EQ(host.made()[0]->max_block, clip_fx_chunk);

    edit_track(s, t).format = ChannelFormat::of(K::Surround51);
    r.sync_session(s);
    // Looked up afresh, as the resync may have rebuilt the chain that the reference above points
    // to.
    EXPECT_EQ(r.track_states.at(t).clip_fx.at(id).slots[0].channel_count, 6u);
    EXPECT_EQ(r.track_states.at(t).clip_fx.at(id).scratch.size(), 6u);

    edit_track(s, t).playlists[0].clips.clear();
    // Changing the format together with the clips alters the signature, so the full resync that
    // drops the chain is sure to run.
    edit_track(s, t).format = ChannelFormat::stereo();
    r.sync_session(s);
    EXPECT_TRUE(r.track_states.at(t).clip_fx.empty());
}

TEST(PluginSlots, LiveRendererTakesOnlyMatchingPendingInstances) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::of(K::Surround51));
    edit_track(s, t).mixer.inserts[0] = model::Insert::make("clap:eq");
    edit_track(s, t).mixer.inserts[1] = model::Insert::make("clap:eq");
    MixRenderer r(48000, 64);
    // Both flags are set before the first sync. With hosted_from_ui the renderer does not make
    // hosted plug-ins itself but takes them from the pending list; with live it retires instances
    // instead of destroying them.
    r.hosted_from_ui = r.live = true;
    std::vector<PendingInstance> records;
    records.push_back(test::pending("clap:eq", t, 0, 2));  // prepared for 2, the track has 6
    records.push_back(test::pending("clap:eq", t, 1, 6));
    r.adopt_pending_instances(records);
    // Adopting overwrites the signature, so that the next sync runs in full even when the session
    // has not changed.
    EXPECT_EQ(r.layout_signature, all_ones);
    r.sync_session(s);
    const auto& state = r.track_states.at(t);
    // A slot stays empty rather than take an instance prepared for 2 channels on a 6-channel
    // track.
    EXPECT_TRUE(state.inserts[0].empty());
    EXPECT_FALSE(state.inserts[1].empty());
    // The sync uses up the whole list, so a record that matched nothing does not wait for a later
    // one.
    EXPECT_TRUE(r.pending_instances.empty());
    ASSERT_EQ(r.retired_instances.size(), 1u);  // the mismatched one, not destroyed
    EXPECT_TRUE(host.made()[0]->deaths.empty());
    EXPECT_EQ(host.made().size(), 2u);  // nothing hosted made by the renderer
}

TEST(PluginSlots, SaveStatesInTrackAndIndexOrder) {
    test::FakeHost host;
    test::FakeWorld::get().saved = std::vector<std::uint8_t>{9};
    model::Session s;
    const auto a = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    const auto b = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    // The new ids run against session order: the first track becomes 7, the second 5. Only sorting
    // by id can then put track 5 first.
    edit_track(s, a).id = 7;
    edit_track(s, b).id = 5;
    auto& t7 = edit_track(s, 7);
    t7.mixer.inserts[0] = t7.mixer.inserts[3] = model::Insert::make("fake");
    t7.instrument = model::Insert::make("fake_synth");
    edit_track(s, 5).mixer.inserts[1] = model::Insert::make("fake");
    MixRenderer r(48000, 64);
    r.sync_session(s);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& saved : r.save_plugin_states()) got.emplace_back(saved.track_id, saved.insert_index);
    // The instrument has no slot number and reports the largest index, which places it after all
    // the inserts of its track.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{5, 1}, {7, 0}, {7, 3}, {7, all_ones}};
    EXPECT_EQ(got, want);
}

TEST(PluginSlots, SamplerGetsAViewOfTheSessionAudio) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    const auto src = test::add_source(s, {test::ramp(100), test::ramp(100, 2)});
    edit_track(s, t).instrument = model::Insert::make("fake_synth");
    edit_track(s, t).instrument->sample = src;
    MixRenderer r(48000, 64);
    r.sync_session(s);
    const auto record = host.made().at(0);
    ASSERT_TRUE(record->sample);
    EXPECT_EQ(record->sample->channels(), 2u);
    EXPECT_EQ(record->sample->frames(), 100u);
    EXPECT_EQ(record->sample->sample_rate(), 48000.0f);
    // Equal addresses show that the view reads the session's own samples.
    EXPECT_EQ(record->sample->channel(1)->data(), s.audio_map.at(src)->channels[1].data());  // no copy

    // This shared pointer keeps the audio alive through the erase, so the same object can be put
    // back later.
    auto audio = s.audio_map.at(src);
    s.audio_map.erase(src);
    // No track, route or insert has changed here, yet the sync must still notice the missing audio
    // and clear the view. The instance is kept: the same record counts the second and the third
    // call.
    r.sync_session(s);
    EXPECT_EQ(record->samples_set, 2);
    EXPECT_FALSE(record->sample);
    s.audio_map[src] = audio;
    r.sync_session(s);
    EXPECT_EQ(record->samples_set, 3);
    EXPECT_TRUE(record->sample);
}

// A live renderer must not free plug-ins or buffers on the thread that syncs. The test drops,
// replaces and resizes as much as it can in one resync, then checks when and where each instance
// died.
TEST(MixRenderer, LiveResyncDestroysNothingOnItsThread) {
    test::FakeHost host;
    model::Session s;
    const auto gone = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto kept = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto src = test::add_source(s, {test::ramp(1000)});
    edit_track(s, gone).mixer.inserts[0] = model::Insert::make("fake");
    edit_track(s, kept).mixer.inserts[0] = model::Insert::make("fake");
    auto& clip = test::add_audio_clip(s, kept, src, 0, 1000);
    clip.fx.push_back(model::Insert::make("fake"));
    s.busses.push_back({s.alloc_id(), "b", ChannelFormat::stereo()});

    MixRenderer r(48000, 64);
    r.hosted_from_ui = r.live = true;
    r.sync_session(s);

    model::Session next = s;
    // Edits a copy that differs from the synced session in every kind of owned object: a track, an
    // insert, a format, a clip effect chain and a bus.
    next.tracks.erase(next.tracks.begin());
    edit_track(next, kept).mixer.inserts[0] = model::Insert::make("fake_delay");
    edit_track(next, kept).format = ChannelFormat::mono();
    edit_track(next, kept).playlists[0].clips[0].fx.clear();
    next.busses.clear();
    // Runs on a thread of its own, so that a destructor called during the sync would record a
    // different thread id.
    std::thread render([&] { r.sync_session(next); });
    // Joined before anything is read, so the checks need no locking.
    render.join();

    for (const auto& record : host.made()) EXPECT_TRUE(record->deaths.empty()) << record->id;
    // Moves everything retired to the caller, which then decides when and on which thread it is
    // freed.
    RetiredGarbage garbage = r.take_retired();
    EXPECT_EQ(garbage.instances.size(), 2u);  // the dropped track's insert, the replaced one
    EXPECT_FALSE(garbage.other.empty());      // the track state, the chain, the buffers
    // Assigning an empty value destroys the old contents here, on the test's thread.
    garbage = RetiredGarbage{};
    int dead = 0;
    for (const auto& record : host.made()) {
        for (auto id : record->deaths) EXPECT_EQ(id, std::this_thread::get_id()) << record->id;
        dead += static_cast<int>(record->deaths.size());
    }
    // Two loose instances plus the clip effect, which died inside its chain in garbage.other. The
    // new "fake_delay" is still in use.
    EXPECT_EQ(dead, 3);
    EXPECT_TRUE(r.take_retired().empty());
}

TEST(MixRenderer, ResetAndTakeAll) {
    test::FakeHost host;
    model::Session s;
    const auto t = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    edit_track(s, t).mixer.inserts[2] = model::Insert::make("fake");
    edit_track(s, t).instrument = model::Insert::make("fake_synth");
    MixRenderer r(48000, 64);
    r.sync_session(s);
    auto& state = r.track_states.at(t);
    // From here to the meters, every value is moved away from its reset state, so that a field the
    // reset forgets will show.
    state.held_notes = {60, 61};
    state.inserts[2].fresh = state.instrument.fresh = false;
    r.track_meters[t].peaks = {1.0f};
    r.main_meter.peaks = {1.0f, 1.0f};
    r.main_meter.left = 1.0f;
    r.reset_playback_state();
    EXPECT_TRUE(state.held_notes.empty());
    EXPECT_TRUE(state.inserts[2].fresh && state.instrument.fresh);
    // Inserts are made before the instrument, so record 0 is the insert, which gets a reset, and
    // record 1 the synth, which is told to end all its notes.
    EXPECT_EQ(host.made()[0]->resets, 1);
    EXPECT_EQ(host.made()[1]->notes_off_all, 1);
    EXPECT_TRUE(r.track_meters.empty());
    EXPECT_TRUE(r.main_meter.peaks.empty());
    EXPECT_EQ(r.main_meter.left, 0.0f);

    auto all = r.take_all_instances();
    ASSERT_EQ(all.size(), 2u);
    // No session reaches this count, so a later sync cannot take the emptied slots for up to date.
    EXPECT_EQ(r.synced_track_count, all_ones);
    EXPECT_TRUE(state.inserts[2].empty());
}

}  // namespace
}  // namespace wavelark::mix
