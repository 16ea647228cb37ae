#include <wavelark/video/h264/slicedec.hpp>

#include "read.hpp"

namespace wavelark::video::h264 {

Result<void> decode_slice_data_cabac(SliceContext&, std::span<const std::uint8_t>) {
    return detail::unsupported("CABAC");
}

}  // namespace wavelark::video::h264
