/*
 * Keeps the app icon's PNG bytes in the program and decodes PNG data from memory into RGBA pixels,
 * with libpng's message as the error.
 */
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
    // Set before PNG_IMAGE_SIZE, which reads it: four bytes a pixel, so 16 x 16 needs 1024 bytes,
    // whatever the PNG's own format.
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

}  // namespace wavelark::shell
