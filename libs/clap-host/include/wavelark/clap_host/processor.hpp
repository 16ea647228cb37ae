#pragma once
// A hosted CLAP plug-in behind the processor interface. The processor owns
// its ClapInstance and keeps what the mixer expects of every processor: the
// parameter values by ParamInfo id, a sample-accurate queue of parameter and
// note events (1024, fixed storage, kept sorted by offset), the port buffers,
// the latency and the state.
//
// Only the editor state is shared with the interface thread (through the
// ClapEditorLinks it hands out); nothing on the audio path allocates or waits.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/clap_host/ffi.hpp"
#include "wavelark/dsp/plugin.hpp"
#include "wavelark/plugin_host/processor.hpp"

namespace wavelark::clap_host {

enum class NoteDialect : std::uint8_t { None, Clap, Midi };

class ClapProcessor final : public plugin_host::HostedProcessor {
public:
    static constexpr std::size_t queue_capacity = 1024;
    static constexpr std::uint32_t idle_block_frames = 32;

    ClapProcessor(std::unique_ptr<ClapInstance> instance, const dsp::PluginInfo& info);
    // Created by id through the registry, prepared at 48000 Hz, 1024 frames, 2 channels.
    static ClapResult<std::unique_ptr<ClapProcessor>> create(std::string_view id);

    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override;
    void reset() override;
    bool set_param(std::string_view param_id, float value) override;
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override;
    void note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) override;
    void note_off(std::uint64_t offset, std::uint8_t key) override;
    void all_notes_off() override;
    std::optional<std::vector<std::uint8_t>> save_state() const override;
    bool load_state(std::span<const std::uint8_t> bytes) override;
    base::Result<void> open_editor() override;
    void close_editor() override;
    std::unique_ptr<dsp::PluginEditorLink> editor_link() override;
    std::shared_ptr<dsp::PluginValueTexts> value_texts() override;
    std::shared_ptr<dsp::PluginStateWatch> state_watch() override;
    void service() override;
    bool wants_restart() const override;
    void restart() override;

    // For tests: the queue, the dialect and the instance.
    std::span<const PendingEvent> queued() const { return {queue_.data(), queue_len_}; }
    NoteDialect note_dialect() const { return dialect_; }
    ClapInstance& instance() { return *instance_; }

private:
    // Inserts after every event whose offset is not above `e`'s (or, with
    // `before_later`, after those at offset 0 only). False when full.
    bool insert(const PendingEvent& e);
    void queue_note(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity, bool on);
    void refresh_values();
    void flush_marked_params();
    // Sends the queued parameter values through the plug-in's flush, also
    // with none queued when the plug-in asked for a flush; without a flush,
    // in a short block of silence. True when that block ran.
    bool flush_queued_params(bool asked = false);
    // Activates for the last prepare's rate and size and reads the latency.
    void activate_and_read_latency();
    // A short block of silence whose sound is dropped (while the transport is
    // stopped), carrying the first `due` queued events.
    void idle_block(std::size_t due);
    // Notes the values the plug-in reported in its last call: the host's
    // value coming back for them is no news to it.
    void note_reported();

    std::optional<std::uint32_t> input_port_;
    std::optional<std::uint32_t> output_port_;
    std::unique_ptr<ClapInstance> instance_;
    // Per parameter, the last value the plug-in itself reported (NaN: none
    // since the host last set another): sending it back would only drag an
    // editor's control back to where it was a moment ago.
    std::vector<float> reported_;
    // Parameters whose last value found the queue full: queued when there is room.
    std::vector<std::uint8_t> unsent_;
    std::size_t unsent_count_ = 0;
    std::vector<PendingEvent> queue_;
    std::size_t queue_len_ = 0;
    ClapAudioBuffers inputs_;
    ClapAudioBuffers outputs_;
    std::array<std::uint8_t, 128> held_{};
    double rate_ = 48000.0;
    std::int64_t steady_time_ = 0;
    NoteDialect dialect_ = NoteDialect::None;
};

// The interface thread's handle on a CLAP plug-in's editor.
class ClapEditorLink final : public dsp::PluginEditorLink {
public:
    ClapEditorLink(std::vector<clap_id> param_ids, std::shared_ptr<ClapEditorState> state, const dsp::PluginInfo& info)
        : param_ids_(std::move(param_ids)), state_(std::move(state)), info_(&info) {}
    base::Result<void> open() override;
    void close() override { state_->close(); }
    bool is_open() const override { return state_->is_open(); }
    std::vector<std::pair<std::string, float>> take_param_edits() override;
    std::vector<dsp::ParamChange> take_param_changes() override;
    void set_param(std::string_view, float) override {}

private:
    std::vector<clap_id> param_ids_;
    std::shared_ptr<ClapEditorState> state_;
    const dsp::PluginInfo* info_;
};

// The plug-in's value_to_text, asked on the interface thread (its main
// thread) under the editor state's mutex.
class ClapValueTexts final : public dsp::PluginValueTexts {
public:
    ClapValueTexts(std::shared_ptr<ClapEditorState> state, const dsp::PluginInfo& info) : state_(std::move(state)), info_(&info) {}
    std::optional<std::string> text(std::string_view param_id, float value) override;

private:
    std::shared_ptr<ClapEditorState> state_;
    const dsp::PluginInfo* info_;
};

// The plug-in's "clap.state" mark_dirty, as the interface thread takes it.
class ClapStateWatch final : public dsp::PluginStateWatch {
public:
    // Starts from nothing said: what came before is not counted.
    explicit ClapStateWatch(std::shared_ptr<ClapHostShared> shared) : shared_(std::move(shared)) {
        ClapHostShared::take(shared_->state_changed);
    }
    bool take_changed() override { return ClapHostShared::take(shared_->state_changed); }

private:
    std::shared_ptr<ClapHostShared> shared_;
};

}  // namespace wavelark::clap_host
