#include <wavelark/video/h264/decoder.hpp>

#include <wavelark/video/h264/sample_head.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "h264/picture_queue.hpp"
#include "read.hpp"

namespace wavelark::video::h264 {

using namespace detail;

// ---------------------------------------------------------------------------
// Picture description

std::shared_ptr<const PictureInfo> PictureInfo::from_sps(const Sps& sps, std::uint64_t sample_index, bool idr) {
    return std::make_shared<PictureInfo>(describe(sps, sample_index, idr));
}

PictureInfo PictureInfo::describe(const Sps& sps, std::uint64_t sample_index, bool idr) {
    PictureInfo d;
    PictureInfo* info = &d;
    std::int32_t sub_w = 1, sub_h = 1;
    if (!sps.separate_colour_plane_flag && sps.chroma_format_idc == 1) sub_w = 2, sub_h = 2;
    else if (!sps.separate_colour_plane_flag && sps.chroma_format_idc == 2) sub_w = 2, sub_h = 1;
    const std::int32_t unit_x = sub_w, unit_y = sub_h * (2 - (sps.frame_mbs_only_flag ? 1 : 0));
    const auto coded_w = static_cast<std::int64_t>(sps.pic_width_in_mbs) * 16;
    const auto coded_h = static_cast<std::int64_t>(sps.pic_height_in_map_units) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
    std::int64_t x = 0, y = 0, w = coded_w, h = coded_h;
    if (sps.frame_cropping) {
        const auto& c = *sps.frame_cropping;
        x = std::int64_t{unit_x} * c.left;
        y = std::int64_t{unit_y} * c.top;
        w = coded_w - std::int64_t{unit_x} * (std::int64_t{c.left} + c.right);
        h = coded_h - std::int64_t{unit_y} * (std::int64_t{c.top} + c.bottom);
        // A crop the parameter set reader let through is kept inside the frame.
        x = std::clamp<std::int64_t>(x, 0, coded_w);
        y = std::clamp<std::int64_t>(y, 0, coded_h);
        w = std::clamp<std::int64_t>(w, 0, coded_w - x);
        h = std::clamp<std::int64_t>(h, 0, coded_h - y);
    }
    info->crop_x = static_cast<std::int32_t>(x);
    info->crop_y = static_cast<std::int32_t>(y);
    info->width = static_cast<std::int32_t>(w);
    info->height = static_cast<std::int32_t>(h);
    info->sample_index = sample_index;
    info->idr = idr ? 1 : 0;
    if (sps.vui) {
        info->colour_primaries = sps.vui->colour_primaries;
        info->transfer_characteristics = sps.vui->transfer_characteristics;
        info->matrix_coefficients = sps.vui->matrix_coefficients;
        info->video_full_range_flag = sps.vui->video_full_range_flag ? 1 : 0;
    }
    return d;
}

// ---------------------------------------------------------------------------
// Decoded picture buffer

void prune_dpb(std::vector<DpbEntry>& entries) {
    std::erase_if(entries, [](const DpbEntry& e) { return e.marking == RefMarking::Unused && !e.needed_for_output; });
}

void prune_scale_cache(ScaleCache& cache, std::span<const std::shared_ptr<const Pps>> held) {
    std::erase_if(cache, [&](const auto& entry) {
        return std::none_of(held.begin(), held.end(), [&](const auto& p) { return p && p == entry.first; });
    });
}

std::size_t Dpb::reference_count() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const DpbEntry& e) { return e.marking != RefMarking::Unused; }));
}

bool Dpb::bump(std::vector<OutputFrame>& out) {
    DpbEntry* best = nullptr;
    for (auto& e : entries)
        if (e.needed_for_output && (!best || e.poc < best->poc)) best = &e;
    if (!best) return false;
    best->needed_for_output = 0;
    out.push_back({best->frame, best->info, best->poc});
    remove_unused();
    return true;
}

namespace {

std::int64_t frame_num_wrap(const DpbEntry& e, std::uint32_t frame_num, std::uint32_t max_frame_num) {
    return e.frame_num > frame_num ? std::int64_t{e.frame_num} - max_frame_num : std::int64_t{e.frame_num};
}

}  // namespace

void Dpb::sliding_window(std::uint32_t frame_num, std::uint32_t max_frame_num, std::uint32_t max_num_ref_frames) {
    const std::size_t limit = std::max<std::uint32_t>(max_num_ref_frames, 1);
    while (reference_count() >= limit) {
        DpbEntry* oldest = nullptr;
        for (auto& e : entries)
            if (e.marking == RefMarking::ShortTerm &&
                (!oldest || frame_num_wrap(e, frame_num, max_frame_num) < frame_num_wrap(*oldest, frame_num, max_frame_num)))
                oldest = &e;
        if (!oldest) break;
        oldest->marking = RefMarking::Unused;
    }
    remove_unused();
}

void Dpb::limit_long_term(std::uint32_t max_num_ref_frames) {
    const std::size_t limit = std::max<std::uint32_t>(max_num_ref_frames, 1);
    while (reference_count() >= limit) {
        DpbEntry* smallest = nullptr;
        for (auto& e : entries)
            if (e.marking == RefMarking::LongTerm && (!smallest || e.long_term_frame_idx < smallest->long_term_frame_idx))
                smallest = &e;
        if (!smallest) break;
        smallest->marking = RefMarking::Unused;
    }
    remove_unused();
}

void Dpb::store_picture(const SliceHeader& first, std::shared_ptr<const FrameBuffer> frame,
                        std::shared_ptr<const PictureInfo> info, std::int32_t poc, std::uint32_t max_frame_num,
                        std::uint32_t max_num_ref_frames, std::vector<OutputFrame>& out) {
    DpbEntry entry;
    entry.frame = std::move(frame);
    entry.info = std::move(info);
    entry.poc = poc;
    entry.frame_num = first.frame_num;
    entry.needed_for_output = 1;
    if (first.nal_ref_idc == 0) {
        while (entries.size() >= capacity) {
            std::optional<std::int32_t> lowest;
            for (const auto& e : entries)
                if (e.needed_for_output && (!lowest || e.poc < *lowest)) lowest = e.poc;
            if (!lowest || poc < *lowest) {
                out.push_back({entry.frame, entry.info, poc});
                return;
            }
            if (!bump(out)) break;
        }
        entry.marking = RefMarking::Unused;
        entries.push_back(std::move(entry));
    } else {
        bool long_term = false;
        bool mmco5 = false;
        if (first.idr) {
            long_term = first.long_term_reference_flag;
            entry.long_term_frame_idx = 0;
        } else if (!first.adaptive_ref_pic_marking_mode_flag) {
            sliding_window(first.frame_num, max_frame_num, max_num_ref_frames);
        } else {
            const std::uint32_t curr = first.frame_num;
            auto pic_num = [&](const DpbEntry& e) { return frame_num_wrap(e, curr, max_frame_num); };
            for (const Mmco& m : first.mmcos) {
                const std::int64_t pic_num_x = std::int64_t{curr} - (std::int64_t{m.difference_of_pic_nums_minus1} + 1);
                switch (m.operation) {
                    case 1:
                        for (auto& e : entries)
                            if (e.marking == RefMarking::ShortTerm && pic_num(e) == pic_num_x) e.marking = RefMarking::Unused;
                        break;
                    case 2:
                        for (auto& e : entries)
                            if (e.marking == RefMarking::LongTerm && e.long_term_frame_idx == m.long_term_pic_num)
                                e.marking = RefMarking::Unused;
                        break;
                    case 3:
                        for (auto& e : entries)
                            if (e.marking == RefMarking::LongTerm && e.long_term_frame_idx == m.long_term_frame_idx)
                                e.marking = RefMarking::Unused;
                        for (auto& e : entries)
                            if (e.marking == RefMarking::ShortTerm && pic_num(e) == pic_num_x) {
                                e.marking = RefMarking::LongTerm;
                                e.long_term_frame_idx = m.long_term_frame_idx;
                            }
                        break;
                    case 4:
                        for (auto& e : entries)
                            if (e.marking == RefMarking::LongTerm &&
                                (m.max_long_term_frame_idx_plus1 == 0 ||
                                 e.long_term_frame_idx > m.max_long_term_frame_idx_plus1 - 1))
                                e.marking = RefMarking::Unused;
                        break;
                    case 5:
                        for (auto& e : entries) e.marking = RefMarking::Unused;
                        mmco5 = true;
                        break;
                    case 6:
                        for (auto& e : entries)
                            if (e.marking == RefMarking::LongTerm && e.long_term_frame_idx == m.long_term_frame_idx)
                                e.marking = RefMarking::Unused;
                        long_term = true;
                        entry.long_term_frame_idx = m.long_term_frame_idx;
                        break;
                    default: break;
                }
            }
            remove_unused();
            if (!long_term && reference_count() >= std::max<std::uint32_t>(max_num_ref_frames, 1))
                sliding_window(first.frame_num, max_frame_num, max_num_ref_frames);
            // Long-term frames made by operations 3 and 6 are bounded too.
            limit_long_term(max_num_ref_frames);
        }
        if (mmco5) {
            while (bump(out)) {}
            remove_unused();
            entry.frame_num = 0;
        }
        entry.marking = long_term ? RefMarking::LongTerm : RefMarking::ShortTerm;
        while (entries.size() >= capacity)
            if (!bump(out)) break;
        entries.push_back(std::move(entry));
    }
    for (;;) {
        const auto waiting = static_cast<std::uint64_t>(
            std::count_if(entries.begin(), entries.end(), [](const DpbEntry& e) { return e.needed_for_output != 0; }));
        if (waiting <= reorder_limit || !bump(out)) break;
    }
}

void Dpb::fill_frame_num_gap(std::uint32_t prev_ref_frame_num, std::uint32_t frame_num, std::uint32_t max_frame_num,
                             std::uint32_t max_num_ref_frames,
                             const std::function<DpbEntry(std::uint32_t, bool)>& make_frame,
                             const std::function<void(std::uint32_t)>& advance) {
    if (max_frame_num == 0) return;
    std::uint32_t unused = (prev_ref_frame_num + 1) % max_frame_num;
    const std::uint64_t gap = (std::uint64_t{frame_num} + max_frame_num - unused) % max_frame_num;
    const std::uint64_t keep = std::max<std::uint32_t>(max_num_ref_frames, 1);
    for (std::uint64_t i = 0; i < max_frame_num && unused != frame_num; ++i) {
        // Only the last frames of the gap survive the sliding window; the
        // others are not built, only counted.
        const bool build = gap - i <= keep;
        if (build) {
            sliding_window(unused, max_frame_num, max_num_ref_frames);
            DpbEntry e = make_frame(unused, true);
            e.poc = 0;
            e.frame_num = unused;
            e.long_term_frame_idx = 0;
            e.marking = RefMarking::ShortTerm;
            e.needed_for_output = 0;
            e.non_existing = 1;
            entries.push_back(std::move(e));
        }
        advance(unused);
        unused = (unused + 1) % max_frame_num;
    }
}

void Dpb::flush_for_idr(bool no_output_of_prior_pics, std::vector<OutputFrame>& out) {
    for (auto& e : entries) e.marking = RefMarking::Unused;
    if (no_output_of_prior_pics) {
        entries.clear();
        return;
    }
    while (bump(out)) {}
    remove_unused();
}

namespace {

// Insertion sort: stable, and the lists hold at most a few dozen pictures
// (the library's stable sort takes a buffer from the heap).
template <typename Less>
void stable_sort_small(std::vector<const DpbEntry*>& v, Less less) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        const DpbEntry* x = v[i];
        std::size_t j = i;
        for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace

Result<std::pair<std::vector<RefPicEntry>, std::vector<RefPicEntry>>> Dpb::build_ref_lists(
    const SliceHeader& h, std::int32_t poc, std::uint32_t max_frame_num, const StartPoint* start) const {
    std::pair<std::vector<RefPicEntry>, std::vector<RefPicEntry>> result;
    RefListScratch scratch;
    if (auto r = build_ref_lists_into(h, poc, max_frame_num, scratch, result.first, result.second, start); !r)
        return std::unexpected(r.error());
    return result;
}

namespace {

// Position masks of a list of at most 32 entries: bit i for position i.
std::uint64_t low_bits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }
std::uint64_t insert_bit(std::uint64_t mask, std::size_t at, bool bit) {
    return (mask & low_bits(at)) | ((mask >> at) << (at + 1)) | (std::uint64_t{bit} << at);
}

}  // namespace

Result<void> Dpb::build_ref_lists_into(const SliceHeader& h, std::int32_t poc, std::uint32_t max_frame_num,
                                       RefListScratch& scratch, std::vector<RefPicEntry>& list0,
                                       std::vector<RefPicEntry>& list1, const StartPoint* start) const {
    list0.clear();
    list1.clear();
    if (h.kind != SliceType::P && h.kind != SliceType::B && h.kind != SliceType::SP) return {};
    const std::uint32_t curr = h.frame_num;
    auto pic_num = [&](const DpbEntry& e) { return frame_num_wrap(e, curr, max_frame_num); };
    auto& shorts = scratch.shorts;
    auto& longs = scratch.longs;
    auto& init = scratch.init;
    shorts.clear();
    longs.clear();
    init[0].clear();
    init[1].clear();
    for (const auto& e : entries) {
        if (e.marking == RefMarking::ShortTerm) shorts.push_back(&e);
        else if (e.marking == RefMarking::LongTerm) longs.push_back(&e);
    }
    stable_sort_small(longs,
                      [](const DpbEntry* a, const DpbEntry* b) { return a->long_term_frame_idx < b->long_term_frame_idx; });
    // After a start point, how many leading positions of each initial list
    // are sure to hold what a decoder that began earlier has there. The
    // absent pictures were decoded before every one held here, so they
    // follow them by PicNum; they are shown before the start picture, so by
    // order count they follow the pictures shown from it on.
    std::array<std::size_t, 2> certain{0, 0};
    if (h.kind != SliceType::B) {
        stable_sort_small(shorts, [&](const DpbEntry* a, const DpbEntry* b) { return pic_num(*a) > pic_num(*b); });
        init[0].assign(shorts.begin(), shorts.end());
        init[0].insert(init[0].end(), longs.begin(), longs.end());
        certain[0] = shorts.size();
    } else {
        auto& before = scratch.before;
        auto& after = scratch.after;
        before.clear();
        after.clear();
        for (const DpbEntry* e : shorts) {
            if (e->poc < poc) before.push_back(e);
            else if (e->poc > poc) after.push_back(e);
        }
        stable_sort_small(before, [](const DpbEntry* a, const DpbEntry* b) { return a->poc > b->poc; });
        stable_sort_small(after, [](const DpbEntry* a, const DpbEntry* b) { return a->poc < b->poc; });
        init[0].assign(before.begin(), before.end());
        init[0].insert(init[0].end(), after.begin(), after.end());
        init[0].insert(init[0].end(), longs.begin(), longs.end());
        init[1].assign(after.begin(), after.end());
        init[1].insert(init[1].end(), before.begin(), before.end());
        init[1].insert(init[1].end(), longs.begin(), longs.end());
        const bool swapped = init[1].size() > 1 && init[1] == init[0];
        if (swapped) std::swap(init[1][0], init[1][1]);
        // A picture shown before the start picture may sit among the absent
        // ones by order count: nothing of its lists is sure.
        if (start && poc >= start->poc) {
            const std::size_t shown_since = static_cast<std::size_t>(std::count_if(
                before.begin(), before.end(), [&](const DpbEntry* e) { return e->poc >= start->poc; }));
            certain[0] = shown_since;
            // Whether the earlier decoder swapped too is sure only where
            // nothing comes after and both swapped entries are sure.
            if (!after.empty()) certain[1] = swapped ? 0 : after.size() + shown_since;
            else certain[1] = swapped && shown_since >= 2 ? shown_since : 0;
        }
    }
    const int lists = h.kind == SliceType::B ? 2 : 1;
    for (int l = 0; l < lists; ++l) {
        const std::size_t active = l == 0 ? h.num_ref_idx_l0_active : h.num_ref_idx_l1_active;
        auto& list = scratch.list;
        list.assign(init[l].begin(), init[l].end());
        list.resize(active, nullptr);
        std::uint64_t sure = low_bits(std::min(certain[static_cast<std::size_t>(l)], active));
        const auto& mods = l == 0 ? h.ref_pic_list_modification_l0 : h.ref_pic_list_modification_l1;
        std::size_t ref_idx = 0;
        std::int64_t pred = curr;
        for (const auto& m : mods) {
            if (ref_idx >= active) return invalid("too many ref_pic_list_modification entries");
            const DpbEntry* found = nullptr;
            bool is_long = false;
            std::int64_t num = 0;
            if (m.modification_of_pic_nums_idc == 0 || m.modification_of_pic_nums_idc == 1) {
                const std::int64_t diff = std::int64_t{m.value} + 1;
                std::int64_t no_wrap = 0;
                if (m.modification_of_pic_nums_idc == 0) {
                    no_wrap = pred - diff;
                    if (no_wrap < 0) no_wrap += max_frame_num;
                } else {
                    no_wrap = pred + diff;
                    if (no_wrap >= max_frame_num) no_wrap -= max_frame_num;
                }
                pred = no_wrap;
                num = no_wrap > curr ? no_wrap - max_frame_num : no_wrap;
                for (const DpbEntry* e : shorts)
                    if (pic_num(*e) == num) {
                        found = e;
                        break;
                    }
            } else if (m.modification_of_pic_nums_idc == 2) {
                is_long = true;
                num = m.value;
                for (const DpbEntry* e : longs)
                    if (e->long_term_frame_idx == m.value) {
                        found = e;
                        break;
                    }
            } else {
                continue;
            }
            if (found) {
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(ref_idx), found);
                sure = insert_bit(sure, ref_idx, true);
                std::uint64_t kept = sure & low_bits(ref_idx + 1);
                std::size_t n = ref_idx + 1;
                for (std::size_t c = ref_idx + 1; c < list.size(); ++c) {
                    const DpbEntry* e = list[c];
                    const bool same = e && (is_long ? (e->marking == RefMarking::LongTerm && e->long_term_frame_idx == num)
                                                    : (e->marking == RefMarking::ShortTerm && pic_num(*e) == num));
                    if (same) continue;
                    if ((sure >> c) & 1) kept |= std::uint64_t{1} << n;
                    list[n++] = e;
                }
                list.resize(active);
                sure = kept & low_bits(active);
            } else if (start) {
                // A picture from before the start point: its place is kept, empty.
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(ref_idx), nullptr);
                list.resize(active);
                sure = insert_bit(sure, ref_idx, false) & low_bits(active);
            }
            ++ref_idx;
        }
        const DpbEntry* fill = nullptr;
        for (const DpbEntry* e : list)
            if (e) {
                fill = e;
                break;
            }
        if (!fill && !entries.empty()) fill = &entries.back();
        auto& outl = l == 0 ? list0 : list1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const DpbEntry* use = list[i] ? list[i] : fill;
            if (!use) {
                // The buffer holds nothing yet: at a recovery point the stand-in takes the place.
                if (start && start->stand_in) outl.push_back({start->stand_in, false, true});
                continue;
            }
            const bool absent = start && ((sure >> i) & 1) == 0;
            outl.push_back({use->frame, use->marking == RefMarking::LongTerm, absent});
        }
    }
    return {};
}

const FrameBuffer* nearest_frame(std::span<const DpbEntry> entries, std::int32_t poc) {
    const DpbEntry* best = nullptr;
    std::int64_t best_distance = 0;
    for (const auto& e : entries) {
        if (!e.frame || e.frame->quality() == FrameQuality::Failed) continue;
        // A frame made for a frame_num gap is a copy: a decoded one is nearer to the stream.
        const std::int64_t distance = std::abs(std::int64_t{e.poc} - poc) + (e.non_existing ? (std::int64_t{1} << 40) : 0);
        if (!best || distance < best_distance ||
            (distance == best_distance && e.frame->decode_order() > best->frame->decode_order())) {
            best = &e;
            best_distance = distance;
        }
    }
    return best ? best->frame.get() : nullptr;
}

const FrameBuffer* newest_frame(std::span<const DpbEntry> entries) {
    const DpbEntry* best = nullptr;
    for (const auto& e : entries)
        if (e.frame && e.frame->quality() != FrameQuality::Failed &&
            (!best || e.frame->decode_order() > best->frame->decode_order()))
            best = &e;
    return best ? best->frame.get() : nullptr;
}

// ---------------------------------------------------------------------------
// A picture's decode, on a worker or the caller's thread

// Everything a picture's decode reads and writes, handed over whole: the
// caller's thread touches none of it (nor any reference count in it) until
// the picture is retired.
struct H264Decoder::PictureJob final : PictureQueue::Job {
    std::vector<SliceJob> slices;
    std::size_t slice_count = 0;
    // Held until retired; `state_frame` goes into the working state.
    std::shared_ptr<FrameBuffer> frame, state_frame;
    std::shared_ptr<PictureInfo> info;
    std::unique_ptr<PictureDecodeState> state;
    SliceContext context;
    // The picture buffer as the picture started (before it was emptied, for
    // an IDR picture): where lost macroblocks are copied from.
    std::vector<DpbEntry> conceal_candidates;
    bool conceal_newest = false;
    std::int32_t poc = 0;
    bool beside_references = false;
    // Where the picture stands to a start at a recovery point: none; decoded
    // before the picture the point names; shown before it; shown at or after it.
    enum class Recovery : std::uint8_t { None, Pending, Before, After };
    Recovery recovery = Recovery::None;
    bool recovery_exact = true;
    // In: what went wrong before the decode (a NAL unit of the picture). Out:
    // the picture's error, in its info, and the first error of its slices.
    std::optional<H264Error> error;
    std::optional<H264Error> decode_error;

    void run() override { decode(); }
    void decode() noexcept;

private:
    void decode_slices(std::optional<H264Error>& error);
    const FrameBuffer* choose_conceal_from();
    void judge();
};

void H264Decoder::PictureJob::decode_slices(std::optional<H264Error>& error) {
    PictureDecodeState& pic = *state;
    prepare_picture_state(pic, std::move(state_frame));
    pic.beside_references = beside_references;
    pic.choose_conceal_from = [this] { return choose_conceal_from(); };
    for (std::size_t i = 0; i < slice_count; ++i) {
        const SliceJob& job = slices[i];
        const SliceHeader& h = job.header;
        if (h.sps->pic_width_in_mbs != pic.width_mbs || h.sps->pic_height_in_map_units != pic.height_mbs) {
            if (!error) error = H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd, "slice of another picture size"};
            continue;
        }
        SliceContext& ctx = context;
        reset_slice_context(ctx, h, *h.pps, *h.sps, pic, job.list0, job.list1, *job.dequant);
        Result<void> r;
        if (h.pps->entropy_coding_mode_flag) {
            r = decode_slice_data_cabac(ctx, job.rbsp);
        } else {
            BitReader br(job.rbsp);
            br.bit_pos = h.header_bits;
            r = decode_slice_data(ctx, br);
        }
        keep_unjudged_references(ctx);
        if (!r && !error) error = r.error();
    }
    finish_rows(pic, true);
}

const FrameBuffer* H264Decoder::PictureJob::choose_conceal_from() {
    // What the candidates are worth decides: each is finished first.
    for (const DpbEntry& e : conceal_candidates)
        if (e.frame) e.frame->await_finished();
    const FrameBuffer* from = conceal_newest ? newest_frame(conceal_candidates) : nearest_frame(conceal_candidates, poc);
    if (!from || from->width_mbs() != state->width_mbs || from->height_mbs() != state->height_mbs) return nullptr;
    return from;
}

void H264Decoder::PictureJob::decode() noexcept {
    std::optional<H264Error> slice_error;
    try {
        decode_slices(slice_error);
    } catch (...) {
        if (state->picture) state->picture->take_back_planes(state->planes);
        frame->set_neutral_rows();
        state = std::make_unique<PictureDecodeState>();
        slice_error = H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd, "internal error while decoding a picture"};
    }
    // Whatever happened, the frame is finished: pictures decoded beside it wait for it.
    try {
        frame->set_neutral_rows();
        if (slice_error && !error) error = slice_error;
        if (!error && slice_count == 0)
            error = H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd, "no slice of the picture decoded"};
        judge();
    } catch (...) {
        frame->set_quality(FrameQuality::Failed);
    }
    decode_error = std::move(slice_error);
    frame->finish();
}

void H264Decoder::PictureJob::judge() {
    PictureDecodeState& pic = *state;
    pic.choose_conceal_from = nullptr;
    // References read before they were finished count once they are.
    for (const FrameBuffer* f : pic.unjudged_references) {
        f->await_finished();
        note_reference_quality(pic, f->quality());
    }
    std::string concealed;
    const auto failed = [&](H264Error::Kind kind, std::string text) {
        if (!error) error = H264Error{kind, BitError::UnexpectedEnd, std::move(text)};
    };
    // After a start at a recovery point, what comes from before the start
    // leaves a picture not whole yet, and from the picture the point names
    // on it is whole (the encoder refreshed what those pictures read).
    const bool recovering = recovery != Recovery::None;
    // What stands in for a picture from before the start is made up: a
    // picture that reads it is not whole at any recovery point, whatever
    // the message promised (its count may be wrong), nor is what reads it.
    if (pic.read_absent && (!recovering || recovery == Recovery::After)) failed(H264Error::Kind::BeforeStart, {});
    if (pic.read_recovering && !recovering) failed(H264Error::Kind::Recovering, {});
    if (pic.reference_quality == FrameQuality::Failed)
        failed(H264Error::Kind::Invalid, "a reference picture could not be decoded");
    const std::uint64_t lost = pic.lost_macroblocks, total = frame->mb_count();
    if (lost > 0) {
        if (pic.conceal_from)
            concealed = fmt::format("{} of {} macroblocks were lost and are shown from the nearest picture", lost, total);
        else
            failed(H264Error::Kind::Invalid,
                   fmt::format("{} of {} macroblocks were lost, with no picture to conceal them from", lost, total));
    }
    if (concealed.empty() && pic.reference_quality == FrameQuality::Concealed)
        concealed = "predicted from a picture with concealed parts";
    bool not_whole = false;
    if (!error && recovering && (pic.read_absent || pic.read_recovering)) {
        if (recovery != Recovery::After) {
            not_whole = true;
            failed(pic.read_absent ? H264Error::Kind::BeforeStart : H264Error::Kind::Recovering, {});
        } else if (!recovery_exact && concealed.empty()) {
            concealed = std::string(approximate_recovery);
        }
    }
    if (error) concealed.clear();
    frame->set_quality(not_whole ? FrameQuality::Recovering
                       : error   ? FrameQuality::Failed
                       : concealed.empty() ? FrameQuality::Intact
                                           : FrameQuality::Concealed);
    info->error = error;
    info->concealed = std::move(concealed);
    info->whole_at_recovery = not_whole && recovery == Recovery::Pending && !pic.read_absent;
}

// ---------------------------------------------------------------------------
// Decoder

H264Decoder::H264Decoder(std::uint64_t margin, unsigned threads)
    : margin_(std::max<std::uint64_t>(margin, 1) + 2), threads_(std::max(threads, 1u)) {
    // Room for a full picture buffer's worth of pictures waiting, so the
    // queues never grow in steady decoding.
    const std::size_t waiting = 17 + 2 * std::min<std::uint64_t>(margin_, 16) + hand_back_lag;
    output_.reserve(waiting);
    bumped_.reserve(waiting);
    // The slice header is reused slice after slice: room for the most marking
    // operations a slice may hold, so the first slice with some allocates nothing.
    header_.mmcos.reserve(max_list_entries);
}

H264Decoder::~H264Decoder() {
    if (!queue_) return;
    // Pictures no worker has started are not decoded: nothing reads them
    // now. The ones running finish; any of them may read these.
    for (PictureQueue::Job* job : queue_->take_unstarted()) {
        FrameBuffer& frame = *static_cast<PictureJob*>(job)->frame;
        frame.set_neutral_rows();
        frame.set_quality(FrameQuality::Failed);
        frame.finish();
    }
    for (const auto& job : in_flight_) job->frame->await_finished();
    queue_.reset();
}

Result<std::unique_ptr<H264Decoder>> H264Decoder::from_avcc(std::span<const std::uint8_t> avcc, unsigned threads) {
    auto d = std::make_unique<H264Decoder>(1, threads);
    if (auto r = d->parse_avcc(avcc); !r) return std::unexpected(r.error());
    return d;
}

Result<void> H264Decoder::parse_avcc(std::span<const std::uint8_t> avcc) {
    auto size = read_avcc(avcc, [&](std::span<const std::uint8_t> nal) { return decode_nal(nal, 0); });
    if (!size) return std::unexpected(size.error());
    length_size_ = *size;
    return {};
}

Result<std::vector<DecodedPicture>> H264Decoder::decode_sample(std::span<const std::uint8_t> sample,
                                                               std::uint64_t sample_index) {
    std::vector<DecodedPicture> out;
    if (auto r = decode_sample_into(sample, sample_index, out); !r) return std::unexpected(r.error());
    return out;
}

Result<void> H264Decoder::decode_sample_into(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                             std::vector<DecodedPicture>& out) {
    return decode_sample_reporting(sample, sample_index, out, false);
}

Result<void> H264Decoder::decode_own_sample_into(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                                 std::vector<DecodedPicture>& out) {
    return decode_sample_reporting(sample, sample_index, out, true);
}

void H264Decoder::take_queued_through(std::uint64_t sample_index, std::vector<DecodedPicture>& out) {
    const auto last = std::find_if(output_.begin(), output_.end(),
                                   [&](const OutputFrame& f) { return f.info->sample_index == sample_index; });
    if (last == output_.end()) return;
    const auto count = static_cast<std::size_t>(last - output_.begin()) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        while (in_flight(*output_[i].frame)) retire_oldest();
        out.push_back(to_output(output_[i]));
    }
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(count));
}

void H264Decoder::queue_output(std::vector<OutputFrame>& frames) {
    for (auto& f : frames) {
        f.queued_at = samples_;
        output_.push_back(std::move(f));
    }
    frames.clear();
}

Result<void> H264Decoder::decode_sample_reporting(std::span<const std::uint8_t> sample, std::uint64_t sample_index,
                                                  std::vector<DecodedPicture>& out, bool own) {
    ++samples_;
    // A recovery point message belongs to the access unit (the sample) it comes in.
    sei_recovery_.reset();
    std::optional<H264Error> nal_error;
    if (length_size_ == 0) {
        split_nal_units_into(sample, nals_);
    } else if (auto split = split_length_prefixed_nal_units_into(sample, length_size_, nals_); !split) {
        nal_error = H264Error{H264Error::Kind::Bitstream, split.error(), {}};
    }
    if (!nal_error)
        for (const auto& nal : nals_)
            if (auto r = decode_nal(nal, sample_index); !r) {
                nal_error = r.error();
                break;
            }
    // The rest of the sample is skipped: the picture it was building lacks it.
    if (nal_error && has_current_ && !current_.error) current_.error = nal_error;
    decode_picture();
    auto deferred = take_error();
    auto dropped = std::exchange(dropped_, std::nullopt);
    if (own) deferred = std::move(dropped);
    if (nal_error) return std::unexpected(*nal_error);
    if (deferred) return std::unexpected(*deferred);
    std::size_t taken = 0;
    // The caller's list gets room for the largest burst at once, not a picture at a time.
    if (out.capacity() < out.size() + output_.size()) out.reserve(out.size() + output_.capacity());
    while (own && taken < output_.size() && output_[taken].queued_at + hand_back_lag <= samples_) {
        const FrameBuffer& front = *output_[taken].frame;
        while (in_flight(front)) retire_oldest();
        out.push_back(to_output(output_[taken]));
        ++taken;
    }
    while (!own && taken < output_.size()) {
        // A picture still in flight waits, unless too many wait behind it.
        const FrameBuffer& front = *output_[taken].frame;
        if (in_flight(front)) {
            if (output_.size() - taken <= 2 * margin_) break;
            while (in_flight(front)) retire_oldest();
        }
        out.push_back(to_output(output_[taken]));
        ++taken;
    }
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(taken));
    return {};
}

void H264Decoder::recycle(DecodedPicture&& picture) {
    // Two or three pictures are in flight at a time in steady decoding, more
    // at the burst of a keyframe that empties the picture buffer.
    // Planes shared with a frame let it go here; only owned ones are kept.
    CroppedPlanes planes{picture.luma.release(), picture.cb.release(), picture.cr.release()};
    if (spare_planes_.size() >= spare_target() || planes.y.capacity() == 0) return;
    spare_planes_.push_back(std::move(planes));
}

std::vector<DecodedPicture> H264Decoder::flush() {
    decode_picture();
    while (!in_flight_.empty()) retire_oldest();
    std::vector<OutputFrame> bumped;
    while (dpb_.bump(bumped)) {}
    dpb_.remove_unused();
    queue_output(bumped);
    std::vector<DecodedPicture> out;
    for (const auto& f : output_) out.push_back(to_output(f));
    output_.clear();
    return out;
}

DecodedPicture H264Decoder::to_output(const OutputFrame& f) {
    DecodedPicture p;
    const PictureInfo& info = *f.info;
    p.tag = info.sample_index;
    p.width = static_cast<std::uint32_t>(info.width);
    p.height = static_cast<std::uint32_t>(info.height);
    p.luma_stride = p.width;
    p.chroma_stride = p.width - p.width / 2;
    p.matrix_coefficients = info.matrix_coefficients;
    p.full_range = info.video_full_range_flag != 0;
    if (info.error) p.error = info.error->message();
    p.concealed = info.concealed;
    // Decoded before the recovery point's picture, shown at or after it.
    if (info.whole_at_recovery && recovery_ && recovery_->poc && f.poc >= *recovery_->poc) {
        p.error.clear();
        if (!recovery_->point.exact_match) p.concealed = std::string(approximate_recovery);
    }
    const FrameBuffer& frame = *f.frame;
    const bool whole_rows = info.crop_x == 0 && info.crop_y == 0 &&
                            static_cast<std::uint64_t>(info.width) == frame.luma_stride() &&
                            static_cast<std::uint64_t>(info.width - info.width / 2) == frame.chroma_stride();
    // A frame still held elsewhere (a reference) is finished: its planes are
    // shared rather than copied. Only a frame nothing else holds is reused
    // by acquire_frame, so nothing writes it while a picture shares it.
    std::shared_ptr<const FrameBuffer> held;
    if (whole_rows && !frame.planes_lent() && frame.complete() &&
        static_cast<std::uint64_t>(info.height) <= 16 * frame.height_mbs())
        for (const auto& mine : frames_)
            if (mine.get() == &frame) {
                if (mine.use_count() > 2) held = mine;
                break;
            }
    if (held) {
        const auto luma_bytes = static_cast<std::size_t>(info.height) * p.luma_stride;
        const auto chroma_bytes = static_cast<std::size_t>(info.height - info.height / 2) * p.chroma_stride;
        p.luma = PlaneBytes::shared(frame.y().first(luma_bytes), held);
        p.cb = PlaneBytes::shared(frame.cb().first(chroma_bytes), held);
        p.cr = PlaneBytes::shared(frame.cr().first(chroma_bytes), held);
        return p;
    }
    // Planes handed back by the caller are refilled; much larger ones (a size change) are freed.
    CroppedPlanes planes;
    const std::size_t luma_bytes = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
    while (!spare_planes_.empty()) {
        CroppedPlanes spare = std::move(spare_planes_.back());
        spare_planes_.pop_back();
        if (spare.y.capacity() <= 2 * luma_bytes) {
            planes = std::move(spare);
            break;
        }
    }
    if (planes.y.capacity() == 0) {
        prime_spare_planes(*f.frame);
        // This picture takes one of them too, so that it trades with its
        // frame rather than copying the frame into planes made page by page.
        if (!spare_planes_.empty()) {
            planes = std::move(spare_planes_.back());
            spare_planes_.pop_back();
        }
    }
    // A frame that only this picture still holds (no reference, no other
    // queue) gives its planes away rather than copying them, where the
    // picture shows the full coded width from the top.
    bool traded = false;
    if (whole_rows)
        for (auto& held : frames_)
            if (held.get() == &frame) {
                traded = held.use_count() == 2 && held->trade_planes(static_cast<std::uint64_t>(info.height), planes);
                break;
            }
    if (!traded)
        frame.crop_planes_into(static_cast<std::uint64_t>(info.crop_x), static_cast<std::uint64_t>(info.crop_y),
                               static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height), planes);
    p.luma = std::move(planes.y);
    p.cb = std::move(planes.cb);
    p.cr = std::move(planes.cr);
    return p;
}

std::size_t H264Decoder::spare_target() const { return std::clamp<std::size_t>(dpb_.reorder_limit + 2, 4, 8); }

void H264Decoder::prime_spare_planes(const FrameBuffer& frame) {
    // The planes a keyframe's burst will need, reserved (not touched) while
    // the first pictures are made rather than allocated during the burst;
    // frame-sized, so a frame can take them in exchange for its own.
    spare_planes_.reserve(spare_target());
    while (spare_planes_.size() + 1 < spare_target()) {
        CroppedPlanes p;
        p.y.reserve(frame.y().size());
        p.cb.reserve(frame.cb().size());
        p.cr.reserve(frame.cr().size());
        spare_planes_.push_back(std::move(p));
    }
}

std::optional<H264Error> H264Decoder::refusal() const {
    std::optional<H264Error> first;
    for (const auto& sps : params_.sps) {
        if (!sps) continue;
        auto ok = sps->check_supported();
        if (ok) return std::nullopt;
        if (!first) first = ok.error();
    }
    return first;
}

std::optional<H264Error> H264Decoder::take_error() {
    auto e = std::move(deferred_);
    deferred_.reset();
    return e;
}

Result<void> H264Decoder::decode_nal(std::span<const std::uint8_t> nal, std::uint64_t sample_index) {
    if (nal.empty()) return {};
    const std::uint8_t header = nal[0];
    if (header & 0x80) return invalid("forbidden_zero_bit set");
    const auto ref_idc = static_cast<std::uint8_t>((header >> 5) & 3);
    const auto type = static_cast<std::uint8_t>(header & 31);
    switch (type) {
        case 1:
        case 5: return decode_slice(nal, ref_idc, type, sample_index);
        case 2:
        case 3:
        case 4: return unsupported("data partitioning (Extended profile)");
        case 6:
            // Only where decoding starts does a recovery point matter (see `RecoveryStart`).
            if (auto point = read_recovery_point(nal.subspan(1))) sei_recovery_ = *point;
            return {};
        case 7:
        case 8: return store_parameter_set(params_, nal);
        case 10:
        case 11: decode_picture(); return {};
        default: return {};
    }
}

namespace {

bool is_new_picture(const SliceHeader& a, const SliceHeader& b, std::uint32_t poc_type) {
    if (a.frame_num != b.frame_num || a.pic_parameter_set_id != b.pic_parameter_set_id ||
        a.field_pic_flag != b.field_pic_flag || a.bottom_field_flag != b.bottom_field_flag ||
        (a.nal_ref_idc == 0) != (b.nal_ref_idc == 0) || a.idr != b.idr)
        return true;
    if (a.idr && b.idr && a.idr_pic_id != b.idr_pic_id) return true;
    if (poc_type == 0 &&
        (a.pic_order_cnt_lsb != b.pic_order_cnt_lsb || a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom))
        return true;
    if (poc_type == 1 && a.delta_pic_order_cnt != b.delta_pic_order_cnt) return true;
    return false;
}

std::uint32_t max_frame_num_of(const Sps& sps) { return 1u << std::min<std::uint32_t>(sps.log2_max_frame_num, 16); }

}  // namespace

Result<void> H264Decoder::decode_slice(std::span<const std::uint8_t> nal, std::uint8_t ref_idc, std::uint8_t type,
                                       std::uint64_t sample_index) {
    // The slice buffers take turns with the jobs': each grows at once to the
    // largest slice seen and a quarter more, so a keyframe a little larger
    // than the last does not grow one again.
    if (rbsp_.capacity() < nal.size()) {
        rbsp_room_ = std::max(rbsp_room_, nal.size() + nal.size() / 4);
        rbsp_.reserve(rbsp_room_);
    }
    unescape_rbsp_into(nal.subspan(1), rbsp_);
    SliceHeader& h = header_;
    if (auto r = parse_slice_header_into(rbsp_, ref_idc, type, params_, h, &weight_room_); !r) return std::unexpected(r.error());
    if (!h.pps || !h.sps) return missing("PPS");
    if (auto r = h.sps->check_supported(); !r) return std::unexpected(r.error());
    if (h.pps->num_slice_groups > 1) return unsupported("slice groups (FMO)");
    if (h.field_pic_flag) return unsupported("field pictures");
    if (h.kind == SliceType::SP || h.kind == SliceType::SI) return unsupported("SP/SI slices");
    if (h.redundant_pic_cnt > 0) return {};
    // Slices may come in any order (arbitrary slice order): each is placed by
    // its first macroblock and the picture is filtered after its last, so a
    // slice at macroblock 0 opens a new picture only when the current one
    // already has its slice there.
    const bool continues = has_current_ && !is_new_picture(current_.first, h, h.sps->pic_order_cnt_type) &&
                           (h.first_mb_in_slice != 0 || !current_.has_first_mb) && current_.sps == h.sps;
    if (!continues) {
        decode_picture();
        // Before any picture, a slice past macroblock 0 starts one that only
        // counts once its first slice comes.
        start_picture(h, h.sps, sample_index);
        current_.unanchored = h.first_mb_in_slice != 0 && !active_sps_before_;
    }
    auto dequant = dequant_tables(h.pps);
    if (!has_current_) return invalid("slice without a started picture");
    const std::uint32_t max_frame_num = max_frame_num_of(*h.sps);
    if (jobs_.size() <= current_.slice_count) jobs_.emplace_back();
    SliceJob& job = jobs_[current_.slice_count];
    auto lists = dpb_.build_ref_lists_into(h, current_.pic_order_cnt, max_frame_num, ref_scratch_, job.list0, job.list1,
                                           start_ ? &*start_ : nullptr);
    const char* fault = nullptr;
    if (lists && (h.kind == SliceType::P || h.kind == SliceType::B)) {
        if (job.list0.empty()) fault = "no reference pictures available for inter slice";
        else if (h.kind == SliceType::B && job.list1.empty()) fault = "empty RefPicList1 in B slice";
    }
    if (!lists || fault) {
        // The job's lists hold frames; the pool only reuses frames nothing holds.
        job.list0.clear();
        job.list1.clear();
        const H264Error e = !lists ? lists.error() : H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd, fault};
        if (!current_.error) current_.error = e;
        return std::unexpected(e);
    }
    if (h.first_mb_in_slice == 0) current_.has_first_mb = true;
    std::swap(job.header, header_);
    std::swap(job.rbsp, rbsp_);
    job.dequant = std::move(dequant);
    ++current_.slice_count;
    return {};
}

std::shared_ptr<const DequantTables> H264Decoder::dequant_tables(const std::shared_ptr<const Pps>& pps) {
    for (const auto& [key, tables] : dequant_cache_)
        if (key == pps) return tables;
    // A parameter set repeated at each keyframe is a new object with the same
    // lists: its tables are the ones made already.
    for (auto& [key, tables] : dequant_cache_)
        if (key && key->scaling_raster == pps->scaling_raster) {
            key = pps;
            return tables;
        }
    prune_scale_cache(dequant_cache_, params_.pps);
    auto tables = std::make_shared<const DequantTables>(make_dequant_tables(pps->scaling_raster));
    dequant_cache_.emplace_back(pps, tables);
    return tables;
}

std::shared_ptr<FrameBuffer> H264Decoder::acquire_frame(std::uint64_t width_mbs, std::uint64_t height_mbs,
                                                        std::int32_t poc) {
    // Frames are large: reusing a released one saves the allocation and its page faults.
    for (auto& f : frames_)
        if (f.use_count() == 1 && f->width_mbs() == width_mbs && f->height_mbs() == height_mbs) {
            f->reuse(decode_order_++, poc);
            return f;
        }
    std::erase_if(frames_, [](const std::shared_ptr<FrameBuffer>& f) { return f.use_count() == 1; });
    auto f = std::make_shared<FrameBuffer>(width_mbs, height_mbs, decode_order_++, poc);
    if (frames_.size() < 40) frames_.push_back(f);
    return f;
}

std::shared_ptr<PictureInfo> H264Decoder::picture_info(const Sps& sps, std::uint64_t sample_index, bool idr) {
    std::shared_ptr<PictureInfo> info;
    for (auto& held : infos_)
        if (held.use_count() == 1) {
            info = held;
            break;
        }
    if (!info) {
        info = std::make_shared<PictureInfo>();
        if (infos_.size() < 40) infos_.push_back(info);
    }
    *info = PictureInfo::describe(sps, sample_index, idr);
    return info;
}

namespace {

// The slice jobs' lists hold frames, which the pool reuses only once nothing holds them.
void release_slice_jobs(std::vector<H264Decoder::SliceJob>& jobs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        H264Decoder::SliceJob& job = jobs[i];
        job.list0.clear();
        job.list1.clear();
        job.dequant.reset();
        job.header.pps.reset();
        job.header.sps.reset();
    }
}

}  // namespace

void H264Decoder::start_picture(const SliceHeader& h, std::shared_ptr<const Sps> sps, std::uint64_t sample_index) {
    active_sps_before_ = active_sps_ != nullptr;
    // The first picture of a decoder that is not an IDR one is a start
    // point: the frame_num before it is no gap, the pictures before it are
    // absent rather than made up.
    const bool starts_here = !h.idr && !active_sps_;
    std::vector<OutputFrame>& out = bumped_;
    out.clear();
    if (active_sps_ && (active_sps_->pic_width_in_mbs != sps->pic_width_in_mbs ||
                        active_sps_->pic_height_in_map_units != sps->pic_height_in_map_units ||
                        active_sps_->max_dpb_frames() != sps->max_dpb_frames())) {
        while (dpb_.bump(out)) {}
        dpb_.entries.clear();
    }
    active_sps_ = sps;
    dpb_.capacity = sps->max_dpb_frames();
    dpb_.reorder_limit = sps->max_reorder_frames();
    const std::uint32_t max_frame_num = max_frame_num_of(*sps);
    const std::uint64_t w = sps->pic_width_in_mbs, hh = sps->pic_height_in_map_units;
    CurrentPicture& cur = current_;
    cur.conceal_before_idr.clear();
    if (!h.idr) {
        if (!starts_here && h.frame_num != prev_ref_frame_num_ &&
            h.frame_num != (prev_ref_frame_num_ + 1) % max_frame_num) {
            // Held by count: the sliding window of the gap may drop it from the buffer.
            std::shared_ptr<const FrameBuffer> source;
            for (const auto& e : dpb_.entries)
                if (!e.non_existing && (!source || e.frame->decode_order() >= source->decode_order())) source = e.frame;
            // Its samples and what it is worth are copied.
            if (source) await_frame(*source);
            auto make = [&](std::uint32_t, bool) {
                auto frame = acquire_frame(w, hh, 0);
                if (source) frame->fill_from(*source);
                // It stands in for a lost picture: concealed, or failed where
                // its source failed or there was none.
                frame->set_quality(source && source->quality() != FrameQuality::Failed ? FrameQuality::Concealed
                                                                                       : FrameQuality::Failed);
                frame->set_neutral_rows();
                frame->finish();
                DpbEntry e;
                e.frame = std::move(frame);
                e.info = picture_info(*sps, sample_index, false);
                return e;
            };
            auto advance = [&](std::uint32_t fn) {
                if (fn < prev_poc_.prev_frame_num) prev_poc_.prev_frame_num_offset += static_cast<std::int32_t>(max_frame_num);
                prev_poc_.prev_frame_num = fn;
            };
            dpb_.fill_frame_num_gap(prev_ref_frame_num_, h.frame_num, max_frame_num, sps->max_num_ref_frames, make,
                                    advance);
            prev_ref_frame_num_ = (h.frame_num + max_frame_num - 1) % max_frame_num;
        }
    } else {
        cur.conceal_before_idr.assign(dpb_.entries.begin(), dpb_.entries.end());
        dpb_.flush_for_idr(h.no_output_of_prior_pics_flag, out);
        prev_ref_frame_num_ = 0;
        start_.reset();
        recovery_.reset();
    }
    queue_output(out);
    const PicOrderCnt poc = compute_pic_order_cnt(prev_poc_, h, *sps);
    const std::int32_t pic_poc = frame_order_cnt(poc, h);
    // The recovery point message of this picture's access unit, taken here.
    const std::optional<RecoveryPoint> sei = std::exchange(sei_recovery_, std::nullopt);
    if (starts_here) {
        start_ = StartPoint{pic_poc, nullptr};
        if (sei) {
            recovery_ = RecoveryStart{*sei, h.frame_num, max_frame_num, std::nullopt};
            // Outside the buffer and the frame pool: nothing reuses it while the start point holds it.
            auto stand_in = std::make_shared<FrameBuffer>(w, hh, 0, pic_poc);
            stand_in->set_neutral_rows();
            stand_in->set_quality(FrameQuality::Recovering);
            stand_in->finish();
            start_->stand_in = std::move(stand_in);
        }
    }
    if (recovery_ && !recovery_->poc &&
        reaches_recovery(recovery_->point, recovery_->start_frame_num, h.frame_num, h.nal_ref_idc != 0,
                         recovery_->max_frame_num))
        recovery_->poc = pic_poc;
    // Copied with the weight table's room kept whether the first slice has one or not.
    if (h.pred_weight_table && !cur.first.pred_weight_table) cur.first.pred_weight_table.emplace(std::move(first_weight_room_));
    else if (!h.pred_weight_table && cur.first.pred_weight_table) {
        first_weight_room_ = std::move(*cur.first.pred_weight_table);
        cur.first.pred_weight_table.reset();
    }
    cur.first = h;
    cur.slice_count = 0;
    cur.frame = acquire_frame(w, hh, pic_poc);
    if (h.nal_ref_idc == 0) cur.frame->drop_motion();
    cur.sps = std::move(sps);
    cur.poc = poc;
    cur.pic_order_cnt = pic_poc;
    cur.sample_index = sample_index;
    cur.idr = h.idr;
    cur.has_first_mb = false;
    cur.unanchored = false;
    cur.error.reset();
    has_current_ = true;
}

void H264Decoder::drop_unanchored_picture() {
    while (!in_flight_.empty()) retire_oldest();
    release_slice_jobs(jobs_, current_.slice_count);
    current_.slice_count = 0;
    current_.frame.reset();
    current_.conceal_before_idr.clear();
    // Nothing was decoded before this picture: back to a decoder that has
    // started none, keeping the parameter sets.
    dpb_.entries.clear();
    output_.clear();
    active_sps_.reset();
    start_.reset();
    recovery_.reset();
    prev_poc_ = {};
    prev_ref_frame_num_ = 0;
    dropped_ = H264Error{H264Error::Kind::Invalid, BitError::UnexpectedEnd,
                         "stream does not start with the first slice of a picture"};
    if (!deferred_) deferred_ = dropped_;
}

void H264Decoder::decode_picture() {
    if (!has_current_) return;
    has_current_ = false;
    CurrentPicture& cur = current_;
    if (cur.unanchored && !cur.has_first_mb) return drop_unanchored_picture();
    std::unique_ptr<PictureJob> job;
    if (!spare_jobs_.empty()) {
        job = std::move(spare_jobs_.back());
        spare_jobs_.pop_back();
    } else {
        job = std::make_unique<PictureJob>();
    }
    job->slices.swap(jobs_);
    job->slice_count = std::exchange(cur.slice_count, 0);
    job->frame = cur.frame;
    job->state_frame = cur.frame;
    if (!pool_.empty()) {
        job->state = std::move(pool_.back());
        pool_.pop_back();
    }
    if (!job->state) job->state = std::make_unique<PictureDecodeState>();
    job->info = picture_info(*cur.sps, cur.sample_index, cur.idr);
    job->error = std::move(cur.error);
    cur.error.reset();
    job->poc = cur.pic_order_cnt;
    using Recovery = PictureJob::Recovery;
    job->recovery = !recovery_             ? Recovery::None
                    : !recovery_->poc      ? Recovery::Pending
                    : cur.pic_order_cnt < *recovery_->poc ? Recovery::Before
                                                          : Recovery::After;
    job->recovery_exact = !recovery_ || recovery_->point.exact_match;
    job->conceal_newest = cur.idr;
    if (cur.idr) job->conceal_candidates.swap(cur.conceal_before_idr);
    else job->conceal_candidates.assign(dpb_.entries.begin(), dpb_.entries.end());
    job->beside_references = threads_ > 1;
    std::shared_ptr<const PictureInfo> info = job->info;
    hand_out(std::move(job));

    const SliceHeader& h = cur.first;
    const bool mmco5 = has_mmco5(h);
    if (mmco5 && recovery_ && recovery_->poc) recovery_->poc = std::numeric_limits<std::int32_t>::min();
    if (h.nal_ref_idc != 0) prev_ref_frame_num_ = mmco5 ? 0 : h.frame_num;
    advance_pic_order_state(prev_poc_, h, cur.poc);
    std::vector<OutputFrame>& out = bumped_;
    out.clear();
    dpb_.store_picture(h, std::move(cur.frame), std::move(info), cur.pic_order_cnt, max_frame_num_of(*cur.sps),
                       cur.sps->max_num_ref_frames, out);
    queue_output(out);
    // Nothing from before a start point is referenced any more once every
    // picture before it has left the buffer: after operation 5, or once the
    // buffer holds all the reference frames the stream keeps.
    if (start_ && (mmco5 || dpb_.reference_count() >= std::max<std::uint32_t>(cur.sps->max_num_ref_frames, 1)))
        start_.reset();
}

void H264Decoder::hand_out(std::unique_ptr<PictureJob> job) {
    PictureJob& handed = *job;
    in_flight_.push_back(std::move(job));
    // A decoder's first picture is decoded here: a keyframe decoded alone
    // (a thumbnail) costs no workers.
    if (threads_ <= 1 || (!queue_ && handed.frame->decode_order() == 0)) {
        handed.decode();
        retire_oldest();
        return;
    }
    if (!queue_) queue_ = std::make_unique<PictureQueue>(threads_);
    queue_->give(handed);
    while (in_flight_.size() > max_in_flight()) retire_oldest();
}

void H264Decoder::retire_oldest() {
    if (in_flight_.empty()) return;
    std::unique_ptr<PictureJob> job = std::move(in_flight_.front());
    in_flight_.erase(in_flight_.begin());
    await_frame(*job->frame);
    if (job->decode_error && !deferred_) deferred_ = std::move(job->decode_error);
    job->decode_error.reset();
    release_slice_jobs(job->slices, job->slice_count);
    job->slice_count = 0;
    // Its slice jobs serve the next picture when none is being gathered (with
    // one thread, always): their headers' and lists' room stays in one set.
    if (current_.slice_count == 0) jobs_.swap(job->slices);
    if (job->state) {
        job->state->picture.reset();
        job->state->conceal_from = nullptr;
        // Enough for every picture in flight and the one being gathered.
        if (pool_.size() < std::max<std::size_t>(4, max_in_flight() + 1)) pool_.push_back(std::move(job->state));
        job->state.reset();
    }
    job->frame.reset();
    job->state_frame.reset();
    job->info.reset();
    job->conceal_candidates.clear();
    spare_jobs_.push_back(std::move(job));
}

bool H264Decoder::in_flight(const FrameBuffer& frame) const {
    return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const auto& job) { return job->frame.get() == &frame; });
}

void H264Decoder::await_frame(const FrameBuffer& frame) {
    // This thread is one of the decoder's: it decodes queued pictures
    // while it waits (the frame's own too, if no worker has started it).
    while (!frame.finished())
        if (!queue_ || !queue_->run_next()) break;
    frame.await_finished();
}

// ---------------------------------------------------------------------------
// The movie front's decoder

namespace {

class MovieDecoder final : public H264Decoding {
public:
    explicit MovieDecoder(std::unique_ptr<H264Decoder> d) : d_(std::move(d)) {}
    std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t> sample,
                                                                          std::uint64_t tag) override {
        std::vector<DecodedPicture> out;
        if (auto r = d_->decode_own_sample_into(sample, tag, out); !r) return std::unexpected(r.error().message());
        return out;
    }
    std::vector<DecodedPicture> flush() override { return d_->flush(); }
    std::vector<DecodedPicture> take_through(std::uint64_t tag) override {
        std::vector<DecodedPicture> out;
        d_->take_queued_through(tag, out);
        return out;
    }
    void recycle(DecodedPicture&& picture) override { d_->recycle(std::move(picture)); }

private:
    std::unique_ptr<H264Decoder> d_;
};

}  // namespace

H264DecoderFactory h264_decoder_factory(unsigned threads) {
    return [threads](std::span<const std::uint8_t> avcc) -> std::expected<std::unique_ptr<H264Decoding>, std::string> {
        auto d = H264Decoder::from_avcc(avcc, threads);
        if (!d) return std::unexpected(d.error().message());
        if (auto refused = (*d)->refusal()) return std::unexpected(refused->message());
        return std::make_unique<MovieDecoder>(std::move(*d));
    };
}

}  // namespace wavelark::video::h264
