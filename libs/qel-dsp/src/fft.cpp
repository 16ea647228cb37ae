#include "wavelark/qel_dsp/fft.hpp"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace wavelark::qel_dsp {

namespace {

std::mutex& planner_lock() {
    static std::mutex m;
    return m;
}

// Plans live as long as the process: instances share them and may outlive
// any owner we could pick.
std::map<std::pair<std::size_t, FftDirection>, fftwf_plan>& plans() {
    static auto* p = new std::map<std::pair<std::size_t, FftDirection>, fftwf_plan>();
    return *p;
}

}  // namespace

namespace {
std::complex<float>* zeroed(std::size_t n) {
    auto* p = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(std::complex<float>) * n));
    if (p == nullptr) throw std::bad_alloc();
    for (std::size_t i = 0; i < n; ++i) new (p + i) std::complex<float>(0.0f, 0.0f);
    return p;
}
}  // namespace

FftBuffer::FftBuffer(std::size_t n) : size_(n) {
    if (n == 0) return;
    data_.reset(zeroed(n));
    spare_.reset(zeroed(n));
}

void FftBuffer::Free::operator()(std::complex<float>* p) const { fftwf_free(p); }

FftPlan FftPlan::get(std::size_t n, FftDirection direction) {
    FftPlan out;
    if (n == 0) return out;
    std::lock_guard lock(planner_lock());
    auto& cache = plans();
    auto it = cache.find({n, direction});
    if (it == cache.end()) {
        // Planned on a scratch buffer of our own alignment; every FftBuffer
        // has the same, so the plan runs on any of them.
        FftBuffer scratch(n);
        auto* in = reinterpret_cast<fftwf_complex*>(scratch.data_.get());
        auto* out = reinterpret_cast<fftwf_complex*>(scratch.spare_.get());
        fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out,
                                            direction == FftDirection::Forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                            FFTW_ESTIMATE);
        if (plan == nullptr) throw std::bad_alloc();
        it = cache.emplace(std::pair{n, direction}, plan).first;
    }
    out.plan_ = it->second;
    out.size_ = n;
    return out;
}

void FftPlan::execute(FftBuffer& buffer) const {
    if (plan_ == nullptr || buffer.size() != size_) return;
    auto* in = reinterpret_cast<fftwf_complex*>(buffer.data_.get());
    auto* out = reinterpret_cast<fftwf_complex*>(buffer.spare_.get());
    fftwf_execute_dft(static_cast<fftwf_plan>(plan_), in, out);
    std::swap(buffer.data_, buffer.spare_);
}

}  // namespace wavelark::qel_dsp
