#pragma once
// Little-endian state readers and shared texts of the effect mappers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wavelark/qel_sesx/fxmap.hpp"

namespace wavelark::qel_sesx::detail {

// Every read is checked against the length; floats need no alignment.
std::optional<std::uint32_t> le_u32(std::span<const std::uint8_t> b, std::size_t at);
std::optional<float> le_f32(std::span<const std::uint8_t> b, std::size_t at);
std::optional<double> finite_f32(std::span<const std::uint8_t> b, std::size_t at);
bool has_signature(std::span<const std::uint8_t> b);
bool has_header(std::span<const std::uint8_t> b, std::uint32_t kind);
bool reverb_measured(const SesxComponent& c);

EffectMapping single_insert(PlannedInsert insert, std::string summary);
std::int64_t round_half_away(double v);

extern const ReportNote value_scale_note;
extern const ReportNote compressor_clamped_note;

}  // namespace wavelark::qel_sesx::detail
