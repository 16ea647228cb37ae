// Draws the application icon (a 256 x 256 RGBA picture: a rounded dark tile
// with a waveform in the house's amber) and writes it as PNG bytes in a C++
// array for the shell library to embed. Run by the build.

#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int side = 256;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.inc\n");
        return 2;
    }
    std::vector<unsigned char> rgba(side * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            // Rounded square: distance outside a square inset by the corner radius.
            const float r = 48.0f, inset = 16.0f + r;
            const float dx = std::fmax(std::fabs(fx - 128.0f) - (128.0f - inset), 0.0f);
            const float dy = std::fmax(std::fabs(fy - 128.0f) - (128.0f - inset), 0.0f);
            const float tile = clamp01(r + 0.5f - std::sqrt(dx * dx + dy * dy));
            // A decaying sine as the waveform, drawn as a band around its curve.
            const float t = (fx - 40.0f) / 176.0f;
            const float envelope = t < 0.0f || t > 1.0f ? 0.0f : std::sin(3.14159265f * t);
            const float wave = 128.0f - 62.0f * envelope * std::sin(t * 6.0f * 3.14159265f);
            const float band = envelope > 0.0f ? clamp01(5.0f - std::fabs(fy - wave)) : 0.0f;
            unsigned char* p = &rgba[(y * side + x) * 4];
            const float base_r = 0.10f, base_g = 0.11f, base_b = 0.14f;
            const float cr = base_r + (0.96f - base_r) * band, cg = base_g + (0.66f - base_g) * band,
                        cb = base_b + (0.18f - base_b) * band;
            p[0] = static_cast<unsigned char>(std::lround(255.0f * cr));
            p[1] = static_cast<unsigned char>(std::lround(255.0f * cg));
            p[2] = static_cast<unsigned char>(std::lround(255.0f * cb));
            p[3] = static_cast<unsigned char>(std::lround(255.0f * tile));
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = side;
    image.height = side;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return 1;
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) return 1;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    for (png_alloc_size_t i = 0; i < size; ++i) std::fprintf(out, "%u,%s", bytes[i], i % 24 == 23 ? "\n" : "");
    std::fputc('\n', out);
    return std::fclose(out) == 0 ? 0 : 1;
}
