#pragma once
// Which of the audio files found under a search folder stands for a medium
// the session names. Paths are only compared as text, never opened.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wavelark::qel_sesx {

struct WantedMedium {
    std::string file_name;
    std::string relative_path;
    std::uint64_t needed_length = 0;
    std::uint16_t needed_channels = 0;
};

struct MediaCandidate {
    std::string file_name;
    std::string relative_path;
    std::optional<std::uint64_t> length;  // frames at the file's own rate
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> channels;
};

enum class RejectReason : std::uint8_t { TooShort = 0, TooFewChannels = 1, BadSampleRate = 2 };

struct MediaChoice {
    bool found = false;
    std::size_t index = 0;
    std::vector<std::pair<std::size_t, RejectReason>> rejected;

    friend bool operator==(const MediaChoice&, const MediaChoice&) = default;
};

// Backslashes become slashes and leading "./" go; letter case is kept.
std::string normalize_media_path(std::string_view path);
// 0 (no match), 3 or 4 by the names, plus 2 when the path ends alike.
int media_match_score(const WantedMedium& wanted, std::string_view candidate_name, std::string_view candidate_path);
// Why a matching candidate cannot serve, or none when it can.
std::optional<RejectReason> media_candidate_rejection(const WantedMedium& wanted, const MediaCandidate& candidate,
                                                      std::uint32_t session_rate);
MediaChoice best_media_candidate(const WantedMedium& wanted, std::span<const MediaCandidate> candidates,
                                 std::uint32_t session_rate);

}  // namespace wavelark::qel_sesx
