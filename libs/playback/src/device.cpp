/*
 * Names sample formats and keeps a stream's first failure text in fixed storage, without
 * allocating when it is set.
 */
#include "wavelark/playback/device.hpp"

#include <algorithm>
#include <array>

namespace wavelark::playback {

std::string_view sample_format_name(SampleFormat format) {
    static constexpr std::array<std::string_view, 11> names{"I8",  "I16", "I24", "I32", "I64", "U8",
                                                            "U16", "U32", "U64", "F32", "F64"};
    const auto i = static_cast<std::size_t>(format);
    return i < names.size() ? names[i] : std::string_view("?");
}

// The state goes 0, 1, 2: the first caller wins and later ones get false. The release store of 2
// comes last, so it publishes the finished text, cut to fit.
bool StreamFailure::set(std::string_view text) noexcept {
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
    length_ = std::min(text.size(), text_.size());
    std::copy_n(text.data(), length_, text_.data());
    state_.store(2, std::memory_order_release);
    return true;
}

std::optional<std::string> StreamFailure::text() const {
    if (!failed()) return std::nullopt;
    return std::string(text_.data(), length_);
}

}  // namespace wavelark::playback
