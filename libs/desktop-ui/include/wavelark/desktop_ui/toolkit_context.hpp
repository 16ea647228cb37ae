#pragma once
// What the video views need of the window's toolkit beyond FrameHost:
// named textures loaded from RGBA images, the frame clock, and a repaint
// request that another thread may make. The window frame implements
// ToolkitContext beside FrameHost (OpenGL textures there); tests fake it.
// VideoFrameCache is its only user so far.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace wavelark::desktop_ui {

// A texture of the toolkit: what ImGui's draw commands carry as ImTextureID
// (an OpenGL texture name). 0 is none.
using TextureId = std::uint64_t;

// Straight (not premultiplied) RGBA rows, top to bottom, no padding:
// width × height × 4 bytes.
struct TextureImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct TextureOptions {
    bool linear = true;    // linear filtering for magnification and minification
    bool clamp = true;     // clamp at the edges instead of repeating
    bool mipmaps = false;
};

class ToolkitContext {
public:
    virtual ~ToolkitContext() = default;
    // The toolkit's frame clock: seconds since start.
    virtual double frame_clock() const = 0;
    // Makes a texture from the image; `name` is a label for the toolkit's
    // own bookkeeping.
    virtual TextureId load_texture(std::string_view name, const TextureImage& image, TextureOptions options) = 0;
    // Replaces a texture's image in place (the size may change).
    virtual void replace_texture(TextureId texture, const TextureImage& image, TextureOptions options) = 0;
    // The texture may still be drawn by this frame's draw lists: the frame
    // frees it once the frame has been rendered.
    virtual void free_texture(TextureId texture) = 0;
    // A repaint request that any thread may call for as long as it holds the
    // function, also after the window has gone (then it does nothing). It
    // must not wait for the interface thread: the interface joins the
    // decode thread that calls it.
    virtual std::function<void()> repaint_request() = 0;
};

}  // namespace wavelark::desktop_ui
