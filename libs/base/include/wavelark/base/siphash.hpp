#pragma once
// SipHash-1-3 with both keys zero: the hash behind keys that must stay the
// same across runs and machines (the mix layout signature, movie keys).
// Text is fed as its bytes followed by one byte 0xFF, so "ab" + "c" and
// "a" + "bc" hash apart.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wavelark::base {

// Fed piece by piece; `finish` may be called once.
class SipHasher {
public:
    // Whole 8-byte words go straight to the compression once the tail is
    // empty; a byte at a time only around them.
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n > 0 && (length_ & 7) != 0) {
            push(*p++);
            --n;
        }
        for (; n >= 8; p += 8, n -= 8) {
            compress(little_endian_word(p));
            length_ += 8;
        }
        while (n-- > 0) push(*p++);
    }
    void u64(std::uint64_t v) {
        if ((length_ & 7) == 0) {
            compress(v);
            length_ += 8;
            return;
        }
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        bytes(b, 8);
    }
    void byte(std::uint8_t v) { push(v); }
    void text(std::string_view t) {
        bytes(t.data(), t.size());
        byte(0xFF);
    }
    std::uint64_t finish() {
        const std::uint64_t b = tail_ | (std::uint64_t{length_ & 0xFF} << 56);
        v3_ ^= b;
        round();
        v0_ ^= b;
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    void push(unsigned char b) {
        tail_ |= std::uint64_t{b} << (8 * (length_ & 7));
        ++length_;
        if ((length_ & 7) == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    static std::uint64_t little_endian_word(const unsigned char* p) {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
        return w;
    }
    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace wavelark::base
