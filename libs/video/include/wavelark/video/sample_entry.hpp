/*
 * Describes a sample entry as plain data and declares the functions that fill it. A SampleEntry
 * joins one Codec, a variant holding exactly one alternative, with optional picture, sound and bit
 * rate details. The read_ functions for configuration records take the bytes of one record and
 * return a struct that owns copies, so the result outlives the input view. Sound takes one more
 * step for uncompressed formats, where pcm_format_for derives the sample layout from the entry
 * type and AudioInfo.
 */
#pragma once
// A track's sample descriptions: which codec, its configuration record, and
// the picture or sound properties of the entry. Unknown layouts are kept as
// copies of their bytes rather than refused.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <wavelark/video/box.hpp>

namespace wavelark::video {

using Bytes = std::vector<std::uint8_t>;

// Picture codec configurations.
struct AvcConfig {
    std::uint8_t profile_indication = 0;
    std::uint8_t profile_compatibility = 0;
    std::uint8_t level_indication = 0;
    // Width in bytes of the length before each NAL unit in the samples, as
    // split_length_prefixed_nal_units expects it. The record stores it minus one in two bits, so
    // the reader yields 1 to 4.
    std::uint8_t nal_length_size = 4;
    std::vector<Bytes> sequence_parameter_sets;
    std::vector<Bytes> picture_parameter_sets;
    // Whatever follows the picture parameter sets, kept uninterpreted so that write_avc_config can
    // put it back at the end.
    Bytes trailing_bytes;
    friend bool operator==(const AvcConfig&, const AvcConfig&) = default;
};

// One group of NAL units sharing a type, in the order the record lists them.
struct HevcNalArray {
    bool array_completeness = false;
    std::uint8_t nal_unit_type = 0;
    std::vector<Bytes> nal_units;
    friend bool operator==(const HevcNalArray&, const HevcNalArray&) = default;
};

struct HevcConfig {
    std::uint8_t general_profile_space = 0;
    bool general_tier_flag = false;
    std::uint8_t general_profile_idc = 0;
    std::uint32_t general_profile_compatibility_flags = 0;
    // 48 bits from the record, held in the low end of the 64.
    std::uint64_t general_constraint_indicator_flags = 0;
    std::uint8_t general_level_idc = 0;
    std::uint16_t min_spatial_segmentation_idc = 0;
    std::uint8_t parallelism_type = 0;
    std::uint8_t chroma_format_idc = 0;
    // The depth itself, not the stored offset: the reader adds 8 to a three-bit value, so it
    // yields 8 to 15.
    std::uint8_t bit_depth_luma = 8;
    std::uint8_t bit_depth_chroma = 8;
    std::uint16_t avg_frame_rate = 0;
    std::uint8_t constant_frame_rate = 0;
    std::uint8_t num_temporal_layers = 0;
    bool temporal_id_nested = false;
    std::uint8_t nal_length_size = 4;
    std::vector<HevcNalArray> arrays;
    friend bool operator==(const HevcConfig&, const HevcConfig&) = default;
};

struct Av1Config {
    std::uint8_t seq_profile = 0;
    std::uint8_t seq_level_idx_0 = 0;
    bool seq_tier_0 = false;
    bool high_bitdepth = false;
    bool twelve_bit = false;
    bool monochrome = false;
    bool chroma_subsampling_x = false;
    bool chroma_subsampling_y = false;
    std::uint8_t chroma_sample_position = 0;
    bool initial_presentation_delay_present = false;
    // Meaningful only when the flag above is true; the reader fills it from the low four bits
    // either way.
    std::uint8_t initial_presentation_delay_minus_one = 0;
    Bytes config_obus;
    friend bool operator==(const Av1Config&, const Av1Config&) = default;
};

// A version 0 record has a shorter layout, which leaves the three colour codes at 0 and the
// initialization data empty.
struct VpConfig {
    std::uint8_t profile = 0;
    std::uint8_t level = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t chroma_subsampling = 0;
    bool video_full_range_flag = false;
    std::uint8_t colour_primaries = 0;
    std::uint8_t transfer_characteristics = 0;
    std::uint8_t matrix_coefficients = 0;
    Bytes codec_initialization_data;
    friend bool operator==(const VpConfig&, const VpConfig&) = default;
};

// Sound codec configurations.
struct AacConfig {
    // Raw bytes of the first DecoderSpecificInfo, kept even when read_audio_specific_config cannot
    // make sense of them. In that case sample_rate, audio_object_type and channel_configuration
    // stay 0, so 0 there means unknown.
    Bytes decoder_specific_info;
    std::uint32_t max_bitrate = 0;
    std::uint32_t avg_bitrate = 0;
    std::uint32_t buffer_size_db = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t audio_object_type = 0;
    std::uint8_t channel_configuration = 0;
    friend bool operator==(const AacConfig&, const AacConfig&) = default;
};

struct OpusConfig {
    std::uint8_t output_channel_count = 0;
    std::uint16_t pre_skip = 0;
    std::uint32_t input_sample_rate = 0;
    // The 16 bits as read. Opus defines the gain as a signed 8.8 fixed-point number of decibels,
    // so convert to a signed type before using it as one.
    std::uint16_t output_gain = 0;
    std::uint8_t channel_mapping_family = 0;
    Bytes channel_mapping;
    friend bool operator==(const OpusConfig&, const OpusConfig&) = default;
};

struct FlacConfig {
    // Starts at the first block's own four-byte header; the version and flags before it are not
    // included.
    Bytes metadata_blocks;
    // This and the three fields below are filled only when the first metadata block is a
    // STREAMINFO long enough to hold them; otherwise they stay 0.
    std::uint32_t sample_rate = 0;
    std::uint8_t channels = 0;
    std::uint8_t bits_per_sample = 0;
    std::uint64_t total_samples = 0;
    friend bool operator==(const FlacConfig&, const FlacConfig&) = default;
};

// Sample layout of uncompressed sound, worked out by pcm_format_for. A bits_per_sample of 0 means
// the layout could not be determined.
struct PcmFormat {
    double sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    bool float_ = false;  // "float" in the file's terms
    bool big_endian = false;
    bool signed_ = true;
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

struct TimecodeEntry {
    std::uint32_t flags = 0;
    std::uint32_t timescale = 0;
    std::uint32_t frame_duration = 0;
    std::uint8_t number_of_frames = 0;
    std::optional<std::string> name;
    std::optional<std::uint32_t> first_frame_number;  // filled by the demuxer
    friend bool operator==(const TimecodeEntry&, const TimecodeEntry&) = default;
};

// Exactly one codec at a time. Alternatives with an entry_type keep the four-character code
// because the alternative alone does not tell which code the entry carried.
struct Codec {
    struct Avc { AvcConfig config; };
    struct Hevc { HevcConfig config; };
    struct Av1 { Av1Config config; };
    struct Vp9 { VpConfig config; };
    struct ProRes { FourCc entry_type; };
    struct Mjpeg { FourCc entry_type; };
    struct DnxHd { FourCc entry_type; };
    struct Aac { AacConfig config; };
    struct Mp3 {};
    struct Pcm { PcmFormat format; };
    struct Alac { Bytes config; };
    struct Opus { OpusConfig config; };
    struct Flac { FlacConfig config; };
    struct Ac3 { Bytes config; };
    struct Eac3 { Bytes config; };
    struct Timecode { TimecodeEntry entry; };
    struct Unknown { FourCc entry_type; Bytes payload; };

    using Value = std::variant<Avc, Hevc, Av1, Vp9, ProRes, Mjpeg, DnxHd, Aac, Mp3, Pcm, Alac, Opus, Flac,
                               Ac3, Eac3, Timecode, Unknown>;
    // Without this initializer a default Codec would hold the variant's first alternative, Avc,
    // and pass for a picture codec.
    Value value = Unknown{};

    // The codec's short name as the movie front reports it ("h264", "pcm", ...).
    std::string_view key() const;
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    // Null when another alternative is held. The pointer refers into value, so it must not be used
    // after value is assigned another alternative or the Codec is destroyed.
    template <class T> const T* get() const { return std::get_if<T>(&value); }
    template <class T> T* get() { return std::get_if<T>(&value); }
};

struct NclxColour {
    std::uint16_t colour_primaries = 0;
    std::uint16_t transfer_characteristics = 0;
    std::uint16_t matrix_coefficients = 0;
    bool full_range = false;
};
// Kind decides which member counts: values for Nclx and Nclc, data for Other.
struct ColourInfo {
    enum class Kind { Nclx, Nclc, Other };
    Kind kind = Kind::Other;
    FourCc colour_type;
    NclxColour values;  // Nclx and Nclc (Nclc has no range flag)
    Bytes data;         // Other: the bytes after the type
};

struct PixelAspect { std::uint32_t h_spacing = 0, v_spacing = 0; };
struct CleanAperture { std::array<std::uint32_t, 8> values{}; };
struct MasteringDisplay {
    // Three x, y pairs, one for each primary.
    std::array<std::uint16_t, 6> display_primaries{};
    std::array<std::uint16_t, 2> white_point{};
    std::uint32_t max_luminance = 0;
    std::uint32_t min_luminance = 0;
};
struct ContentLightLevel { std::uint16_t max_content_light_level = 0, max_pic_average_light_level = 0; };
struct FieldInfo { std::uint8_t field_count = 0, field_ordering = 0; };

// The optional members tell a property that is absent from one that is present with zeros, so test
// them before use.
struct VisualInfo {
    FourCc vendor;
    std::uint32_t temporal_quality = 0;
    std::uint32_t spatial_quality = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t horizontal_resolution = 0;
    std::uint32_t vertical_resolution = 0;
    std::uint16_t frame_count = 0;
    std::string compressor_name;
    std::uint16_t depth = 0;
    std::optional<ColourInfo> colour;
    std::optional<std::uint32_t> gamma;
    std::optional<PixelAspect> pixel_aspect;
    std::optional<CleanAperture> clean_aperture;
    std::optional<MasteringDisplay> mastering_display;
    std::optional<ContentLightLevel> content_light_level;
    std::optional<FieldInfo> field_info;
};

struct AudioInfo {
    std::uint16_t version = 0;
    std::uint32_t channel_count = 0;
    std::uint16_t sample_size = 0;
    std::uint16_t compression_id = 0;
    double sample_rate = 0;
    std::uint32_t samples_per_packet = 0;
    std::uint32_t bytes_per_packet = 0;
    std::uint32_t bytes_per_frame = 0;
    std::uint32_t bytes_per_sample = 0;
    // For lpcm entries this takes precedence over sample_size; 0 makes pcm_format_for fall back to
    // sample_size.
    std::uint32_t const_bits_per_channel = 0;
    // For lpcm, bit 0 marks floating point, bit 1 big-endian and bit 2 signed integers.
    std::uint32_t format_specific_flags = 0;
    std::uint32_t const_bytes_per_audio_packet = 0;
    std::uint32_t const_lpcm_frames_per_audio_packet = 0;
    // Empty means nothing was said about byte order, which pcm_format_for treats as big-endian for
    // the in24, in32, fl32 and fl64 types.
    std::optional<bool> little_endian;
};

struct BitRate { std::uint32_t buffer_size_db = 0, max_bitrate = 0, avg_bitrate = 0; };

struct SampleEntry {
    FourCc entry_type;
    std::uint16_t data_reference_index = 0;
    Codec codec;
    std::optional<VisualInfo> visual;
    std::optional<AudioInfo> audio;
    std::optional<BitRate> bitrate;
};

std::expected<SampleEntry, DemuxError> parse_sample_entry(FourCc entry_type, ByteView payload, FourCc handler_type,
                                                          bool is_quicktime);
bool is_sound_entry_type(FourCc type);

std::expected<AvcConfig, DemuxError> read_avc_config(ByteView payload);
// Cannot fail: counts and lengths too large for their fields are cut to the largest value that
// fits.
Bytes write_avc_config(const AvcConfig& config);
std::expected<HevcConfig, DemuxError> read_hevc_config(ByteView payload);
std::expected<Av1Config, DemuxError> read_av1_config(ByteView payload);
std::expected<VpConfig, DemuxError> read_vp_config(ByteView payload);

struct DescriptorHeader { std::uint8_t tag = 0; std::uint32_t size = 0; };
// Leaves r at the first byte of the descriptor's body. The size is as declared, so the caller must
// limit it to the bytes left.
std::expected<DescriptorHeader, DemuxError> read_descriptor_header(BoxReader& r);
// Codec::Aac or Codec::Mp3.
std::expected<Codec, DemuxError> read_esds(ByteView payload);
struct AudioSpecificConfig { std::uint8_t audio_object_type = 0; std::uint32_t sample_rate = 0; std::uint8_t channel_configuration = 0; };
// Empty when the bits run out or the rate index is a reserved one; read_esds treats that as
// missing detail, not as an error.
std::optional<AudioSpecificConfig> read_audio_specific_config(ByteView bytes);
std::expected<OpusConfig, DemuxError> read_opus_config(ByteView payload);
std::expected<FlacConfig, DemuxError> read_flac_config(ByteView payload);
// Has no error result: an entry type it does not handle gets the rate and channel count with
// bits_per_sample 0.
PcmFormat pcm_format_for(FourCc entry_type, const AudioInfo& audio);

}  // namespace wavelark::video
