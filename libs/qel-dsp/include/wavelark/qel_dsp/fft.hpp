#pragma once
// Complex single-precision transforms, in place and unnormalised: a forward
// then an inverse transform multiplies by the size. Plans are made once per
// size and direction for the whole process, under one lock (the planner is
// not thread-safe); making a plan or a buffer allocates, executing one never
// does and may run on any thread. (FFTW's in-place plans take scratch memory
// on every run, so a buffer carries its own second half and a run goes from
// one to the other; the result is read through the same buffer.)

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace wavelark::qel_dsp {

enum class FftDirection : unsigned char { Forward, Inverse };

// n complex values, aligned as the plans expect. Starts at 0. data() may
// point elsewhere after a transform: take it again rather than keep it.
class FftBuffer {
public:
    FftBuffer() = default;
    explicit FftBuffer(std::size_t n);

    std::size_t size() const { return size_; }
    std::complex<float>* data() { return data_.get(); }
    const std::complex<float>* data() const { return data_.get(); }
    std::span<std::complex<float>> values() { return {data_.get(), size_}; }
    std::complex<float>& operator[](std::size_t i) { return data_[i]; }
    const std::complex<float>& operator[](std::size_t i) const { return data_[i]; }

private:
    struct Free {
        void operator()(std::complex<float>* p) const;
    };
    friend class FftPlan;
    std::unique_ptr<std::complex<float>[], Free> data_;
    std::unique_ptr<std::complex<float>[], Free> spare_;
    std::size_t size_ = 0;
};

// The process-wide plan of one size and direction; cheap to copy.
class FftPlan {
public:
    FftPlan() = default;
    // Makes the plan on first use of this size and direction (n >= 1).
    static FftPlan get(std::size_t n, FftDirection direction);

    std::size_t size() const { return size_; }
    // Transforms the buffer in place; a buffer of another size is left as it is.
    void execute(FftBuffer& buffer) const;

private:
    void* plan_ = nullptr;
    std::size_t size_ = 0;
};

// A plan with a buffer of its size.
struct Fft {
    FftPlan plan;
    FftBuffer buffer;

    Fft() = default;
    Fft(std::size_t n, FftDirection direction) : plan(FftPlan::get(n, direction)), buffer(n) {}
    void execute() { plan.execute(buffer); }
};

}  // namespace wavelark::qel_dsp
