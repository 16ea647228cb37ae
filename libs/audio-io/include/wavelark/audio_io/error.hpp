#pragma once
// AudioError: the one error of audio file operations (owned by the buffers,
// readers and writers of this library; decode.hpp and the general decoder
// return it too).
//
// Each error has a kind and a short message without a final full stop; the
// display text is the kind's prefix followed by the message, for example
// "malformed audio: WAV has no data chunk".

#include <string>
#include <string_view>

#include <wavelark/base/result.hpp>

namespace wavelark::audio_io {

enum class AudioErrorKind {
    Unsupported,  // a valid file or setting this system cannot read or write
    Malformed,    // damaged, truncated or self-contradictory structure
    TooLarge,     // beyond a size limit of the system
    Encode,       // a buffer or setting an encoder refuses
};

struct AudioError {
    AudioErrorKind kind = AudioErrorKind::Malformed;
    std::string text;  // the message without its prefix

    static AudioError unsupported(std::string text) { return {AudioErrorKind::Unsupported, std::move(text)}; }
    static AudioError malformed(std::string text) { return {AudioErrorKind::Malformed, std::move(text)}; }
    static AudioError too_large(std::string text) { return {AudioErrorKind::TooLarge, std::move(text)}; }
    static AudioError encode(std::string text) { return {AudioErrorKind::Encode, std::move(text)}; }

    // The display text: "unsupported audio: ", "malformed audio: ",
    // "audio too large: " or "audio encode failed: " followed by `text`.
    std::string message() const;

    friend bool operator==(const AudioError&, const AudioError&) = default;
};

// "unsupported audio: " and so on, with the trailing space.
std::string_view audio_error_prefix(AudioErrorKind kind);

template <class T>
using AudioResult = base::Result<T, AudioError>;

}  // namespace wavelark::audio_io
