// The completion of picture rows: deblocked once the row below is decoded,
// then published; and the per-picture state set up for a new frame.

#include <wavelark/video/h264/slicedec.hpp>

#include <wavelark/video/h264/deblock.hpp>
#include <wavelark/video/h264/inter.hpp>
#include <wavelark/video/h264/intra.hpp>
#include <wavelark/video/h264/tables.hpp>
#include <wavelark/video/h264/transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "read.hpp"
#include "slicedec_common.hpp"
#include "slicedec_helpers.hpp"

namespace wavelark::video::h264 {

using namespace detail;
using namespace slicedec_detail;

// ---------------------------------------------------------------------------
// Row completion

namespace {

// A frame's storage holds whatever an earlier frame left, so a macroblock no
// slice decoded is set from the picture the driver chose to conceal from
// (its co-located samples), or mid-grey without one, as a row no slice
// reached is; and counted.
void conceal_undecoded(PictureDecodeState& pic, std::uint64_t row) {
    if (!pic.picture || !pic.picture->planes_lent()) return;
    const std::uint64_t lw = pic.planes.width, cw = pic.planes.chroma_width;
    for (std::uint64_t x = 0; x < pic.width_mbs; ++x) {
        if (pic.macroblocks[row * pic.width_mbs + x].slice_num != slice_not_decoded) continue;
        ++pic.lost_macroblocks;
        // Chosen at the first lost macroblock: the choice may wait for
        // pictures decoded beside this one to be finished.
        if (pic.choose_conceal_from) {
            pic.conceal_from = pic.choose_conceal_from();
            pic.choose_conceal_from = nullptr;
        }
        const FrameBuffer* from = pic.conceal_from;
        for (std::uint64_t l = 0; l < 16; ++l) {
            const std::uint64_t at = (16 * row + l) * lw + 16 * x;
            if (from) std::memcpy(pic.planes.y.data() + at, from->y().data() + at, 16);
            else std::memset(pic.planes.y.data() + at, 128, 16);
        }
        for (std::uint64_t l = 0; l < 8; ++l) {
            const std::uint64_t at = (8 * row + l) * cw + 8 * x;
            if (from) {
                std::memcpy(pic.planes.cb.data() + at, from->cb().data() + at, 8);
                std::memcpy(pic.planes.cr.data() + at, from->cr().data() + at, 8);
            } else {
                std::memset(pic.planes.cb.data() + at, 128, 8);
                std::memset(pic.planes.cr.data() + at, 128, 8);
            }
        }
    }
}

}  // namespace

void note_reference_quality(PictureDecodeState& pic, FrameQuality quality) {
    if (quality == FrameQuality::Recovering) pic.read_recovering = true;
    else pic.reference_quality = std::max(pic.reference_quality, quality);
}

void finish_rows(PictureDecodeState& pic, bool final) {
    const std::uint64_t filter_limit = final ? pic.height_mbs : (pic.complete_rows == 0 ? 0 : pic.complete_rows - 1);
    // Rows reach the filter in order, and it reads no row below the one it filters.
    while (pic.filled_rows < filter_limit) conceal_undecoded(pic, pic.filled_rows++);
    while (pic.deblocked_rows < filter_limit) {
        if (pic.skip_deblocking) {
            pic.deblocked_rows = filter_limit;
            break;
        }
        const std::uint64_t row = pic.deblocked_rows;
        for (std::uint64_t x = 0; x < pic.width_mbs; ++x)
            (void)deblock_macroblock(pic, row * pic.width_mbs + x, pic.width_mbs);
        ++pic.deblocked_rows;
    }
    const std::uint64_t publish_limit = final ? pic.height_mbs : (pic.deblocked_rows == 0 ? 0 : pic.deblocked_rows - 1);
    while (pic.published_rows < publish_limit) {
        const std::uint64_t row = pic.published_rows;
        if (pic.picture) pic.picture->set_row(row, pic);
        // Nothing in this picture reads the row's records again: they are
        // made undecoded for the next picture now, while still in cache,
        // rather than all at its start.
        if (pic.macroblocks.size() >= (row + 1) * pic.width_mbs)
            for (std::uint64_t x = 0; x < pic.width_mbs; ++x)
                pic.macroblocks[row * pic.width_mbs + x].slice_num = slice_not_decoded;
        ++pic.published_rows;
    }
    if (final && pic.picture) pic.picture->take_back_planes(pic.planes);
}

void prepare_picture_state(PictureDecodeState& pic, std::shared_ptr<FrameBuffer> frame) {
    if (pic.picture) pic.picture->take_back_planes(pic.planes);
    const std::uint64_t w = frame->width_mbs(), h = frame->height_mbs();
    if (pic.width_mbs != w || pic.height_mbs != h || pic.macroblocks.size() != w * h) {
        // The planes come from the frame: only the records are made here.
        pic = PictureDecodeState{};
        pic.width_mbs = w;
        pic.height_mbs = h;
        pic.macroblocks.resize(w * h);
        pic.row_counts.assign(h, 0);
    } else {
        // Publishing each row cleared its records, unless the last picture
        // stopped short or wrote a row after it was published.
        if (pic.published_rows < h || pic.decoded_after_publish)
            for (auto& m : pic.macroblocks) m.slice_num = slice_not_decoded;
        for (auto& e : pic.slices) pic.spare_slices.push_back(std::move(e));
        pic.slices.clear();
        std::fill(pic.row_counts.begin(), pic.row_counts.end(), 0);
    }
    // Decoded straight into the frame's storage.
    frame->lend_planes(pic.planes);
    pic.decoded_count = 0;
    pic.complete_rows = pic.deblocked_rows = pic.published_rows = pic.filled_rows = 0;
    pic.skip_deblocking = false;
    pic.decoded_after_publish = false;
    pic.reference_quality = FrameQuality::Intact;
    pic.read_absent = false;
    pic.read_recovering = false;
    pic.lost_macroblocks = 0;
    pic.conceal_from = nullptr;
    pic.choose_conceal_from = nullptr;
    pic.beside_references = false;
    pic.unjudged_references.clear();
    pic.poc = frame->poc();
    pic.picture = std::move(frame);
}

}  // namespace wavelark::video::h264
