/*
 * Wraps the real H.264 decoder factory so that work can be measured in samples submitted. Each
 * decoder it makes forwards its calls to an inner decoder, and only decode_sample touches the
 * count. All decoders from one factory add to the caller's single counter, which must outlive them
 * and the factory.
 */
#pragma once
// A decoder that counts the samples it is given, for what a request costs:
// the tests' and the seek benchmark's measure of work.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "wavelark/video/h264/decoder.hpp"
#include "wavelark/video/movie.hpp"

namespace wavelark::video::testing {

inline H264DecoderFactory counting_factory(std::uint64_t& samples, unsigned threads = 1) {
    struct Counted final : H264Decoding {
        std::unique_ptr<H264Decoding> inner;
        std::uint64_t* samples = nullptr;
        std::expected<std::vector<DecodedPicture>, std::string> decode_sample(std::span<const std::uint8_t> sample,
                                                                              std::uint64_t tag) override {
            // Counted before the inner call, so a sample that fails to decode still adds one.
            ++*samples;
            return inner->decode_sample(sample, tag);
        }
        std::vector<DecodedPicture> flush() override { return inner->flush(); }
        std::vector<DecodedPicture> take_through(std::uint64_t tag) override { return inner->take_through(tag); }
        void recycle(DecodedPicture&& p) override { inner->recycle(std::move(p)); }
    };
    // The counter is held by reference and never reset here; a failed make returns its error and
    // leaves the count alone.
    return [&samples, make = h264::h264_decoder_factory(threads)](
               std::span<const std::uint8_t> avcc) -> std::expected<std::unique_ptr<H264Decoding>, std::string> {
        auto inner = make(avcc);
        if (!inner) return std::unexpected(inner.error());
        auto counted = std::make_unique<Counted>();
        counted->inner = std::move(*inner);
        counted->samples = &samples;
        return counted;
    };
}

}  // namespace wavelark::video::testing
