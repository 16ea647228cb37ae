#pragma once
// The plain description of an Audition session as its document states it.
// Reading never fails on a missing or malformed value: each has a default or
// is optional. Only a wrong root or a missing <session> is an error.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wavelark/qel_sesx/xml.hpp"

namespace wavelark::qel_sesx {

// An optional value in its own allocation: a part that few of a numerous,
// large record have (a clip's stretch, its effects) costs a pointer when
// absent instead of its whole size in every record. Reads as std::optional.
template <class T>
class Apart {
public:
    Apart() = default;
    Apart(std::nullopt_t) {}
    Apart(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Apart(const Apart& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Apart(Apart&&) noexcept = default;
    Apart& operator=(const Apart& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Apart& operator=(Apart&&) noexcept = default;
    Apart& operator=(T value) {
        if (p_)
            *p_ = std::move(value);
        else
            p_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    Apart& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() { p_.reset(); }

    friend bool operator==(const Apart& a, const Apart& b) { return a.p_ && b.p_ ? *a.p_ == *b.p_ : !a.p_ && !b.p_; }

private:
    std::unique_ptr<T> p_;
};

// A vector in one pointer: nothing allocated while empty, one block (its
// sizes, then its items) otherwise. For the lists that most of a large
// session's 100,000 clip records leave empty, where a std::vector takes
// three words of each. Items are moved when the block grows, as in a vector.
template <class T>
class SesxList {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    SesxList() noexcept = default;
    SesxList(std::initializer_list<T> items) { append_copies(items.begin(), items.size()); }
    SesxList(const SesxList& o) { append_copies(o.data(), o.size()); }
    SesxList(SesxList&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    ~SesxList() { release(); }

    SesxList& operator=(const SesxList& o) {
        if (this != &o) {
            SesxList copy(o);
            swap(copy);
        }
        return *this;
    }
    SesxList& operator=(SesxList&& o) noexcept {
        if (this != &o) {
            release();
            block_ = std::exchange(o.block_, nullptr);
        }
        return *this;
    }
    SesxList& operator=(std::initializer_list<T> items) {
        SesxList copy(items);
        swap(copy);
        return *this;
    }
    void swap(SesxList& o) noexcept { std::swap(block_, o.block_); }

    size_type size() const noexcept { return block_ ? block_->size : 0; }
    size_type capacity() const noexcept { return block_ ? block_->capacity : 0; }
    bool empty() const noexcept { return size() == 0; }
    // Null while there are no items.
    T* data() noexcept { return size() ? items(block_) : nullptr; }
    const T* data() const noexcept { return size() ? items(block_) : nullptr; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }
    operator std::span<const T>() const noexcept { return {data(), size()}; }

    void reserve(size_type n) {
        if (n > capacity()) adopt(allocate(n), size());
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        const size_type n = size();
        if (n < capacity()) {
            T* item = ::new (slot(block_, n)) T(std::forward<Args>(args)...);
            ++block_->size;
            return *item;
        }
        // The new item first, in the new block, so that a throw leaves the
        // list as it was.
        Block* next = allocate(n == 0 ? 1 : 2 * n);
        T* item;
        try {
            item = ::new (slot(next, n)) T(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(next);
            throw;
        }
        adopt(next, n + 1);
        return *item;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    void clear() noexcept {
        if (!block_) return;
        std::destroy_n(data(), block_->size);
        block_->size = 0;
    }

    friend bool operator==(const SesxList& a, const SesxList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SesxList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // The block: its sizes, then room for `capacity` items.
    struct Block {
        std::size_t size;
        std::size_t capacity;
    };
    static constexpr std::size_t items_at = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);

    // The room for item `i`, to construct it in.
    static void* slot(Block* b, size_type i) noexcept {
        return reinterpret_cast<unsigned char*>(b) + items_at + i * sizeof(T);
    }
    // The first item, which must have been constructed.
    static T* items(Block* b) noexcept { return std::launder(static_cast<T*>(slot(b, 0))); }
    static const T* items(const Block* b) noexcept { return items(const_cast<Block*>(b)); }

    static Block* allocate(size_type capacity) {
        if (capacity > (std::numeric_limits<std::size_t>::max() - items_at) / sizeof(T)) throw std::length_error("SesxList");
        return ::new (::operator new(items_at + capacity * sizeof(T))) Block{0, capacity};
    }
    // Moves the items into `next` (whose items past them up to `size` are
    // constructed already) and lets the old block go.
    void adopt(Block* next, size_type size) noexcept {
        if (block_) {
            if (block_->size) std::uninitialized_move_n(items(block_), block_->size, static_cast<T*>(slot(next, 0)));
            release();
        }
        next->size = size;
        block_ = next;
    }
    void append_copies(const T* from, size_type n) {
        if (n == 0) return;
        Block* b = allocate(n);
        try {
            std::uninitialized_copy_n(from, n, static_cast<T*>(slot(b, 0)));
        } catch (...) {
            ::operator delete(b);
            throw;
        }
        b->size = n;
        block_ = b;
    }
    void release() noexcept {
        if (!block_) return;
        if (block_->size) std::destroy_n(items(block_), block_->size);
        ::operator delete(block_);
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

// Owned text in 16 bytes: up to 15 bytes inline, longer text in one
// allocation of its own. A clip's name and its fades' types are nearly always
// that short, and a large session holds 100,000 clip records that are
// written, read and destroyed: half the size of std::string makes each
// record smaller, and copying a short text is two word loads and stores.
// Reads as a std::string_view; compares by its bytes.
class SesxText {
public:
    static constexpr std::size_t inline_capacity = 15;

    SesxText() noexcept { std::memset(bytes_, 0, sizeof bytes_); }
    SesxText(std::string_view text) { make(bytes_, text); }
    SesxText(const char* text) : SesxText(std::string_view(text)) {}
    SesxText(const SesxText& o) { make(bytes_, o.view()); }
    SesxText(SesxText&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        std::memset(o.bytes_, 0, sizeof o.bytes_);
    }
    ~SesxText() { release(); }

    SesxText& operator=(const SesxText& o) {
        if (this != &o) assign(o.view());
        return *this;
    }
    SesxText& operator=(SesxText&& o) noexcept {
        if (this != &o) {
            release();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            std::memset(o.bytes_, 0, sizeof o.bytes_);
        }
        return *this;
    }
    // The text may view this one's own bytes.
    SesxText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    SesxText& operator=(const char* text) { return *this = std::string_view(text); }

    const char* data() const noexcept {
        if (!on_heap()) return reinterpret_cast<const char*>(bytes_);
        const char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t size() const noexcept {
        if (!on_heap()) return bytes_[tag_at];
        std::uint32_t n;
        std::memcpy(&n, bytes_ + size_at, sizeof n);
        return n;
    }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const SesxText& a, const SesxText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const SesxText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SesxText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const SesxText& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const SesxText& t);

private:
    // Inline: the bytes, zeros after them, the length in the last byte.
    // On the heap: the pointer, at size_at the length, heap_tag last.
    static constexpr std::size_t tag_at = 15;
    static constexpr std::size_t size_at = 8;
    static constexpr unsigned char heap_tag = 0xFF;
    static_assert(sizeof(const char*) <= size_at);

    bool on_heap() const noexcept { return bytes_[tag_at] == heap_tag; }

    // Writes the state of a copy of `text` into `out`, allocating for long
    // text; nothing else changes, so `text` may view this one.
    static void make(unsigned char (&out)[16], std::string_view text) {
        const std::size_t n = text.size();
        const char* p = text.data();
        std::memset(out, 0, sizeof out);
        if (n <= inline_capacity) {
            // Overlapping words from both ends cover 4 to 15 bytes without
            // reading past them or calling memcpy; shorter text goes by byte.
            if (n >= 8) {
                std::uint64_t first, last;
                std::memcpy(&first, p, 8);
                std::memcpy(&last, p + n - 8, 8);
                std::memcpy(out, &first, 8);
                std::memcpy(out + n - 8, &last, 8);
            } else if (n >= 4) {
                std::uint32_t first, last;
                std::memcpy(&first, p, 4);
                std::memcpy(&last, p + n - 4, 4);
                std::memcpy(out, &first, 4);
                std::memcpy(out + n - 4, &last, 4);
            } else if (n > 0) {
                out[0] = static_cast<unsigned char>(p[0]);
                out[n / 2] = static_cast<unsigned char>(p[n / 2]);
                out[n - 1] = static_cast<unsigned char>(p[n - 1]);
            }
            out[tag_at] = static_cast<unsigned char>(n);
            return;
        }
        if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("SesxText: text too long");
        char* heap = new char[n];
        std::memcpy(heap, p, n);
        const auto n32 = static_cast<std::uint32_t>(n);
        std::memcpy(out, &heap, sizeof heap);
        std::memcpy(out + size_at, &n32, sizeof n32);
        out[tag_at] = heap_tag;
    }
    void assign(std::string_view text) {
        unsigned char next[16];
        make(next, text);
        release();
        std::memcpy(bytes_, next, sizeof bytes_);
    }
    void release() noexcept {
        if (on_heap()) delete[] data();
    }

    unsigned char bytes_[16];
};

struct SesxFade {
    std::int64_t start = 0;
    std::int64_t end = 0;
    SesxText type;
    double shape = 0;
    SesxText cross_fade_link_type;

    friend bool operator==(const SesxFade&, const SesxFade&) = default;
};

struct SesxClipStretch {
    double ratio = 1.0;
    double pitch_adjustment = 0;
    std::string mode;
    std::string type;

    friend bool operator==(const SesxClipStretch&, const SesxClipStretch&) = default;
};

struct SesxChannelMapping {
    std::int64_t index = 0;
    std::int64_t source = 0;

    friend bool operator==(const SesxChannelMapping&, const SesxChannelMapping&) = default;
};

struct SesxKeyframe {
    std::int64_t sample_offset = 0;
    double value = 0;
    bool hold = false;

    friend bool operator==(const SesxKeyframe&, const SesxKeyframe&) = default;
};

struct SesxParameter {
    std::int64_t index = -1;
    std::optional<std::string> name;
    std::optional<double> value;
    bool enable_splines = false;
    std::vector<SesxKeyframe> keyframes;

    friend bool operator==(const SesxParameter&, const SesxParameter&) = default;
};

struct SesxComponent {
    std::string component_id;
    std::string id;
    std::optional<std::string> name;
    bool powered = true;
    std::optional<std::string> preset_name;
    bool has_preset_chunk = false;
    std::optional<std::string> preset_chunk_data;
    std::vector<SesxParameter> parameters;

    friend bool operator==(const SesxComponent&, const SesxComponent&) = default;
};

struct SesxRackSlot {
    SesxComponent component;
    std::int64_t slot_index = -1;
    bool powered = false;

    friend bool operator==(const SesxRackSlot&, const SesxRackSlot&) = default;
};

struct SesxEffectsRack {
    bool pre_fader = false;
    std::vector<SesxComponent> components;
    std::vector<SesxRackSlot> slots;

    friend bool operator==(const SesxEffectsRack&, const SesxEffectsRack&) = default;
};

// A large session holds 100,000 of these, each written once where it will
// live and read again when destroyed: the record is kept small (short texts
// inside it, lists most clips leave empty in one word each) and the members
// that own memory come first, so destroying a clip reads its first 160 bytes.
struct SesxClip {
    SesxText name;
    SesxList<SesxComponent> components;
    SesxList<SesxChannelMapping> channel_map;
    Apart<SesxClipStretch> stretch;
    Apart<SesxEffectsRack> effects_rack;
    SesxFade fade_in;
    SesxFade fade_out;
    std::int64_t id = -1;
    std::int64_t file_id = -1;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t source_in = 0;
    std::int64_t source_out = 0;
    std::int64_t z_order = 0;
    std::int64_t cross_fade_head_clip_id = -1;
    std::int64_t cross_fade_tail_clip_id = -1;
    std::optional<double> hue;
    // At most max_elements, beside the flags in one word.
    std::uint32_t take_count = 0;
    bool looped = false;
    bool locked_in_time = false;
    bool offline = false;

    friend bool operator==(const SesxClip&, const SesxClip&) = default;
};

enum class SesxTrackKind : std::uint8_t { Audio, Bus, Master, Video };

struct SesxSend {
    std::int64_t slot_index = -1;
    std::int64_t output_id = -1;
    bool pre_fader = false;
    std::vector<SesxComponent> components;

    friend bool operator==(const SesxSend&, const SesxSend&) = default;
};

struct SesxTrack {
    SesxTrackKind kind = SesxTrackKind::Audio;
    std::int64_t output_id = -1;
    bool output_to_port = false;
    std::int64_t id = -1;
    std::int64_t index = 0;
    std::string name;
    bool visible = true;
    std::optional<double> height;
    std::optional<double> hue;
    bool minimized = false;
    std::string audio_channel_type = "stereo";
    std::int64_t automation_mode = 1;
    bool solo = false;
    bool solo_safe = false;
    bool record_armed = false;
    bool monitoring = false;
    std::int64_t input_id = -1;
    std::vector<SesxComponent> components;
    std::optional<SesxEffectsRack> effects_rack;
    std::vector<SesxSend> sends;
    std::vector<SesxClip> clips;
    std::uint64_t video_clip_count = 0;

    friend bool operator==(const SesxTrack&, const SesxTrack&) = default;
};

struct SesxFile {
    std::int64_t id = -1;
    std::string absolute_path;
    std::string relative_path;
    std::string media_handler;

    // The relative path, or the absolute one when that is empty, after its
    // last "/" or "\". Paths stay text: nothing is resolved or opened.
    std::string file_name() const;

    friend bool operator==(const SesxFile&, const SesxFile&) = default;
};

struct SesxOutputPort {
    std::int64_t id = 0;
    std::string name;

    friend bool operator==(const SesxOutputPort&, const SesxOutputPort&) = default;
};

struct SesxSession {
    std::string version;
    std::string app_version;
    std::string app_build;
    std::optional<double> sample_rate;
    std::optional<double> bit_depth;
    std::optional<std::int64_t> duration;
    std::string audio_channel_type = "stereo";
    std::optional<std::string> name;
    std::vector<SesxTrack> tracks;
    bool metronome_enabled = false;
    std::uint64_t clip_group_count = 0;
    std::vector<std::string> property_keys;
    std::optional<std::string> xmp_metadata;
    std::optional<std::int64_t> cti_position;
    std::optional<double> pan_power;
    bool default_pan_mode_logarithmic = false;
    std::optional<bool> play_overlapping_clips;
    std::optional<double> beats_per_minute;
    std::optional<double> beats_per_bar;
    std::vector<std::string> skipped_elements;
    std::vector<SesxFile> files;
    std::vector<SesxOutputPort> output_ports;

    friend bool operator==(const SesxSession&, const SesxSession&) = default;
};

struct SesxError {
    std::variant<XmlError, std::string> kind;

    // The XML error's text or the format message, nothing added.
    std::string message() const;
    friend bool operator==(const SesxError&, const SesxError&) = default;
};

// The whole file in memory; the tree lives only for the call.
std::expected<SesxSession, SesxError> parse_sesx(std::span<const std::uint8_t> bytes);
std::expected<SesxSession, std::string> read_sesx_session(const XmlElement& root);
SesxTrack read_track(const XmlElement& element, SesxTrackKind kind);
SesxClip read_clip(const XmlElement& element);
SesxFade read_fade(const XmlElement* element);
SesxEffectsRack read_effects_rack(const XmlElement& element);
SesxComponent read_component(const XmlElement& element);

}  // namespace wavelark::qel_sesx
