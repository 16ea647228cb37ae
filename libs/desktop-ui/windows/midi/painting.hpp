#pragma once
// The piano roll's painting: its palette and the plain-rectangle writers the
// roll and the velocity lane paint thousands of shapes with. Private to the
// MIDI editor's files; everything is inline so the paint loops stay whole.

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "wavelark/desktop_ui/text_cells.hpp"
#include "wavelark/model/session.hpp"

namespace wavelark::desktop_ui::midi_paint {

constexpr ImU32 rgb(std::uint32_t hex, std::uint32_t alpha = 255) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

struct Palette {
    ImU32 background, header, title, weak;
};
constexpr Palette light_palette{rgb(0xF8F9FB), rgb(0xFFFFFF), rgb(0x2D2F35), rgb(0x5F626A)};
constexpr Palette dark_palette{rgb(0x232323), rgb(0x1D1D1D), rgb(0xA0A0A0), rgb(0x8A8A8A)};

constexpr ImU32 white_row = rgb(0x28282A), black_row = rgb(0x1E1E20);
constexpr ImU32 white_key = rgb(0xE1E1E1), black_key = rgb(0x141414);
constexpr ImU32 octave_label = rgb(0x282828), c_line = rgb(0x404044);
constexpr ImU32 grid_line = rgb(0x323236), bar_line = rgb(0x505056);
constexpr ImU32 note_outline = rgb(0x000000), selected = rgb(0xFFFFFF);
constexpr ImU32 marquee_fill = rgb(0x78AAFF, 40), marquee_line = rgb(0x78AAFF);
constexpr ImU32 lane_fill = rgb(0x1C1C1E);
constexpr model::Rgb missing_track_color{0x78, 0x78, 0xC8};

constexpr std::array<bool, 12> black_keys{false, true, false, true, false, false,
                                          true,  false, true, false, true, false};

enum class Anchor : std::uint8_t { Left, Centre, Right };

// Text anchored horizontally as given and centred vertically on `at`,
// listed with the room [cell_min, cell_max] it has (text_cells.hpp).
inline void anchored_text(ImDrawList* dl, float size, ImVec2 at, ImU32 color, std::string_view text, Anchor anchor,
                          ImVec2 cell_min, ImVec2 cell_max, ImFont* font = ImGui::GetFont()) {
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    float x = at.x;
    if (anchor == Anchor::Centre) x -= extent.x * 0.5f;
    if (anchor == Anchor::Right) x -= extent.x;
    const ImVec2 top_left(x, at.y - extent.y * 0.5f);
    dl->AddText(font, size, top_left, color, text.data(), text.data() + text.size());
    note_text_cell(text, top_left, ImVec2(top_left.x + extent.x, top_left.y + extent.y), cell_min, cell_max);
}

// The size, at most `size` and not below `floor`, at which `text` fits `width`.
inline float fitted_text_size(ImFont* font, float size, float floor, std::string_view text, float width) {
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    return w <= width || !(w > 0.0f) ? size : std::max(floor, size * width / w);
}

inline bool mouse_known() { return ImGui::IsMousePosValid(); }

// The roll and the lane paint thousands of shapes a few pixels big, without
// anti-aliasing. On the pixel grid a corner radius of 2 leaves out just the
// corner pixel and radii up to 1.7 leave out nothing, so every shape is
// exactly one to three plain rectangles, written straight into the draw
// list instead of through the painter's general paths.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Rounding without the library call, as these run a few times a note;
// clamped first, as a note far past the clip's end lies far off the
// window and a float beyond int's range does not convert.
inline int pixel(float v) {
    constexpr double offset = 1 << 30;
    return static_cast<int>(static_cast<double>(std::clamp(v, -1e8f, 1e8f)) + (offset + 0.5)) - (1 << 30);
}
inline int floor_int(float v) { return pixel(v - 0.5f); }

// Into space already reserved: two triangles, as the draw list's own
// rectangles are, written here so the compiler sees the whole loop.
inline void put_rect(ImDrawList* dl, const PixelRect& q, ImU32 color, ImVec2 uv) {
    const auto first = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    ImDrawIdx* idx = dl->_IdxWritePtr;
    idx[0] = first;
    idx[1] = static_cast<ImDrawIdx>(first + 1);
    idx[2] = static_cast<ImDrawIdx>(first + 2);
    idx[3] = first;
    idx[4] = static_cast<ImDrawIdx>(first + 2);
    idx[5] = static_cast<ImDrawIdx>(first + 3);
    const float x0 = static_cast<float>(q.x0), y0 = static_cast<float>(q.y0);
    const float x1 = static_cast<float>(q.x1), y1 = static_cast<float>(q.y1);
    ImDrawVert* v = dl->_VtxWritePtr;
    v[0].pos = ImVec2(x0, y0);
    v[1].pos = ImVec2(x1, y0);
    v[2].pos = ImVec2(x1, y1);
    v[3].pos = ImVec2(x0, y1);
    for (int k = 0; k < 4; ++k) {
        v[k].uv = uv;
        v[k].col = color;
    }
    dl->_VtxWritePtr += 4;
    dl->_IdxWritePtr += 6;
    dl->_VtxCurrentIdx += 4;
}

// Rectangles written one by one into reservations of many, the unused rest
// given back at the end; nothing else may draw into the list meanwhile.
class RectWriter {
public:
    RectWriter(ImDrawList* dl, ImVec2 uv) : dl_(dl), uv_(uv) {}
    RectWriter(const RectWriter&) = delete;
    RectWriter& operator=(const RectWriter&) = delete;
    ~RectWriter() {
        if (room_ > 0) dl_->PrimUnreserve(room_ * 6, room_ * 4);
    }
    void put(const PixelRect& q, ImU32 color) {
        if (room_ == 0) {
            dl_->PrimReserve(chunk * 6, chunk * 4);
            room_ = chunk;
        }
        put_rect(dl_, q, color, uv_);
        --room_;
    }

private:
    static constexpr int chunk = 4096;  // well below the 16-bit index limit
    ImDrawList* dl_;
    ImVec2 uv_;
    int room_ = 0;
};

// A note: the outline colour over its rectangle (corner radius 2: the corner
// pixels stay out once the note is 4 px wide and tall; a 3-px note has
// radius 1.5 and keeps them), then the fill 1 px inside, whose radius 1
// keeps its corners. A note two pixels wide or less is all outline.
inline void note_shape(RectWriter& out, PixelRect n, ImU32 fill, ImU32 outline) {
    if (n.x1 - n.x0 >= 4 && n.y1 - n.y0 >= 4) {
        out.put(PixelRect{n.x0, n.y0 + 1, n.x1, n.y1 - 1}, outline);
        out.put(PixelRect{n.x0 + 1, n.y0, n.x1 - 1, n.y1}, outline);
    } else {
        out.put(n, outline);
    }
    if (n.x1 - n.x0 > 2 && n.y1 - n.y0 > 2) out.put(PixelRect{n.x0 + 1, n.y0 + 1, n.x1 - 1, n.y1 - 1}, fill);
}

// A velocity stem with its dot, on the pixel grid. The stem covers the three
// columns from `left`, from the tip's row down to the base; the dot of
// radius 2.5 sits on the middle column's centre in the tip's row, covering
// five rows there and in the stem's other columns and three rows in the two
// columns beside: one rectangle for the stem's columns, one for the band.
struct StemShape {
    int top = 0, bottom = 0;          // the stem's columns
    int band_top = 0, band_bottom = 0;  // the five columns of the dot's band
};

inline StemShape stem_shape(float tip, int base) {
    const int row = floor_int(tip);
    return {row - 2, std::max(row + 3, base), row - 1, row + 2};
}

// Paints stems in list order. Stems of one colour that follow each other
// show their union whatever their order, so when the lane holds more stems
// than columns a run of one colour is painted as that union: a bit a row in
// each column, equal neighbouring columns as one rectangle.
class LanePainter {
public:
    // `lane` gives the lane's pixel columns and top row; `shapes` the stem of
    // each velocity.
    LanePainter(ImDrawList* dl, ImVec2 uv, PixelRect lane, std::span<const StemShape, 128> shapes, bool dense)
        : out_(dl, uv), origin_(lane.y0 - 1), left_(lane.x0 - 4), dense_(dense) {
        for (std::size_t v = 0; v < shapes.size(); ++v) {
            shapes_[v] = shapes[v];
            mid_[v] = row_bits(shapes[v].top - origin_, shapes[v].bottom - origin_);
            side_[v] = row_bits(shapes[v].band_top - origin_, shapes[v].band_bottom - origin_);
        }
        if (dense_) masks_.assign(static_cast<std::size_t>(std::max(lane.x1 + 4 - left_, 0)), 0);
    }
    LanePainter(const LanePainter&) = delete;
    LanePainter& operator=(const LanePainter&) = delete;
    ~LanePainter() { flush(); }

    // The stem of velocity `v` whose three columns start at `left`.
    void add(int left, std::uint8_t v, ImU32 color) {
        const std::size_t k = v & 127;
        if (!dense_) {
            add_alone(left, k, color);
            return;
        }
        if (color != color_) {
            flush();
            color_ = color;
        }
        const int c = left - left_;
        if (c < 1 || c + 4 > static_cast<int>(masks_.size())) {
            add_alone(left, k, color);
            return;
        }
        // Stems sorted by start share their columns with their neighbours:
        // gathered while the column stays, written once it moves on.
        if (c == pending_) {
            pending_mid_ |= mid_[k];
            pending_side_ |= side_[k];
            return;
        }
        commit();
        pending_ = c;
        pending_mid_ = mid_[k];
        pending_side_ = side_[k];
    }

    void commit() {
        if (pending_ < 0) return;
        const int c = pending_;
        std::uint64_t* m = masks_.data() + c;
        const std::uint64_t side = pending_side_, mid = pending_mid_ | pending_side_;
        m[-1] |= side;
        m[0] |= mid;
        m[1] |= mid;
        m[2] |= mid;
        m[3] |= side;
        low_ = std::min(low_, c - 1);
        high_ = std::max(high_, c + 4);
        pending_ = -1;
    }

    // Past the lane's sides a stem is painted alone, after the runs of other
    // colours before it: within its own colour the union's order does not matter.
    void add_alone(int left, std::size_t k, ImU32 color) {
        const StemShape& q = shapes_[k];
        out_.put(PixelRect{left, q.top, left + 3, q.bottom}, color);
        out_.put(PixelRect{left - 1, q.band_top, left + 4, q.band_bottom}, color);
    }

    void flush() {
        commit();
        if (low_ >= high_) return;
        const auto end_column = static_cast<std::size_t>(high_);
        for (auto c = static_cast<std::size_t>(low_); c < end_column;) {
            std::size_t end = c + 1;
            while (end < end_column && masks_[end] == masks_[c]) ++end;
            for (std::uint64_t m = masks_[c]; m != 0;) {
                const int first = std::countr_zero(m);
                const int count = std::countr_one(m >> first);
                out_.put(PixelRect{left_ + static_cast<int>(c), origin_ + first, left_ + static_cast<int>(end),
                                   origin_ + first + count},
                         color_);
                m = first + count >= 64 ? 0 : m & (~std::uint64_t{0} << (first + count));
            }
            std::fill(masks_.begin() + static_cast<std::ptrdiff_t>(c), masks_.begin() + static_cast<std::ptrdiff_t>(end), 0);
            c = end;
        }
        low_ = std::numeric_limits<int>::max();
        high_ = std::numeric_limits<int>::min();
    }

private:
    // Rows [a, b) of the 64 from one above the lane's top, which hold every
    // stem and dot; anything beyond is cut off.
    static std::uint64_t row_bits(int a, int b) {
        a = std::clamp(a, 0, 64);
        b = std::clamp(b, 0, 64);
        if (a >= b) return 0;
        const std::uint64_t upto = b == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
        return upto & ~((std::uint64_t{1} << a) - 1);
    }

    RectWriter out_;
    int origin_;
    int left_;
    bool dense_;
    std::array<StemShape, 128> shapes_{};
    std::array<std::uint64_t, 128> mid_{}, side_{};
    ImU32 color_ = 0;
    int low_ = std::numeric_limits<int>::max(), high_ = std::numeric_limits<int>::min();
    int pending_ = -1;  // the column of the stems gathered, or none
    std::uint64_t pending_mid_ = 0, pending_side_ = 0;
    // Kept between frames: a dense clip's lane needs them every frame.
    static thread_local inline std::vector<std::uint64_t> masks_;
};


}  // namespace wavelark::desktop_ui::midi_paint
