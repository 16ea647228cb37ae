#include "wavelark/shell/icon.hpp"

#include <png.h>

namespace wavelark::shell {
namespace {

constexpr std::uint8_t icon_bytes[] = {
#include "app_icon_png.inc"
};

}  // namespace

std::span<const std::uint8_t> app_icon_png() { return icon_bytes; }

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::unexpected(image.message);
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(message);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& in) {
    if (in.rgba.size() != std::size_t(in.width) * in.height * 4) return std::unexpected(std::string("bad image size"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = in.width;
    image.height = in.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, in.rgba.data(), 0, nullptr))
        return std::unexpected(std::string(image.message));
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, in.rgba.data(), 0, nullptr))
        return std::unexpected(std::string(image.message));
    bytes.resize(size);
    return bytes;
}

}  // namespace wavelark::shell
