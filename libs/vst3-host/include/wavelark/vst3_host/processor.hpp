#pragma once
// A hosted VST3 plug-in behind the processor interface. The processor owns
// its Vst3Instance and keeps what the mixer expects of every processor: the
// parameter values by ParamInfo id, the pending changes (one per shown
// parameter) and notes (1024, fixed storage, sorted by offset), the bus
// buffers, latency, tail and the "WLV3" state.
//
// Nothing on the audio path allocates: buffers are built at prepare and the
// lists stay within what was reserved at construction.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "wavelark/dsp/plugin.hpp"
#include "wavelark/plugin_host/processor.hpp"
#include "wavelark/vst3_host/ffi.hpp"

namespace wavelark::vst3_host {

// How a shown parameter's normalised value becomes its own value.
struct Vst3ValueMapping {
    enum class Kind : std::uint8_t { Stepped, Controller, Linear };
    Kind kind = Kind::Linear;
    double steps = 0.0;
    // Stepped: the value of step 0 (the plug-in's own first value where its
    // steps are whole numbers one apart, else 0: the step's index).
    double first = 0.0;
};

class Vst3Processor final : public plugin_host::HostedProcessor {
public:
    static constexpr std::size_t note_capacity = 1024;
    static constexpr std::uint32_t flush_block_frames = 32;

    Vst3Processor(std::unique_ptr<Vst3Instance> instance, const dsp::PluginInfo& info);
    // Created by id through the registry, prepared at 48000 Hz, 1024 frames, 2 channels.
    static Vst3Result<std::unique_ptr<Vst3Processor>> create(std::string_view id);

    void prepare(float sample_rate, std::uint32_t max_block, std::uint32_t channels) override;
    void reset() override;
    bool set_param(std::string_view param_id, float value) override;
    void process(std::span<std::vector<float>> buffers, std::size_t frames) override;
    std::uint32_t tail() const override { return tail_; }
    void note_on(std::uint64_t offset, std::uint8_t key, std::uint8_t velocity) override;
    void note_off(std::uint64_t offset, std::uint8_t key) override;
    void all_notes_off() override;
    std::optional<std::vector<std::uint8_t>> save_state() const override;
    bool load_state(std::span<const std::uint8_t> bytes) override;
    base::Result<void> open_editor() override;
    void close_editor() override {}
    std::unique_ptr<dsp::PluginEditorLink> editor_link() override;
    std::shared_ptr<dsp::PluginValueTexts> value_texts() override;
    void set_transport(const dsp::BlockTransport& transport) override { instance_->transport = transport; }
    void service() override;
    void service_stopped() override;

    // For tests.
    std::span<const std::pair<vst3::ParamID, double>> pending_changes() const { return changes_; }
    std::span<const PendingNote> pending_notes() const { return {notes_.data(), note_count_}; }
    Vst3Instance& instance() { return *instance_; }

private:
    double to_normalized(std::size_t index, double value) const;
    void insert_note(const PendingNote& note, bool at_front_of_later);
    void queue_change(vst3::ParamID id, double value);
    void rebuild_changes();
    // Sends the pending changes with a short block of silence, its sound
    // dropped, then reads the latency.
    void flush_changes();
    // Sends them in a call without frames and keeps them for the next block.
    void tell_changes();
    // A latency the plug-in announced (restartComponent with kLatencyChanged) is read.
    void follow_latency();
    // The latency is read, announced or not.
    void read_latency();

    std::vector<Vst3ValueMapping> mappings_;
    std::vector<std::pair<vst3::ParamID, double>> changes_;
    std::size_t change_capacity_ = 0;
    bool changes_told_ = false;
    std::array<PendingNote, note_capacity> notes_{};
    std::size_t note_count_ = 0;
    Vst3AudioBuffers inputs_;
    Vst3AudioBuffers outputs_;
    std::array<std::uint8_t, 128> held_{};
    std::unique_ptr<Vst3Instance> instance_;
    std::uint32_t tail_ = 0;
    std::int64_t sample_position_ = 0;
    bool main_input_ = false;
    bool main_output_ = false;
    bool event_input_ = false;
};

// The interface thread's handle on a VST3 plug-in's controller.
class Vst3EditorLink final : public dsp::PluginEditorLink {
public:
    Vst3EditorLink(std::vector<vst3::ParamID> ids, std::vector<Vst3ValueMapping> mappings,
                   std::shared_ptr<Vst3EditorState> editor, Ref<Vst3HostContext> host, const dsp::PluginInfo& info)
        : ids_(std::move(ids)), mappings_(std::move(mappings)), editor_(std::move(editor)), host_(std::move(host)), info_(&info) {}
    base::Result<void> open() override;
    void close() override {}
    bool is_open() const override;
    std::vector<std::pair<std::string, float>> take_param_edits() override;
    std::vector<dsp::ParamChange> take_param_changes() override;
    void set_param(std::string_view param_id, float value) override;

private:
    std::vector<vst3::ParamID> ids_;
    std::vector<Vst3ValueMapping> mappings_;
    std::shared_ptr<Vst3EditorState> editor_;
    Ref<Vst3HostContext> host_;
    const dsp::PluginInfo* info_;
};

// The controller's getParamStringByValue, asked on the interface thread
// under the editor state's lock.
class Vst3ValueTexts final : public dsp::PluginValueTexts {
public:
    // `units`: each parameter's units text, added after a text without them.
    Vst3ValueTexts(std::vector<vst3::ParamID> ids, std::vector<Vst3ValueMapping> mappings, std::vector<std::string> units,
                   std::shared_ptr<Vst3EditorState> editor, const dsp::PluginInfo& info)
        : ids_(std::move(ids)), mappings_(std::move(mappings)), units_(std::move(units)), editor_(std::move(editor)),
          info_(&info) {}
    std::optional<std::string> text(std::string_view param_id, float value) override;

private:
    std::vector<vst3::ParamID> ids_;
    std::vector<Vst3ValueMapping> mappings_;
    std::vector<std::string> units_;
    std::shared_ptr<Vst3EditorState> editor_;
    const dsp::PluginInfo* info_;
};

// The descriptor side of parameters.
struct Vst3ParamRecord {
    vst3::ParamID id = 0;
    std::string title;
    std::string units;
    double default_normalized = 0.0;
    std::int32_t step_count = 0;
    std::int32_t flags = 0;
};
bool vst3_param_shown(const Vst3ParamRecord& record);
Vst3ValueMapping vst3_value_mapping(vst3::IEditController* controller, const dsp::ParamInfo& info, vst3::ParamID id);
// The mapping of each parameter, in order.
std::vector<Vst3ValueMapping> vst3_value_mappings(vst3::IEditController* controller, std::span<const dsp::ParamInfo> params,
                                                  std::span<const vst3::ParamID> ids);
// A normalised value in the parameter's units by its mapping (may be non-finite).
double vst3_to_plain(vst3::IEditController* controller, const dsp::ParamInfo& info, vst3::ParamID id,
                     const Vst3ValueMapping& mapping, double normalized);
std::vector<float> vst3_initial_values(vst3::IEditController* controller, std::span<const dsp::ParamInfo> params,
                                       std::span<const vst3::ParamID> ids, std::span<const Vst3ValueMapping> mappings);

}  // namespace wavelark::vst3_host
