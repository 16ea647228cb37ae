#pragma once
// The clip group file (".wlgrp"): clips in their lanes, the audio files they
// play and the per-clip settings, carried from one session into another.
//
// Unlike a session document the file is never turned into a value tree. It
// is written straight from the records, keys in declaration order and 32-bit
// floats at their own width (a gain of 0.1 is written 0.1), and read back in
// one pass over its bytes. Reading in one pass reports what a value tree
// would hide: a key given twice, an array with more elements than its record
// has fields, and the line and column where reading stopped, as in
// "duplicate field `name` at line 12 column 13".
//
// The records are read by the rules of session documents otherwise (both
// record forms, unknown keys skipped, the same defaults and messages), and a
// null where a float belongs reads as not-a-number, so a file written from
// records holding such values reads back. What the values mean (the format
// tag, the version, the audio paths) is checked by the import, not here.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wavelark/base/json.hpp"
#include "wavelark/model/clip.hpp"
#include "wavelark/model/describe.hpp"
#include "wavelark/model/mixer.hpp"
#include "wavelark/model/sequence.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::model {

// The format tag and version that the export writes.
inline constexpr std::string_view clip_group_format = "wavelark.clipgroup";
inline constexpr std::uint32_t clip_group_version = 1;

struct GroupFile {
    std::string format;
    std::uint32_t version = 0;
    // The rate of the session the group came from; clip positions are in
    // samples at this rate.
    std::uint32_t sample_rate = 0;
    std::int64_t length = 0;
    std::vector<std::vector<Clip>> lanes;
    // Source id to the audio file's path, relative to the group file's folder.
    std::map<std::uint64_t, std::string> audio;
    // Settings by clip id; a clip without an entry has the default settings.
    std::map<std::uint64_t, ClipSettings> qel_clip_settings;

    friend bool operator==(const GroupFile&, const GroupFile&) = default;
};

// The whole file: indented two spaces a level, no final line feed.
std::string write_group_file(const GroupFile& group);
// The record, or the message with its place.
std::expected<GroupFile, std::string> read_group_file(std::string_view text);

// Writers of the parts, each appending one value at the writer's place.
void write_clip_lanes(base::JsonWriter& w, const std::vector<std::vector<Clip>>& lanes);
void write_json(base::JsonWriter& w, const Clip& clip);
void write_json(base::JsonWriter& w, const Fade& fade);
void write_json(base::JsonWriter& w, FadeShape shape);
void write_json(base::JsonWriter& w, const ClipContent& content);
void write_json(base::JsonWriter& w, const Insert& insert);
void write_json(base::JsonWriter& w, const Sequence& sequence);
void write_json(base::JsonWriter& w, const ClipSettings& settings);

// Readers of a text holding one value of the part (blanks around it, nothing
// else), by the rules of the file; the error is the message with its place.
std::expected<std::vector<std::vector<Clip>>, std::string> read_clip_lanes(std::string_view text);
std::expected<std::vector<Clip>, std::string> read_clip_list(std::string_view text);
std::expected<Clip, std::string> read_clip(std::string_view text);
std::expected<Fade, std::string> read_fade(std::string_view text);
std::expected<ClipContent, std::string> read_clip_content(std::string_view text);
std::expected<Insert, std::string> read_insert(std::string_view text);
std::expected<std::vector<Insert>, std::string> read_insert_list(std::string_view text);
std::expected<Sequence, std::string> read_sequence(std::string_view text);
std::expected<ClipSettings, std::string> read_clip_settings(std::string_view text);

// Equality for the check for unsaved changes: same length, equal elements in
// the same order; floats compare as numbers, so a NaN equals nothing.
bool eq_slices(std::span<const Clip> a, std::span<const Clip> b);
bool key_signatures_equal(std::span<const KeySignature> a, std::span<const KeySignature> b);

// The texts of the clip group commands' file errors: "{path}: {io error}"
// and "{file name}: {audio error}".
std::string group_file_io_error_text(std::string_view path, std::string_view io_error);
std::string group_file_error_text(std::string_view name, std::string_view audio_error);
// The clip export's error when one clip's file cannot be written:
// "{path}: {io error}".
std::string export_clips_io_error_text(std::string_view path, std::string_view io_error);

}  // namespace wavelark::model

namespace wavelark::model::fields {

template <class V>
void describe(V& v, Tag<ClipSettings>) {
    using S = ClipSettings;
    v.record("ClipSettings");
    v.field("effects", &S::effects, std::vector<std::pair<std::string, double>>{});
    v.field("bypass", &S::bypass, false);
    v.field("bpm", &S::bpm, std::optional<double>{});
    v.field("pitch", &S::pitch, std::optional<double>{});
}

template <class V>
void describe(V& v, Tag<GroupFile>) {
    using G = GroupFile;
    v.record("GroupFile");
    v.field("format", &G::format);
    v.field("version", &G::version);
    v.field("sample_rate", &G::sample_rate);
    v.field("length", &G::length);
    v.field("lanes", &G::lanes);
    v.field("audio", &G::audio);
    v.field("qel_clip_settings", &G::qel_clip_settings, std::map<std::uint64_t, ClipSettings>{},
            Omit::when_empty);
}

}  // namespace wavelark::model::fields
