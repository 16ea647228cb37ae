/*
 * Settles which graphics backends and which DX12 shader compiler the window is given. Two readers
 * turn environment text into optional choices, and configure_graphics puts defaults where a choice
 * is missing, writes both into the options and logs the result. A variable that is unset and one
 * whose text is not understood both come back as an empty optional, so both end in the defaults.
 */
#include "wavelark/shell/graphics.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "wavelark/base/log.hpp"
#include "wavelark/base/text.hpp"

namespace wavelark::shell {
namespace {

// The words must stay lower case: backends_from_environment lowers the text before it compares.
constexpr std::array<std::pair<std::string_view, GpuBackend>, 4> backend_names = {{
    {"dx12", GpuBackend::Dx12}, {"vulkan", GpuBackend::Vulkan}, {"gl", GpuBackend::Gl}, {"metal", GpuBackend::Metal}}};

std::string_view debug_name(GpuBackend b) {
    switch (b) {
        case GpuBackend::Dx12: return "Dx12";
        case GpuBackend::Vulkan: return "Vulkan";
        case GpuBackend::Gl: return "Gl";
        case GpuBackend::Metal: return "Metal";
    }
    return "?";
}

std::string_view platform_word() {
    const std::string_view os = os_name();
    if (os == "windows") return "Windows";
    if (os == "linux") return "Linux";
    if (os == "macos") return "macOS";
    return os;
}

}  // namespace

std::vector<GpuBackend> default_backends() {
#ifdef _WIN32
    return {GpuBackend::Dx12};
#else
    return {GpuBackend::Gl};
#endif
}

// Reads a comma-separated list in order of preference as written, dropping empty items and
// repeats: " Vulkan,,GL,vulkan" gives Vulkan, Gl. One unknown word discards the whole list, so
// "vulkan,foo" gives nullopt.
std::optional<std::vector<GpuBackend>> backends_from_environment(const Environment& env) {
    auto text = env("WAVELARK_GPU_BACKENDS");
    if (!text) return std::nullopt;
    std::vector<GpuBackend> out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string name = base::ascii_lower(base::trim_unicode(rest.substr(0, comma)));
        // After the last item there is no comma; an empty rest ends the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty()) continue;
        bool known = false;
        for (const auto& [word, backend] : backend_names)
            if (word == name) {
                known = true;
                if (std::find(out.begin(), out.end(), backend) == out.end()) out.push_back(backend);
            }
        if (!known) return std::nullopt;
    }
    // Text such as "," names no backend; nullopt lets the defaults apply, where an empty list
    // would count as a choice.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<Dx12Compiler> dx12_compiler_from_environment(const Environment& env) {
    auto text = env("WAVELARK_DX12_COMPILER");
    if (!text) return std::nullopt;
    const std::string name = base::ascii_lower(base::trim_unicode(*text));
    if (name == "fxc") return Dx12Compiler::Fxc;
    if (name == "dxc") return Dx12Compiler::Dxc;
    return std::nullopt;
}

std::string backends_debug_text(const std::vector<GpuBackend>& backends) {
    std::string out = "[";
    for (std::size_t i = 0; i < backends.size(); ++i) {
        if (i) out += ", ";
        out += debug_name(backends[i]);
    }
    return out + "]";
}

void configure_graphics(GpuOptions& options, std::optional<std::vector<GpuBackend>> backends,
                        std::optional<Dx12Compiler> compiler) {
    // With existing_device set, backends and compiler stay as the caller left them and nothing is
    // logged.
    if (options.existing_device) return;
    options.backends = backends ? std::move(*backends) : default_backends();
    options.dx12_compiler = compiler.value_or(Dx12Compiler::Fxc);
    base::log_info(graphics_log_target, "{} graphics: backends={}, DX12 compiler={}", platform_word(),
                   backends_debug_text(options.backends),
                   options.dx12_compiler == Dx12Compiler::Fxc ? "Fxc" : "Dxc");
}

}  // namespace wavelark::shell
