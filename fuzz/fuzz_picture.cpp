// libFuzzer target for picture decoding. The first byte picks the entry:
//   0  a raw ProRes frame (the second byte picks the output depth)
//   1  a movie through the movie front: description, exact pictures, thumbnails
//   2  a Motion JPEG sample
// Seeds: fuzz/make_picture_corpus.sh.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "wavelark/video/jpeg.hpp"
#include "wavelark/video/movie.hpp"
#include "wavelark/video/prores.hpp"

using namespace wavelark::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const std::uint8_t depth = static_cast<std::uint8_t>(8 + data[1] % 9);
        (void)prores_decode_picture(rest.subspan(1), {depth});
        break;
    }
    case 1: {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(rest.begin(), rest.end());
        auto movie = Movie::open(std::make_shared<MemorySource>(bytes));
        if (!movie) break;
        const std::uint64_t frames = movie->info().frame_count;
        for (std::uint64_t k = 0; k < frames && k < 4; ++k) (void)movie->picture_at_index(k);
        (void)movie->picture_at(0.0, 36);
        (void)movie->picture_at(movie->info().duration / 2, 4);
        break;
    }
    default:
        (void)decode_jpeg_rgba(rest, 1 << 22);
        break;
    }
    return 0;
}
