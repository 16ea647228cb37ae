// The playback handle and the device recorder behind the interface's links.

#include <algorithm>
#include <chrono>
#include <map>

#include "wavelark/desktop_ui/playback_link.hpp"
#include "wavelark/playback/handle.hpp"
#include "wavelark/playback/record.hpp"

namespace wavelark::desktop_ui {

namespace {

namespace cmd = playback::command;

// The handle marks the instrument's place with a reserved index, while the interface uses an empty
// optional. Every other index passes through unchanged.
std::optional<std::uint64_t> slot_of(std::uint64_t index) {
    if (index == playback::instrument_slot) return std::nullopt;
    return index;
}

// An empty optional stays distinct from an empty list: the first means no states were collected,
// the second that there were none to list. The argument is taken by value so its bytes and ids can
// be moved out instead of copied.
std::optional<std::vector<PluginStateBytes>> states_bytes(std::optional<std::vector<mix::SavedPluginState>> states) {
    if (!states) return std::nullopt;
    std::vector<PluginStateBytes> out;
    for (auto& s : *states) out.push_back({s.track_id, slot_of(s.insert_index), std::move(s.bytes), std::move(s.plugin_id)});
    return out;
}

// Serves the link in two ways: some calls go to the handle as commands or methods, while position,
// speed and the playing flag are read and written straight in the record shared with the handle.
class HandleLink final : public PlaybackLink {
public:
    explicit HandleLink(playback::PlaybackHandle handle) : handle_(std::move(handle)) {}

    void stop() override { handle_.send(cmd::Stop{}); }
    void set_recording(bool recording) override { handle_.set_recording(recording); }
    void locate(std::int64_t position) override { handle_.send(cmd::Locate{position}); }
    // The end counts only when stop_at_end is true. A call with start 0, stop_at_end false and end
    // 48000 passes no end at all.
    void play(std::int64_t start, bool stop_at_end, std::int64_t end, std::optional<LoopRange> loop) override {
        handle_.play(start, stop_at_end ? std::optional<std::int64_t>(end) : std::nullopt, loop);
    }
    // An input without a tap sends nothing, so a command with an empty tap is never queued from
    // here.
    void monitor_input(const InputStream& input) override {
        if (input.monitor_tap) handle_.send(cmd::InputTap{input.monitor_tap});
    }
    void clear_audition(bool entering) override {
        if (entering) handle_.send(cmd::EnterWaveformEditor{});
        else handle_.send(cmd::SetAudition{});
    }

    std::int64_t position() const override { return shared().position.load(); }
    // Stores the shared position only. Unlike locate, it sends no command to the handle.
    void set_position(std::int64_t position) override { shared().position.store(position); }
    std::uint32_t speed() const override { return shared().speed_permille.load(); }
    // Speed is a whole number of thousandths, so 1500 means one and a half times.
    void set_speed(std::uint32_t thousandths) override { shared().speed_permille.store(thousandths); }
    bool playing() const override { return shared().playing.load(); }
    void set_playing(bool playing) override { shared().playing.store(playing); }
    // Reads the same shared value as last_sync_id, and the optional is never empty for this link.
    std::optional<std::uint64_t> acknowledged_ticket() const override { return shared().last_sync_id.load(); }
    std::string device_name() const override { return handle_.device_name(); }

    void publish_session(const engine::SessionSnapshot& session) override { handle_.publish_session(session); }
    std::vector<EditorParamEdit> take_editor_param_edits() override {
        std::vector<EditorParamEdit> out;
        // The edits are taken out of the handle, so their names can be moved. The slot is
        // translated by slot_of, which turns the instrument's index into an empty slot.
        for (auto& e : handle_.take_editor_changes())
            out.push_back({std::move(e.name), e.track_id, slot_of(e.slot), e.value, e.kind});
        return out;
    }
    bool take_plugin_state_changes() override { return handle_.take_plugin_state_changes(); }
    std::optional<std::vector<PluginStateBytes>> collect_plugin_states() override {
        return states_bytes(handle_.try_collect_plugin_states());
    }
    // Hands the wanted places to the handle, where the base class version collects every state
    // first and filters afterwards. No sorted order is needed on this path.
    std::optional<std::vector<PluginStateBytes>> collect_plugin_states(std::span<const mix::LivePlace> only) override {
        std::vector<playback::EditorKey> places;
        for (const mix::LivePlace& p : only) places.emplace_back(p.track_id, p.slot);
        return states_bytes(handle_.try_collect_plugin_states(places));
    }
    void read_meters(MeterLevels& target) override {
        // The audio thread drops its tracks' records once it stops; the
        // records it no longer publishes read as silence, not as their last levels.
        for (auto& [id, m] : snapshot_.tracks) {
            // Must run before the read below, since zeroing afterwards would wipe the fresh
            // levels. The entries themselves stay in the map, so a track that is no longer
            // published still reaches the target, with zeros and no peaks.
            m.left = m.right = m.gain_reduction_db = 0.0f;
            m.peaks.clear();
        }
        handle_.read_meters(snapshot_);
        for (const auto& [id, m] : snapshot_.tracks) {
            // Creates the entry the first time a track is seen. Nothing here removes entries from
            // the target.
            TrackLevels& t = target.tracks[id];
            t.left = m.left;
            t.right = m.right;
            t.third = m.gain_reduction_db;
            // Keeps the record's storage: no allocation once the sizes settle.
            t.peaks.assign(m.peaks.begin(), m.peaks.end());
        }
        target.master_left = snapshot_.main.left;
        target.master_right = snapshot_.main.right;
        target.master_peaks.assign(snapshot_.main.peaks.begin(), snapshot_.main.peaks.end());
    }
    bool any_plugin_editor_open() const override { return handle_.any_plugin_editor_open(); }
    bool has_plugin_editor(std::uint64_t track, std::uint64_t slot) override {
        return handle_.has_plugin_editor(track, slot);
    }
    bool is_plugin_editor_open(std::uint64_t track, std::uint64_t slot) override {
        return handle_.is_plugin_editor_open(track, slot);
    }
    std::expected<void, std::string> open_plugin_editor(std::uint64_t track, std::uint64_t slot) override {
        // Only the message text of a failure crosses the link; the handle's own error type stays
        // on this side. The waveform and sync calls below do the same.
        if (auto opened = handle_.open_plugin_editor(track, slot); !opened)
            return std::unexpected(opened.error().message());
        return {};
    }
    void close_plugin_editor(std::uint64_t track, std::uint64_t slot) override {
        handle_.close_plugin_editor(track, slot);
    }
    void close_all_plugin_editors() override { handle_.close_all_plugin_editors(); }
    void forget_hosted_plugins() override { handle_.forget_hosted_plugins(); }
    void remake_hosted_plugins(std::span<const engine::PluginPlace> places) override {
        std::vector<playback::EditorKey> keys;
        for (const engine::PluginPlace& p : places) keys.emplace_back(p.track, p.slot);
        handle_.remake_hosted_plugins(keys);
    }
    void set_editor_param(std::uint64_t track, std::uint64_t slot, std::string_view param, float value) override {
        handle_.set_editor_param(track, slot, param, value);
    }
    std::optional<std::string> plugin_value_text(std::uint64_t track, std::uint64_t slot, std::string_view param,
                                                 float value) override {
        return handle_.plugin_value_text(track, slot, param, value);
    }
    std::expected<void, std::string> play_waveform(std::shared_ptr<const audio_io::AudioBuffer> audio) override {
        if (auto handed = handle_.play_waveform(std::move(audio)); !handed)
            return std::unexpected(handed.error().message());
        return {};
    }
    std::expected<std::uint64_t, std::string> request_sync() override {
        auto id = handle_.request_sync();
        if (!id) return std::unexpected(id.error().message());
        return *id;
    }
    std::uint64_t last_sync_id() const override { return shared().last_sync_id.load(); }
    bool silent_clock() const override { return handle_.silent(); }
    // Gives a reason only when the handle is silent and has text for it. An empty result therefore
    // does not mean that sound is playing; silent_clock answers that.
    std::optional<std::string> silent_reason() const override {
        if (!handle_.silent() || handle_.silent_reason().empty()) return std::nullopt;
        return handle_.silent_reason();
    }
    std::optional<std::string> lost() const override { return handle_.failure(); }
    std::optional<playback::OutputTimeline> output_timeline() const override { return handle_.output_timeline(); }
    // The pointer is typed as void, so a holder can compare it with another but cannot read the
    // record. Because it shares ownership, the record's address cannot be reused for a new one
    // while the identity is held.
    std::shared_ptr<const void> record_identity() const override { return handle_.shared(); }

private:
    // Dereferences without a check, so the handle must have its shared record for as long as this
    // link is used.
    playback::PlaybackShared& shared() const { return *handle_.shared(); }

    // The handle's editor queries are not const; the link's readers are.
    mutable playback::PlaybackHandle handle_;
    // Kept between calls so that read_meters can silence tracks left over from the previous read
    // and reuse their storage.
    playback::MeterSnapshot snapshot_;
};

// Owns the open recorders under numeric ids. An InputStream is a plain description whose id is the
// key back into the map, so it may outlive its recorder. With an id that is not in the map, start
// fails, stop returns an empty result, close does nothing and the queries report nothing.
class DeviceRecorder final : public RecorderLink {
public:
    std::expected<InputStream, std::string> open_input_stream() override {
        auto opened = playback::Recorder::open_input_stream();
        if (!opened) return std::unexpected(opened.error().message());
        // Ids start at 1 and are not reused after a close, so an old InputStream cannot reach a
        // newer recorder. A failed open returns earlier and uses up no id.
        const std::uint64_t id = ++last_id_;
        // The description has to be filled in before the recorder is moved into the map, because
        // it reads from the opened recorder.
        InputStream input{id, static_cast<std::uint32_t>(opened->channels()), opened->tap(), opened->device_name(),
                          opened->sample_rate()};
        streams_.emplace(id, std::move(*opened));
        return input;
    }
    // Erasing the entry destroys the recorder it owns.
    void close_input_stream(const InputStream& input) override { streams_.erase(input.id); }
    // The folder argument is ignored, because each target carries the full path of its own take.
    // The stream must have been opened first.
    std::expected<void, std::string> start(const InputStream& input, const std::filesystem::path&,
                                           const std::vector<engine::RecordTarget>& targets) override {
        auto it = streams_.find(input.id);
        if (it == streams_.end()) return std::unexpected(std::string("no audio input device"));
        std::vector<playback::TakeRequest> requests;
        for (const auto& t : targets) requests.push_back({t.channels, t.track, t.path});
        if (auto started = it->second.start(std::move(requests)); !started)
            return std::unexpected(started.error().message());
        return {};
    }
    // Collects the finished takes but leaves the recorder in the map, so close_input_stream is
    // still needed to drop it.
    RecordingStop stop(const InputStream& input) override {
        auto it = streams_.find(input.id);
        if (it == streams_.end()) return {};
        auto result = it->second.stop();
        RecordingStop out;
        for (auto& take : result.takes) out.recordings.push_back({take.track_id, std::move(take.path)});
        out.warning = std::move(result.message);
        out.capture = result.capture;
        return out;
    }
    std::optional<std::string> lost(const InputStream& input) const override {
        const auto it = streams_.find(input.id);
        return it == streams_.end() ? std::nullopt : it->second.failure();
    }
    // Answers only while a recording runs. Once it has stopped, the message from stop carries any
    // warning instead.
    std::optional<std::string> write_error(const InputStream& input) const override {
        const auto it = streams_.find(input.id);
        return it == streams_.end() || !it->second.is_recording() ? std::nullopt : it->second.write_error();
    }
    // False for an unknown stream or one that is not recording, so true always refers to a running
    // recording.
    bool no_take_written(const InputStream& input) const override {
        const auto it = streams_.find(input.id);
        return it != streams_.end() && it->second.is_recording() && it->second.no_take_written();
    }
    std::optional<playback::StreamClockReading> input_clock(const InputStream& input) const override {
        const auto it = streams_.find(input.id);
        return it == streams_.end() ? std::nullopt : it->second.clock()->reading();
    }
    void wait_for_input(const InputStream& input, std::int64_t frame) override {
        const auto it = streams_.find(input.id);
        // Far more than a buffer of any device; a device that stalls is not waited for longer.
        if (it != streams_.end()) it->second.wait_for_input(frame, std::chrono::milliseconds(1000));
    }

private:
    std::map<std::uint64_t, playback::Recorder> streams_;
    std::uint64_t last_id_ = 0;
};

}  // namespace

// Fallback for links that cannot collect selected places: it collects everything and drops what
// was not asked for. The places must be sorted in LivePlace order, because the binary search could
// otherwise miss a wanted one. An empty span gives an empty list, not an empty optional.
std::optional<std::vector<PluginStateBytes>> PlaybackLink::collect_plugin_states(std::span<const mix::LivePlace> only) {
    auto states = collect_plugin_states();
    if (!states) return std::nullopt;
    std::erase_if(*states, [&](const PluginStateBytes& s) {
        // States mark the instrument with an empty slot, while places use its index, so the slot
        // is turned back before the lookup. A state of track 7 with no slot is searched as track 7
        // at instrument_index.
        return !std::ranges::binary_search(only, mix::LivePlace{s.track, s.slot.value_or(mix::instrument_index)});
    });
    return states;
}

// The link takes over the handle, and the caller reaches it through the link from then on.
std::unique_ptr<PlaybackLink> link_playback_handle(playback::PlaybackHandle handle) {
    return std::make_unique<HandleLink>(std::move(handle));
}

std::unique_ptr<RecorderLink> device_recorder() { return std::make_unique<DeviceRecorder>(); }

}  // namespace wavelark::desktop_ui
