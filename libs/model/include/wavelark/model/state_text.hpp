#pragma once
// A plug-in's saved state as the session keeps it: base64 text, or none.
//
// States run to megabytes (a sampler's, a convolution's), and every copy of
// an insert copies its state: a track taken for change, each undo step that
// holds the track. So every copy shares one immutable text, and a copy costs
// a pointer.
//
// Each state written (set, reset, read from a file, a fresh insert's none)
// is a write of its own, and copies keep the write they came from: `same`
// says whether two values come from the very same write. That tells a state
// a change carried along (untouched, or copied from another insert) from one
// it wrote, even when the two texts are equal; the engine follows the
// running plug-ins by it. Equality is by text.
//
// It reads like std::optional<std::string>.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace wavelark::model {

class StateText {
public:
    using value_type = std::string;

    // None, as a write of its own.
    StateText() noexcept;
    StateText(std::nullopt_t) noexcept : StateText() {}
    explicit StateText(std::string text);
    explicit StateText(std::optional<std::string> text);

    StateText& operator=(std::nullopt_t) noexcept;
    StateText& operator=(std::string text);
    StateText& operator=(const char* text) { return *this = std::string(text); }
    StateText& operator=(std::optional<std::string> text);

    bool has_value() const noexcept { return text_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    // Only with a value, as an optional's.
    const std::string& operator*() const noexcept { return *text_; }
    const std::string* operator->() const noexcept { return text_.get(); }
    // Throws std::bad_optional_access when there is none.
    const std::string& value() const;
    std::optional<std::string> text() const;
    // None, as a write of its own.
    void reset() noexcept;

    // The same text as a write of its own (the text itself is not copied).
    StateText renewed() const;
    // Both come from the very same write.
    bool same(const StateText& other) const noexcept { return write_ == other.write_; }
    // The write as a number, for sorting: equal numbers are the same write.
    std::uint64_t write_id() const noexcept { return write_; }

    friend bool operator==(const StateText& a, const StateText& b) noexcept;
    friend bool operator==(const StateText& a, const std::optional<std::string>& b) noexcept;
    friend bool operator==(const StateText& a, const std::string& b) noexcept;
    friend bool operator==(const StateText& a, const char* b) noexcept;
    friend bool operator==(const StateText& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend std::ostream& operator<<(std::ostream& out, const StateText& state);

private:
    std::shared_ptr<const std::string> text_;
    std::uint64_t write_ = 0;
};

}  // namespace wavelark::model
