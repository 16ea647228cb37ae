// Writing and reading clip group files and the records inside them.

#include "wavelark/model/clip_group.hpp"

#include <algorithm>

#include "text_reader.hpp"
#include "text_writer.hpp"

namespace wavelark::model {

namespace text {
// Explicit instantiations: they emit these three readers in this translation unit, so other code
// can link to them from a declaration alone.
template bool read<Clip>(Reader&, Clip&);
template bool read<Insert>(Reader&, Insert&);
template bool read<Sequence>(Reader&, Sequence&);
}  // namespace text

// Builds the whole file as indented JSON in memory and returns it; writing it to disk is left to
// the caller.
std::string write_group_file(const GroupFile& group) {
    base::JsonWriter w(base::JsonStyle::Pretty);
    text::write(w, group);
    return w.take();
}

// Malformed input comes back as an error string in the expected, so callers must check it before
// using the group.
std::expected<GroupFile, std::string> read_group_file(std::string_view bytes) {
    return text::read_text<GroupFile>(bytes);
}

// These writers append to a JsonWriter owned by the caller, so a record can sit inside a larger
// document. The outer vector holds lanes and the inner ones their clips.
void write_clip_lanes(base::JsonWriter& w, const std::vector<std::vector<Clip>>& lanes) { text::write(w, lanes); }
void write_json(base::JsonWriter& w, const Clip& clip) { text::write(w, clip); }
void write_json(base::JsonWriter& w, const Fade& fade) { text::write(w, fade); }
void write_json(base::JsonWriter& w, FadeShape shape) { text::write(w, shape); }
void write_json(base::JsonWriter& w, const ClipContent& content) { text::write(w, content); }
void write_json(base::JsonWriter& w, const Insert& insert) { text::write(w, insert); }
void write_json(base::JsonWriter& w, const Sequence& sequence) { text::write(w, sequence); }
void write_json(base::JsonWriter& w, const ClipSettings& settings) { text::write(w, settings); }

// The readers take a complete piece of text instead of sharing a reader, so each record has to be
// cut out of its document first.
std::expected<std::vector<std::vector<Clip>>, std::string> read_clip_lanes(std::string_view t) {
    return text::read_text<std::vector<std::vector<Clip>>>(t);
}
std::expected<std::vector<Clip>, std::string> read_clip_list(std::string_view t) {
    return text::read_text<std::vector<Clip>>(t);
}
std::expected<Clip, std::string> read_clip(std::string_view t) { return text::read_text<Clip>(t); }
std::expected<Fade, std::string> read_fade(std::string_view t) { return text::read_text<Fade>(t); }
std::expected<ClipContent, std::string> read_clip_content(std::string_view t) {
    return text::read_text<ClipContent>(t);
}
std::expected<Insert, std::string> read_insert(std::string_view t) { return text::read_text<Insert>(t); }
std::expected<std::vector<Insert>, std::string> read_insert_list(std::string_view t) {
    return text::read_text<std::vector<Insert>>(t);
}
std::expected<Sequence, std::string> read_sequence(std::string_view t) { return text::read_text<Sequence>(t); }
std::expected<ClipSettings, std::string> read_clip_settings(std::string_view t) {
    return text::read_text<ClipSettings>(t);
}

// Compares clip by clip in order, so the same clips in another sequence are unequal, as are spans
// of different length; two empty spans are equal.
bool eq_slices(std::span<const Clip> a, std::span<const Clip> b) { return std::ranges::equal(a, b); }

bool key_signatures_equal(std::span<const KeySignature> a, std::span<const KeySignature> b) {
    return std::ranges::equal(a, b);
}

// Joins both parts as "path: error". The views are copied into strings first because a string and
// a string_view cannot be joined with + before C++26.
std::string group_file_io_error_text(std::string_view path, std::string_view io_error) {
    return std::string(path) + ": " + std::string(io_error);
}

std::string group_file_error_text(std::string_view name, std::string_view audio_error) {
    return std::string(name) + ": " + std::string(audio_error);
}

// Produces the same form as group_file_io_error_text, so a change of wording there does not carry
// over to this one.
std::string export_clips_io_error_text(std::string_view path, std::string_view io_error) {
    return std::string(path) + ": " + std::string(io_error);
}

}  // namespace wavelark::model
