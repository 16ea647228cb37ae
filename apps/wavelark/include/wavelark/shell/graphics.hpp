#pragma once
// The GPU back ends the window may draw through, chosen once before the
// window opens. This build draws through OpenGL 3 alone; the choice and its
// log line stay, so that a platform with more back ends slots in here.
//
// Environment: WAVELARK_GPU_BACKENDS (comma-separated "dx12", "vulkan",
// "gl", "metal") and WAVELARK_DX12_COMPILER ("fxc" or "dxc").

#include <optional>
#include <string>
#include <vector>

#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {

inline constexpr std::string_view graphics_log_target = "wavelark::graphics";

enum class GpuBackend : unsigned char { Dx12, Vulkan, Gl, Metal };
enum class Dx12Compiler : unsigned char { Fxc, Dxc };

struct GpuOptions {
    // Use a device made elsewhere; the choice below is then left alone.
    bool existing_device = false;
    std::vector<GpuBackend> backends;
    Dx12Compiler dx12_compiler = Dx12Compiler::Fxc;
};

// This platform's default set: Direct3D 12 on Windows, OpenGL elsewhere.
std::vector<GpuBackend> default_backends();
// None when unset or when a name is not known.
std::optional<std::vector<GpuBackend>> backends_from_environment(const Environment& env);
std::optional<Dx12Compiler> dx12_compiler_from_environment(const Environment& env);

// "[Gl]", "[Dx12, Vulkan]": the log line's form.
std::string backends_debug_text(const std::vector<GpuBackend>& backends);

void configure_graphics(GpuOptions& options, std::optional<std::vector<GpuBackend>> backends,
                        std::optional<Dx12Compiler> compiler);

}  // namespace wavelark::shell
