#include "wavelark/video/jpeg.hpp"

#include <memory>

#include <turbojpeg.h>

namespace wavelark::video {

std::expected<JpegPicture, JpegError> decode_jpeg_rgba(std::span<const std::uint8_t> sample,
                                                       std::uint64_t max_pixels) {
    if (sample.empty()) return std::unexpected(JpegError{false, "empty JPEG data"});
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), &tjDestroy);
    if (!handle) return std::unexpected(JpegError{false, tjGetErrorStr2(nullptr)});
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The library takes a non-const pointer but only reads.
    auto* bytes = const_cast<unsigned char*>(sample.data());
    const unsigned long size = static_cast<unsigned long>(sample.size());
    if (tjDecompressHeader3(handle.get(), bytes, size, &width, &height, &subsampling, &colourspace) != 0) {
        return std::unexpected(JpegError{false, tjGetErrorStr2(handle.get())});
    }
    if (width <= 0 || height <= 0) return std::unexpected(JpegError{false, "zero JPEG dimension"});
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels) {
        return std::unexpected(JpegError{true, "picture too large"});
    }
    JpegPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    // Chroma is replicated, not interpolated, as in the other decoders' path
    // through yuv_to_rgba, so a movie looks the same whatever its codec.
    if (tjDecompress2(handle.get(), bytes, size, picture.rgba.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        return std::unexpected(JpegError{false, tjGetErrorStr2(handle.get())});
    }
    return picture;
}

}  // namespace wavelark::video
