#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "fake_host.hpp"
#include "rig.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/model/session.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/playback/handle.hpp"

namespace wavelark::playback {
namespace {

using model::ChannelFormat;
using model::TrackKind;

// What the fake plug-ins and their editor links went through.
struct World {
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> closes{0};
    // A link touched its plug-in after the plug-in was gone.
    std::atomic<int> touched_dead{0};
    std::atomic<int> restarts{0};
    std::atomic<int> saves{0};
    std::vector<std::pair<std::string, std::uint32_t>> made_with;  // (id, channels)
    std::vector<int> destroyed_serials;  // in the order they went
    std::vector<std::pair<std::string, float>> set_params;
    // Per plug-in id, the newest one's word that its own state changed.
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> state_words;
    static World& get() {
        static World w;
        return w;
    }
    void reset() {
        made = destroyed = closes = touched_dead = restarts = saves = 0;
        made_with.clear();
        destroyed_serials.clear();
        set_params.clear();
        state_words.clear();
    }
};

const dsp::PluginInfo& hosted_info() {
    static const dsp::PluginInfo info{"clap:fake", "Fake", "Fake", {}, dsp::PluginCategory::Other, false};
    return info;
}

class HostedFake;

// Like a real editor, the link reaches into its plug-in.
class FakeLink final : public dsp::PluginEditorLink {
public:
    FakeLink(HostedFake* owner, std::shared_ptr<std::atomic<bool>> alive) : owner_(owner), alive_(std::move(alive)) {}
    base::Result<void> open() override;
    void close() override;
    bool is_open() const override;
    std::vector<std::pair<std::string, float>> take_param_edits() override;
    void set_param(std::string_view id, float value) override {
        World::get().set_params.emplace_back(std::string(id), value);
    }

private:
    HostedFake* owner_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

class FakeStateWatch final : public dsp::PluginStateWatch {
public:
    explicit FakeStateWatch(std::shared_ptr<std::atomic<bool>> word) : word_(std::move(word)) { *word_ = false; }
    bool take_changed() override { return word_->exchange(false); }

private:
    std::shared_ptr<std::atomic<bool>> word_;
};

class HostedFake final : public dsp::PluginInstance {
public:
    explicit HostedFake(std::string id) : id_(std::move(id)), serial_(++World::get().made) {
        World::get().state_words[id_] = state_word_;
    }
    ~HostedFake() override {
        *alive_ = false;
        ++World::get().destroyed;
        World::get().destroyed_serials.push_back(serial_);
    }
    const dsp::PluginInfo& info() const override { return hosted_info(); }
    void prepare(float, std::uint32_t, std::uint32_t channels) override {
        World::get().made_with.emplace_back(id_, channels);
    }
    bool set_param(std::string_view, float) override { return true; }
    std::optional<float> param(std::string_view) const override { return std::nullopt; }
    void process(std::span<std::vector<float>>, std::size_t) override {}
    std::optional<std::vector<std::uint8_t>> save_state() const override {
        ++World::get().saves;
        return std::vector<std::uint8_t>(id_.begin(), id_.end());
    }
    bool load_state(std::span<const std::uint8_t>) override {
        *state_word_ = true;  // as some plug-ins tell of a state they are given
        return true;
    }
    std::shared_ptr<dsp::PluginStateWatch> state_watch() override {
        return std::make_shared<FakeStateWatch>(state_word_);
    }
    std::unique_ptr<dsp::PluginEditorLink> editor_link() override {
        if (id_.find("noeditor") != std::string::npos) return nullptr;
        return std::make_unique<FakeLink>(this, alive_);
    }

    bool editor_open = false;
    std::vector<std::pair<std::string, float>> edits;

private:
    std::string id_;
    int serial_ = 0;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> state_word_ = std::make_shared<std::atomic<bool>>(false);
};

base::Result<void> FakeLink::open() {
    if (!*alive_) {
        ++World::get().touched_dead;
        return {};
    }
    if (owner_->editor_open) return base::fail(std::string("already open"));
    owner_->editor_open = true;
    owner_->edits = {{"gain", 0.5f}};
    return {};
}
void FakeLink::close() {
    ++World::get().closes;
    if (!*alive_) {
        ++World::get().touched_dead;
        return;
    }
    owner_->editor_open = false;
}
bool FakeLink::is_open() const { return *alive_ && owner_->editor_open; }
std::vector<std::pair<std::string, float>> FakeLink::take_param_edits() {
    if (!*alive_) {
        ++World::get().touched_dead;
        return {};
    }
    return std::exchange(owner_->edits, {});
}

// What is left where a RestartingFake was: a plug-in that counts every call
// it gets as a call on the dead.
class Tombstone final : public dsp::PluginInstance {
public:
    const dsp::PluginInfo& info() const override { return hosted_info(); }
    void prepare(float, std::uint32_t, std::uint32_t) override { ++World::get().touched_dead; }
    bool set_param(std::string_view, float) override { return false; }
    std::optional<float> param(std::string_view) const override { return std::nullopt; }
    void process(std::span<std::vector<float>>, std::size_t) override { ++World::get().touched_dead; }
    bool wants_restart() const override { return false; }
    void restart() override { ++World::get().touched_dead; }
};

// A plug-in that asks for a restart at every reset (as framework-built ones
// do). Its storage is never freed: a tombstone takes its place, so a call
// through a pointer that outlived it is counted, not undefined.
class RestartingFake final : public dsp::PluginInstance {
public:
    RestartingFake() { ++World::get().made; }
    ~RestartingFake() override { ++World::get().destroyed; }
    static void operator delete(void* p, std::size_t size) {
        static_assert(sizeof(Tombstone) <= sizeof(RestartingFake));
        (void)size;
        new (p) Tombstone();
        // Kept reachable, so a leak checker does not take the graves for leaks.
        static std::vector<void*>* graves = new std::vector<void*>;
        graves->push_back(p);
    }
    const dsp::PluginInfo& info() const override { return hosted_info(); }
    void prepare(float, std::uint32_t, std::uint32_t) override {}
    void reset() override { wants_ = true; }
    bool set_param(std::string_view, float) override { return true; }
    std::optional<float> param(std::string_view) const override { return std::nullopt; }
    void process(std::span<std::vector<float>>, std::size_t) override {}
    bool wants_restart() const override { return wants_; }
    void restart() override {
        wants_ = false;
        ++World::get().restarts;
    }

private:
    bool wants_ = false;
    // Room for the tombstone whatever the two sizes are.
    std::array<void*, 4> room_{};
};

std::unique_ptr<dsp::PluginInstance> make_hosted(std::string_view id) {
    if (!id.starts_with("clap:")) return nullptr;
    if (id.find("broken") != std::string_view::npos) return nullptr;
    if (id.find("restarts") != std::string_view::npos) return std::make_unique<RestartingFake>();
    return std::make_unique<HostedFake>(std::string(id));
}

struct Hosted {
    Hosted() {
        World::get().reset();
        mix::set_host_factory(mix::PluginHost::Clap, &make_hosted);
    }
    ~Hosted() { mix::set_host_factory(mix::PluginHost::Clap, nullptr); }
};

struct Fixture {
    Hosted hosted;
    test::FakeAudioHost host;
    std::optional<PlaybackHandle> handle;
    model::Session session = model::new_session("Editors", 48000);
    std::uint64_t audio = 0;
    std::uint64_t synth = 0;

    Fixture() {
        host.output = test::FakeDeviceSpec{};
        audio = session.add_track(TrackKind::Audio, ChannelFormat::stereo());
        synth = session.add_track(TrackKind::Instrument, ChannelFormat::mono());
        auto& a = *session.track_mut(audio);
        a.mixer.inserts[0] = model::Insert::make("clap:fake.eq");
        a.mixer.inserts[1] = model::Insert::make("gain");  // built in
        a.mixer.inserts[2] = model::Insert::make("clap:fake.noeditor");
        session.track_mut(synth)->instrument = model::Insert::make("clap:fake.synth");
        handle.emplace(PlaybackHandle::start(host, snapshot(), false));
    }
    std::shared_ptr<const model::Session> snapshot() const { return std::make_shared<const model::Session>(session); }
    void sync() {
        handle->publish_session(snapshot());
        host.pull(64, 2);
    }
};

TEST(PluginEditors, HostedInsertsOfASession) {
    Fixture f;
    auto& a = *f.session.track_mut(f.audio);
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    a.mixer.inserts[0]->set_state_bytes(bytes);
    a.mixer.inserts[2]->state = "***not base64";
    const auto list = hosted_inserts(f.session);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].plugin_id, "clap:fake.eq");
    EXPECT_EQ(list[0].slot, 0u);
    EXPECT_EQ(list[0].channels, 2u);
    EXPECT_EQ(list[0].state, bytes);
    EXPECT_EQ(list[1].slot, 2u);
    EXPECT_FALSE(list[1].state.has_value());
    EXPECT_EQ(list[2].track_id, f.synth);
    EXPECT_EQ(list[2].slot, instrument_slot);
    EXPECT_EQ(list[2].channels, 2u);  // a mono instrument track processes two
}

TEST(PluginEditors, SyncMakesInstancesAndLinksOnce) {
    Fixture f;
    f.sync();
    EXPECT_EQ(World::get().made.load(), 3);
    EXPECT_TRUE(f.handle->has_plugin_editor(f.audio, 0));
    EXPECT_FALSE(f.handle->has_plugin_editor(f.audio, 1));  // built in: never a link
    EXPECT_FALSE(f.handle->has_plugin_editor(f.audio, 2));  // no editor
    EXPECT_TRUE(f.handle->has_plugin_editor(f.synth, instrument_slot));
    auto missing = f.handle->open_plugin_editor(f.audio, 2);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "this plugin has no editor (or it is not loaded)");
    // The same snapshot again makes nothing new.
    f.sync();
    EXPECT_EQ(World::get().made.load(), 3);
    EXPECT_EQ(World::get().touched_dead.load(), 0);
}

// A plug-in's word that it changed its own state is taken once, from a
// plug-in with an editor or without; what one said while it was made and
// given its stored state is not counted, and a place made anew listens to
// its new plug-in.
TEST(PluginEditors, StateWordsAreTakenOnceFromEveryHostedPlugin) {
    Fixture f;
    f.session.track_mut(f.audio)->mixer.inserts[0]->set_state_bytes(std::vector<std::uint8_t>{7});
    f.sync();
    auto& words = World::get().state_words;
    // It told of the state it was given, before its watch was made.
    ASSERT_FALSE(words.at("clap:fake.eq")->load());
    EXPECT_FALSE(f.handle->take_plugin_state_changes());
    for (const char* id : {"clap:fake.eq", "clap:fake.noeditor", "clap:fake.synth"}) {
        *words.at(id) = true;
        EXPECT_TRUE(f.handle->take_plugin_state_changes()) << id;
        EXPECT_FALSE(f.handle->take_plugin_state_changes()) << id;
    }
    *words.at("clap:fake.eq") = true;
    *words.at("clap:fake.synth") = true;
    EXPECT_TRUE(f.handle->take_plugin_state_changes());
    EXPECT_FALSE(f.handle->take_plugin_state_changes());

    f.session.track_mut(f.audio)->mixer.inserts[0]->plugin = "clap:fake.comp";
    f.sync();
    EXPECT_FALSE(f.handle->take_plugin_state_changes());
    *words.at("clap:fake.comp") = true;
    EXPECT_TRUE(f.handle->take_plugin_state_changes());
    // A place the session no longer has is not listened to.
    f.session.track_mut(f.audio)->mixer.inserts[2].reset();
    f.sync();
    *words.at("clap:fake.noeditor") = true;
    EXPECT_FALSE(f.handle->take_plugin_state_changes());
}

TEST(PluginEditors, OpenEditAndClose) {
    Fixture f;
    f.sync();
    EXPECT_FALSE(f.handle->any_plugin_editor_open());
    ASSERT_TRUE(f.handle->open_plugin_editor(f.synth, instrument_slot).has_value());
    auto again = f.handle->open_plugin_editor(f.synth, instrument_slot);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "already open");  // the link's own text
    EXPECT_TRUE(f.handle->is_plugin_editor_open(f.synth, instrument_slot));
    EXPECT_TRUE(f.handle->any_plugin_editor_open());
    const auto edits = f.handle->take_editor_param_edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], (EditorParamEdit{"gain", f.synth, instrument_slot, 0.5f}));
    EXPECT_TRUE(f.handle->take_editor_param_edits().empty());
    f.handle->set_editor_param(f.audio, 0, "freq", 440.0f);
    f.handle->set_editor_param(f.audio, 7, "freq", 1.0f);  // no link: nothing
    EXPECT_EQ(World::get().set_params.size(), 1u);
    f.handle->close_all_plugin_editors();
    EXPECT_FALSE(f.handle->any_plugin_editor_open());
    EXPECT_FALSE(f.handle->is_plugin_editor_open(99, 0));
}

TEST(PluginEditors, ChangedIdOrChannelsMakeNewInstancesButStateDoesNot) {
    Fixture f;
    f.sync();
    ASSERT_TRUE(f.handle->open_plugin_editor(f.audio, 0).has_value());
    const std::vector<std::uint8_t> bytes{9};
    f.session.track_mut(f.audio)->mixer.inserts[0]->set_state_bytes(bytes);
    f.sync();
    EXPECT_EQ(World::get().made.load(), 3);
    EXPECT_TRUE(f.handle->is_plugin_editor_open(f.audio, 0));
    f.session.track_mut(f.audio)->mixer.inserts[0]->plugin = "clap:fake.comp";
    f.sync();
    EXPECT_EQ(World::get().made.load(), 4);
    EXPECT_FALSE(f.handle->is_plugin_editor_open(f.audio, 0));  // the old window closed
    EXPECT_TRUE(f.handle->has_plugin_editor(f.audio, 0));
    f.session.track_mut(f.audio)->format = ChannelFormat::of(model::ChannelFormat::Kind::Surround51);
    f.sync();
    EXPECT_EQ(World::get().made.load(), 6);  // both hosted inserts of the track
    EXPECT_EQ(World::get().made_with.back().second, 6u);
    EXPECT_EQ(World::get().touched_dead.load(), 0);
}

TEST(PluginEditors, RateChangeRemakesEverything) {
    Fixture f;
    f.sync();
    ASSERT_TRUE(f.handle->open_plugin_editor(f.audio, 0).has_value());
    f.session.sample_rate = 44100;
    f.sync();
    EXPECT_EQ(World::get().made.load(), 6);
    EXPECT_FALSE(f.handle->is_plugin_editor_open(f.audio, 0));
    f.host.pull(64, 2);
    f.handle->take_editor_param_edits();  // drains the retired instances
    EXPECT_EQ(World::get().touched_dead.load(), 0);
    EXPECT_EQ(World::get().destroyed.load(), 3);
}

// The audio side can hand an instance back while its link still stands (a
// snapshot sent past the editor sync): the link must go first.
TEST(PluginEditors, LinksCloseBeforeTheirInstancesAreDestroyed) {
    Fixture f;
    f.sync();
    ASSERT_TRUE(f.handle->open_plugin_editor(f.audio, 0).has_value());
    model::Session moved = f.session;
    moved.sample_rate = 96000;
    f.handle->send(command::SetSession{{}, std::make_shared<const model::Session>(moved)});
    f.host.pull(64, 2);
    f.handle->take_editor_param_edits();
    EXPECT_EQ(World::get().destroyed.load(), 3);
    EXPECT_EQ(World::get().touched_dead.load(), 0);
    EXPECT_FALSE(f.handle->has_plugin_editor(f.audio, 0));
    // Dropping the handle closes what is left, also before the plug-ins go.
    f.sync();
    f.handle.reset();
    EXPECT_EQ(World::get().touched_dead.load(), 0);
    EXPECT_EQ(World::get().destroyed.load(), World::get().made.load());
}

// The audio side lends a plug-in to the interface thread for a restart; the
// handle goes before the loan is answered (a quit right after Play or Stop).
// The plug-in dies with the audio side that owned it, and nothing calls it
// after; while the handle lives, a loan is answered and the plug-in is back.
TEST(PluginEditors, QuittingWithARestartPendingTouchesNoDeadPlugin) {
    for (const bool quit_first : {true, false}) {
        Hosted hosted;
        test::FakeAudioHost host;
        host.output = test::FakeDeviceSpec{};
        model::Session s = model::new_session("Restarts", 48000);
        const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
        s.track_mut(t)->mixer.inserts[0] = model::Insert::make("clap:fake.restarts");
        auto snapshot = std::make_shared<const model::Session>(s);
        std::optional<PlaybackHandle> handle(PlaybackHandle::start(host, snapshot, false));
        handle->publish_session(snapshot);
        host.pull(64, 2);
        ASSERT_EQ(World::get().made.load(), 1);
        handle->play(0, std::nullopt, std::nullopt);
        host.pull(1024, 2);  // the reset asks for a restart; the block lends the plug-in out
        if (!quit_first) {
            handle->take_editor_param_edits();  // answers the loan
            EXPECT_EQ(World::get().restarts.load(), 1);
            host.pull(64, 2);
        }
        handle.reset();
        EXPECT_EQ(World::get().touched_dead.load(), 0) << quit_first;
        EXPECT_EQ(World::get().destroyed.load(), 1) << quit_first;
        EXPECT_EQ(World::get().restarts.load(), quit_first ? 0 : 1);
    }
}

// A new document: every hosted plug-in is made again from the stored state,
// its editor closed first, and the audio side plays the new ones; the old
// ones come back and go.
TEST(PluginEditors, ForgettingMakesEveryHostedPluginAgain) {
    Fixture f;
    f.sync();
    ASSERT_EQ(World::get().made.load(), 3);
    ASSERT_TRUE(f.handle->open_plugin_editor(f.audio, 0).has_value());
    f.handle->forget_hosted_plugins();
    EXPECT_FALSE(f.handle->has_plugin_editor(f.audio, 0));
    f.sync();
    EXPECT_EQ(World::get().made.load(), 6);
    f.handle->take_editor_param_edits();  // drains what the audio side gave back
    EXPECT_EQ(World::get().touched_dead.load(), 0);
    std::vector<int> gone = World::get().destroyed_serials;
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(f.handle->has_plugin_editor(f.audio, 0));
}

TEST(PluginEditors, FailedInstancesAreNotTriedAgain) {
    Fixture f;
    f.session.track_mut(f.audio)->mixer.inserts[3] = model::Insert::make("clap:broken");
    f.sync();
    f.sync();
    EXPECT_EQ(World::get().made.load(), 3);
    EXPECT_FALSE(f.handle->has_plugin_editor(f.audio, 3));
}

TEST(PluginEditors, CollectPluginStatesFromTheAudioThread) {
    Hosted hosted;
    test::FakeAudioHost host;  // no device: the silent clock answers
    model::Session s = model::new_session("States", 48000);
    const auto t = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    s.track_mut(t)->mixer.inserts[1] = model::Insert::make("clap:fake.eq");
    auto snapshot = std::make_shared<const model::Session>(s);
    auto handle = PlaybackHandle::start(host, snapshot, false);
    ASSERT_TRUE(handle.silent());
    handle.publish_session(snapshot);
    const auto states = handle.collect_plugin_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].track_id, t);
    EXPECT_EQ(states[0].insert_index, 1u);
    EXPECT_EQ(std::string(states[0].bytes.begin(), states[0].bytes.end()), "clap:fake.eq");

    // A new document announced: until it is published the audio side runs
    // the last one's plug-ins, whose states are none of its own.
    handle.forget_hosted_plugins();
    const auto between = handle.try_collect_plugin_states();
    ASSERT_TRUE(between.has_value());
    EXPECT_TRUE(between->empty());
    handle.publish_session(snapshot);
    const auto after = handle.try_collect_plugin_states();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size(), 1u);
}

// Asked for some places, the audio side has those plug-ins alone save their
// states, and gives those alone.
TEST(PluginEditors, CollectsOnlyThePlacesAskedFor) {
    Hosted hosted;
    test::FakeAudioHost host;  // no device: the silent clock answers
    model::Session s = model::new_session("Places", 48000);
    const auto a = s.add_track(TrackKind::Audio, ChannelFormat::stereo());
    const auto b = s.add_track(TrackKind::Instrument, ChannelFormat::stereo());
    s.track_mut(a)->mixer.inserts[0] = model::Insert::make("clap:fake.one");
    s.track_mut(a)->mixer.inserts[2] = model::Insert::make("clap:fake.two");
    s.track_mut(b)->mixer.inserts[0] = model::Insert::make("clap:fake.three");
    s.track_mut(b)->instrument = model::Insert::make("clap:fake.synth");
    auto snapshot = std::make_shared<const model::Session>(s);
    auto handle = PlaybackHandle::start(host, snapshot, false);
    handle.publish_session(snapshot);
    ASSERT_EQ(handle.collect_plugin_states().size(), 4u);
    World::get().saves = 0;
    const auto states =
        handle.try_collect_plugin_states(std::vector<EditorKey>{{b, instrument_slot}, {a, 2}, {a, 7}});
    ASSERT_TRUE(states);
    std::vector<std::pair<EditorKey, std::string>> got;
    for (const auto& st : *states)
        got.push_back({{st.track_id, st.insert_index}, std::string(st.bytes.begin(), st.bytes.end())});
    EXPECT_EQ(got, (std::vector<std::pair<EditorKey, std::string>>{{{a, 2}, "clap:fake.two"},
                                                                     {{b, instrument_slot}, "clap:fake.synth"}}));
    EXPECT_EQ(World::get().saves.load(), 2);
    const auto none = handle.try_collect_plugin_states(std::span<const EditorKey>());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(World::get().saves.load(), 2);
}

TEST(PluginEditors, CollectGivesNothingWhenTheAudioSideDoesNotAnswer) {
    test::FakeAudioHost host;
    host.output = test::FakeDeviceSpec{};  // a stream that never calls back
    auto handle = PlaybackHandle::start(host, test::ramp_session(), false);
    EXPECT_TRUE(handle.collect_plugin_states().empty());
    EXPECT_FALSE(handle.try_collect_plugin_states().has_value());  // no answer is not an empty answer
}

}  // namespace
}  // namespace wavelark::playback
