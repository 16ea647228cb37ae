#include "wavelark/video/jpeg.hpp"

#include <memory>

#include <turbojpeg.h>

namespace wavelark::video {

namespace {

using Handle = std::unique_ptr<void, int (*)(tjhandle)>;

struct Header {
    int width = 0;
    int height = 0;
};

std::expected<Header, JpegError> read_header(tjhandle handle, std::span<const std::uint8_t> sample) {
    if (sample.empty()) return std::unexpected(JpegError{false, "empty JPEG data"});
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The library takes a non-const pointer but only reads.
    if (tjDecompressHeader3(handle, const_cast<unsigned char*>(sample.data()), static_cast<unsigned long>(sample.size()),
                            &width, &height, &subsampling, &colourspace) != 0) {
        return std::unexpected(JpegError{false, tjGetErrorStr2(handle)});
    }
    if (width <= 0 || height <= 0) return std::unexpected(JpegError{false, "zero JPEG dimension"});
    return Header{width, height};
}

// The smallest reduced size of the library's at least `reach` both ways, or
// the full size.
std::pair<int, int> reduced_size(const Header& h, std::uint32_t reach_width, std::uint32_t reach_height) {
    std::pair<int, int> best{h.width, h.height};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num >= f.denom) continue;  // reductions only
        const int w = TJSCALED(h.width, f);
        const int sh = TJSCALED(h.height, f);
        if (static_cast<std::uint32_t>(w) >= reach_width && static_cast<std::uint32_t>(sh) >= reach_height &&
            static_cast<std::int64_t>(w) * sh < static_cast<std::int64_t>(best.first) * best.second) {
            best = {w, sh};
        }
    }
    return best;
}

}  // namespace

std::expected<JpegPicture, JpegError> decode_jpeg_rgba(std::span<const std::uint8_t> sample, std::uint64_t max_pixels,
                                                       const JpegReach& reach) {
    // One decompressor a thread, kept: making one costs about as much as
    // decoding a small thumbnail.
    thread_local const Handle handle(tjInitDecompress(), &tjDestroy);
    if (!handle) return std::unexpected(JpegError{false, tjGetErrorStr2(nullptr)});
    auto header = read_header(handle.get(), sample);
    if (!header) return std::unexpected(header.error());
    if (static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) > max_pixels) {
        return std::unexpected(JpegError{true, "picture too large"});
    }
    std::pair<int, int> size{header->width, header->height};
    if (reach) {
        const auto [w, h] = reach(static_cast<std::uint32_t>(header->width), static_cast<std::uint32_t>(header->height));
        size = reduced_size(*header, w, h);
    }
    const auto [width, height] = size;
    JpegPicture picture;
    picture.full_width = static_cast<std::uint32_t>(header->width);
    picture.full_height = static_cast<std::uint32_t>(header->height);
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    // Chroma is replicated, not interpolated, as in the other decoders' path
    // through yuv_to_rgba, so a movie looks the same whatever its codec. The
    // library picks the reduction that gives the width and height asked for.
    if (tjDecompress2(handle.get(), const_cast<unsigned char*>(sample.data()), static_cast<unsigned long>(sample.size()),
                      picture.rgba.data(), width, 0, height, TJPF_RGBA, TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        return std::unexpected(JpegError{false, tjGetErrorStr2(handle.get())});
    }
    return picture;
}

}  // namespace wavelark::video
