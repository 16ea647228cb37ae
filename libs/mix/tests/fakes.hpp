/*
 * Stands in for real plug-ins: the host factory turns an id into a FakePlugin, whose behaviour
 * (gain, delay, synth, mono) is picked from the text of that id. Each plug-in writes what happens
 * to it into a FakeRecord that it shares with the global FakeWorld, where the tests read it back.
 * A FakeHost has to exist before the code under test makes its plug-ins, since its constructor
 * empties the world and installs the factory. Settings in FakeWorld, such as the saved state, act
 * on all fakes at once.
 */
#pragma once
// Fake plug-ins for the mixer tests: they record parameter pushes, resets,
// notes and the thread they die on, and are made by a fake host installed in
// the host registry. Ids: "fake" (gain by its "gain" parameter), "fake_delay"
// (delays by its latency, 256 samples; "fake_delay_N" by N), "fake_synth" (writes note count),
// and any "clap:…" or "vst3:…" id (a hosted fake).

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wavelark/base/realtime_thread.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/mix/plugin_hosts.hpp"
#include "wavelark/mix/renderer.hpp"

namespace wavelark::mix::test {

// Held by shared pointer from both the plug-in and FakeWorld, so it can still be read after the
// plug-in is destroyed; `deaths` depends on that.
struct FakeRecord {
    std::string id;
    std::vector<std::string> events;  // kept only while `recording`
    int resets = 0;
    int sets = 0;
    int processes = 0;
    int realtime_processes = 0;  // processes run with the thread's realtime flag set
    int notes_off_all = 0;
    // The width given to the last prepare(), which is how tests tell a per-channel copy (1) from a
    // single wide instance.
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> loaded;  // the last state given
    float rate = 0;
    std::uint64_t max_block = 0;
    std::vector<std::thread::id> deaths;
    std::shared_ptr<const dsp::SampleSource> sample;
    int samples_set = 0;
    bool recording = true;
};

struct FakeWorld {
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeRecord>> made;
    // The answer load_state() gives; the bytes are recorded in `loaded` even when this is false.
    bool accept_state = true;
    // What save_state() returns for any fake; nullopt means there is no state to save.
    std::optional<std::vector<std::uint8_t>> saved;
    static FakeWorld& get() {
        static FakeWorld w;
        return w;
    }
    // Drops only this list's references: a record still held by a plug-in or a test lives on.
    void clear() {
        std::lock_guard lock(mutex);
        made.clear();
        accept_state = true;
        saved.reset();
    }
};

inline const dsp::PluginInfo& fake_info() {
    // One description serves all fakes, so info() can't tell them apart; the id in the record
    // does.
    static const dsp::PluginInfo info{"fake", "Fake", "Fake", {}, dsp::PluginCategory::Other, false};
    return info;
}

class FakePlugin final : public dsp::PluginInstance {
public:
    explicit FakePlugin(std::shared_ptr<FakeRecord> r) : r_(std::move(r)) {}
    ~FakePlugin() override { r_->deaths.push_back(std::this_thread::get_id()); }
    const dsp::PluginInfo& info() const override { return fake_info(); }
    void prepare(float rate, std::uint32_t block, std::uint32_t channels) override {
        r_->rate = rate;
        r_->max_block = block;
        r_->channels = channels;
        // One ring per channel, as long as the delay and filled with silence: "fake_delay" on two
        // channels gets two rings of 256. Without a delay the rings are empty and process() skips
        // them. The gain is kept.
        ring_.assign(channels, std::vector<float>(delay(), 0.0f));
        pos_ = 0;
        if (r_->recording) note(std::string("prepare ") + std::to_string(channels));
    }
    void reset() override {
        ++r_->resets;
        for (auto& ring : ring_) std::fill(ring.begin(), ring.end(), 0.0f);
        pos_ = 0;
        note("reset");
    }
    bool set_param(std::string_view id, float value) override {
        ++r_->sets;
        // Any id is accepted and counted, but only "gain" changes the sound.
        if (id == "gain") gain_ = value;
        if (r_->recording) note(std::string(id) + "=" + std::to_string(value));
        return true;
    }
    std::optional<float> param(std::string_view id) const override {
        if (id == "gain") return gain_;
        return std::nullopt;
    }
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override {
        ++r_->processes;
        if (base::realtime_thread_flag()) ++r_->realtime_processes;
        // Works in whole blocks only, as a partitioned convolution does.
        if (r_->id == "fake_whole_blocks" && frames != r_->max_block) return;
        // A mono fake works on the first buffer alone, others on as many as they were prepared
        // for; further buffers are left untouched by this loop.
        const std::size_t count = std::min<std::size_t>(buffers.size(), mono() ? 1 : r_->channels);
        for (std::size_t c = 0; c < count; ++c) {
            auto& b = buffers[c];
            const std::size_t n = std::min(frames, b.size());
            if (r_->id == "fake_synth") {
                // Overwrites the input with the channel's number counted from one, so the left is
                // 1 and the right 2.
                for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<float>(c + 1);
                continue;
            }
            for (std::size_t k = 0; k < n; ++k) b[k] *= gain_;
            if (delay() == 0 || c >= ring_.size()) continue;
            // Each channel starts from the same position, so it steps a local copy; pos_ itself
            // moves once, after the loop.
            std::size_t p = pos_;
            for (std::size_t k = 0; k < n; ++k) {
                // The swap stores the new sample and takes out the one written a full ring
                // earlier. With a delay of 256, frame 0 gets the initial silence and frame 256
                // gets what came in at frame 0.
                std::swap(b[k], ring_[c][p]);
                p = (p + 1) % delay();
            }
        }
        // Keeps the place between blocks when the delay doesn't divide them: with 700 and blocks
        // of 512 it goes 0, 512, 324.
        if (delay()) pos_ = (pos_ + frames) % delay();
        // A mono plug-in run on a wider track puts its one output on the other channels it was
        // prepared for. Prepared for one channel, it copies nothing.
        if (mono() && !buffers.empty())
            for (std::size_t c = 1; c < std::min<std::size_t>(buffers.size(), r_->channels); ++c)
                std::copy_n(buffers[0].begin(), std::min({frames, buffers[0].size(), buffers[c].size()}),
                            buffers[c].begin());
    }
    std::uint32_t main_channels() const override {
        // Zero leaves the channel count to the host.
        if (mono()) return 1;
        return r_->id == "fake_stereo" ? 2 : 0;
    }
    std::uint32_t latency() const override { return static_cast<std::uint32_t>(delay()); }
    // A gain of 0.5 reads as about 6.02 dB; the floor of 1e-6 keeps the logarithm finite at gain 0
    // and caps the reading at 120 dB.
    float gain_reduction_db() const override { return gain_ < 1.0f ? -20.0f * std::log10(std::max(gain_, 1e-6f)) : 0.0f; }
    void note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) override {
        if (r_->recording) note("on " + std::to_string(offset) + " " + std::to_string(key) + " " + std::to_string(velocity));
    }
    void note_off(std::uint64_t offset, std::uint8_t key) override {
        if (r_->recording) note("off " + std::to_string(offset) + " " + std::to_string(key));
    }
    void all_notes_off() override { ++r_->notes_off_all; }
    void set_sample(std::shared_ptr<const dsp::SampleSource> sample) override {
        ++r_->samples_set;
        r_->sample = std::move(sample);
    }
    std::optional<std::vector<std::uint8_t>> save_state() const override { return FakeWorld::get().saved; }
    bool load_state(std::span<const std::uint8_t> bytes) override {
        r_->loaded.assign(bytes.begin(), bytes.end());
        return FakeWorld::get().accept_state;
    }

private:
    // "fake_delay" delays by 256 samples, "fake_delay_N" by N.
    std::size_t delay() const {
        const std::string_view id = r_->id;
        if (id == "fake_delay" || id == "fake_mono_delay") return 256;
        if (!id.starts_with("fake_delay_")) return 0;
        // 11 is the length of "fake_delay_", so "fake_delay_64" gives 64; std::stoul throws if no
        // number follows.
        return static_cast<std::size_t>(std::stoul(std::string(id.substr(11))));
    }
    bool mono() const { return r_->id.find("mono") != std::string::npos; }
    void note(std::string text) { r_->events.push_back(std::move(text)); }
    std::shared_ptr<FakeRecord> r_;
    float gain_ = 1.0f;
    std::vector<std::vector<float>> ring_;
    std::size_t pos_ = 0;
};

inline std::unique_ptr<dsp::PluginInstance> fake_host(std::string_view id) {
    // Other ids, such as "gain", get null and leave no record.
    if (!(id.starts_with("fake") || id.starts_with("clap:") || id.starts_with("vst3:"))) return nullptr;
    auto record = std::make_shared<FakeRecord>();
    record->id = std::string(id);
    {
        std::lock_guard lock(FakeWorld::get().mutex);
        // Records are listed in the order of creation, which lets a test take made[1] as the
        // second copy.
        FakeWorld::get().made.push_back(record);
    }
    return std::make_unique<FakePlugin>(record);
}

// Installs the fake host for the life of a test.
struct FakeHost {
    FakeHost() {
        FakeWorld::get().clear();
        set_host_factory(PluginHost::Clap, &fake_host);
    }
    ~FakeHost() { set_host_factory(PluginHost::Clap, nullptr); }
    // Returns a copy of the list, but its pointers lead to the live records, so later calls on a
    // plug-in show through them.
    std::vector<std::shared_ptr<FakeRecord>> made() const { return FakeWorld::get().made; }
};

// A hosted instance made "on the interface thread" for a live renderer.
inline PendingInstance pending(std::string id, std::uint64_t track, std::uint64_t index, std::uint64_t channels) {
    auto instance = fake_host(id);
    // Prepared here, with the same channel count that goes into the PendingInstance below.
    instance->prepare(48000, 512, static_cast<std::uint32_t>(channels));
    return PendingInstance{std::move(id), std::move(instance), track, index, channels};
}

}  // namespace wavelark::mix::test
