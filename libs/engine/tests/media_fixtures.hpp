#pragma once
// Temporary folders, whole-file text, shell output and synthetic audio for the
// recording, import, render and export tests.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "wavelark/audio_io/audio_buffer.hpp"
#include "wavelark/audio_io/flac.hpp"
#include "wavelark/audio_io/wav.hpp"
#include "wavelark/base/files.hpp"

namespace wavelark::engine::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wlark_media_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

// The whole file as text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// What a shell command writes to its standard output.
inline std::string shell_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// A quiet saw in every channel, each channel a little different.
inline audio_io::AudioBuffer saw(std::size_t frames, std::uint32_t rate, std::size_t channels = 1,
                                 float level = 0.25f) {
    audio_io::AudioBuffer buffer;
    buffer.sample_rate = rate;
    buffer.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            buffer.channels[c][i] = level * (static_cast<float>((i + 7 * c) % 100) / 50.0f - 1.0f);
    return buffer;
}

inline std::vector<std::uint8_t> wav_bytes(const audio_io::AudioBuffer& audio, unsigned bits = 16) {
    audio_io::WavEncodeOptions options;
    options.bits = bits;
    options.float_samples = bits == 32;
    auto bytes = audio_io::encode_wav(audio, options);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

inline void write_wav(const std::filesystem::path& path, const audio_io::AudioBuffer& audio, unsigned bits = 16) {
    const std::vector<std::uint8_t> bytes = wav_bytes(audio, bits);
    ASSERT_TRUE(base::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// A file a peer tool (sox, ffmpeg) writes from `recipe`, where "{out}" marks
// the output, kept in `cache` under a name that depends on the recipe, so it
// is made once per build tree; empty when the tool fails here.
// A FLAC stream that changes rate as it goes: 5.12 s of a saw at 32 kHz,
// then a second at 24 kHz, each written whole and the second one's frames
// (behind its 42 bytes of "fLaC" and STREAMINFO) put after the first's.
inline std::vector<std::uint8_t> flac_changing_rate() {
    auto first = audio_io::flac_write(saw(163840, 32000, 2), audio_io::EncodeBitDepth::Int16, false);
    auto second = audio_io::flac_write(saw(24000, 24000, 2), audio_io::EncodeBitDepth::Int16, false);
    EXPECT_TRUE(first && second);
    if (!first || !second) return {};
    first->insert(first->end(), second->begin() + 42, second->end());
    return std::move(*first);
}

inline std::filesystem::path cached_peer_file(const std::filesystem::path& cache, std::string_view extension,
                                              const std::string& recipe) {
    namespace fs = std::filesystem;
    const std::string ext(extension);
    const fs::path target = cache / (std::to_string(std::hash<std::string>{}(recipe)) + "." + ext);
    if (fs::exists(target)) return target;
    std::error_code ec;
    fs::create_directories(cache, ec);
    // Made under a private name and renamed, so parallel tests never read half a file.
    const fs::path part = cache / (target.stem().string() + "." + std::to_string(::getpid()) + ".part." + ext);
    std::string command = recipe;
    command.replace(command.find("{out}"), 5, "'" + part.string() + "'");
    if (std::system((command + " 2>/dev/null").c_str()) != 0) return {};
    fs::rename(part, target, ec);
    return ec ? fs::path{} : target;
}

}  // namespace wavelark::engine::test
