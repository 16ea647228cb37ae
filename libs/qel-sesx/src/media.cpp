/*
 * Picks the file that best stands in for a wanted medium. Each candidate is scored by name and
 * path, and one that scores above zero is then checked for rate, length and channels. The highest
 * score among those that pass wins, while the ones that fail the check are listed with their
 * reason.
 */
#include "wavelark/qel_sesx/media.hpp"

#include <algorithm>

#include "wavelark/base/text.hpp"

namespace wavelark::qel_sesx {

namespace {

std::optional<std::string_view> stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return name;
    return name.substr(0, dot);
}

}  // namespace

std::string normalize_media_path(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    std::size_t from = 0;
    while (out.compare(from, 2, "./") == 0) from += 2;
    return out.substr(from);
}

int media_match_score(const WantedMedium& wanted, std::string_view candidate_name, std::string_view candidate_path) {
    const std::string a = base::unicode_lower(wanted.file_name), b = base::unicode_lower(candidate_name);
    int score = 0;
    if (a == b) {
        score = 4;
    } else {
        const std::size_t dot = a.rfind('.');
        // A name such as ".wav" has an empty stem, which would equal that of any other dot-led
        // name, so it counts only on an exact match.
        if (a.empty() || dot == 0) return 0;
        if (stem(a) != stem(b)) return 0;
        score = 3;
    }
    const std::string want = normalize_media_path(wanted.relative_path);
    // The path bonus outweighs the extension: an equal stem plus the path gives 5, an exact name
    // alone 4.
    if (!want.empty() && normalize_media_path(candidate_path).ends_with(want)) score += 2;
    return score;
}

std::optional<RejectReason> media_candidate_rejection(const WantedMedium& wanted, const MediaCandidate& candidate,
                                                      std::uint32_t session_rate) {
    if (candidate.sample_rate && *candidate.sample_rate != 0) {
        const std::uint32_t rate = *candidate.sample_rate;
        if (rate < 4000 || rate > 768000) return RejectReason::BadSampleRate;
        if (candidate.length) {
            const double r = session_rate;
            const double need = static_cast<double>(wanted.needed_length);
            const double have = static_cast<double>(*candidate.length) * std::max(r, 1.0) / rate;
            // Both lengths are in samples at the session rate, with slack of 0.1% of the need plus
            // a hundredth of a second. For 441000 samples at 44100 in a 48000 session, have is
            // 480000, so a need of 480900 passes and 481000 is too short.
            if (need > have + 0.001 * need + r / 100) return RejectReason::TooShort;
        }
    }
    if (candidate.channels && *candidate.channels < wanted.needed_channels) return RejectReason::TooFewChannels;
    return std::nullopt;
}

MediaChoice best_media_candidate(const WantedMedium& wanted, std::span<const MediaCandidate> candidates,
                                 std::uint32_t session_rate) {
    MediaChoice choice;
    int best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const int score = media_match_score(wanted, candidates[i].file_name, candidates[i].relative_path);
        if (score == 0) continue;
        if (const auto reason = media_candidate_rejection(wanted, candidates[i], session_rate)) {
            choice.rejected.emplace_back(i, *reason);
            continue;
        }
        // The strict comparison lets the earlier candidate win a tie.
        if (!choice.found || score > best) {
            choice.found = true;
            choice.index = i;
            best = score;
        }
    }
    return choice;
}

}  // namespace wavelark::qel_sesx
