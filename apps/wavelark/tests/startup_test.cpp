/*
 * Checks what the program makes of its command line, environment and saved window size at start:
 * options, control port, documents, folders and graphics choice. Variables are passed in as an
 * Environment built by env_of, not set in the process, and most rules are tables of an input and
 * its expected result, with an empty optional for "no value". The graphics test works in two
 * steps, from the environment to a choice and from that choice into GpuOptions.
 */
#include <gtest/gtest.h>

#include <map>

#include "test_environment.hpp"
#include "wavelark/shell/graphics.hpp"
#include "wavelark/shell/startup.hpp"

namespace wavelark::shell {
namespace {

using test::env_of;

TEST(Startup, VersionLineAndOptions) {
    EXPECT_EQ(version_line(), "Tovrin Audio 0.6.13");
    EXPECT_TRUE(read_options({"--demo", "a.wav", "-V"}, env_of({})).version);
    EXPECT_TRUE(read_options({"--version", "--demo"}, env_of({})).version);
    // --sample turns on the demo just as --demo does. An unknown word with two dashes is dropped,
    // while "-x" with one dash counts as a document.
    const StartupOptions o = read_options({"--sample", "--no-audio", "--unknown", "-x"}, env_of({}));
    EXPECT_TRUE(o.demo);
    EXPECT_TRUE(o.no_audio);
    EXPECT_EQ(o.documents, std::vector<std::string>{"-x"});
    // Options match as whole words, so a value added with "=" makes it a different, unknown
    // option.
    EXPECT_FALSE(read_options({"--no-audio=1"}, env_of({})).no_audio);
}

TEST(Startup, PortRules) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> port;
    };
    // One plus sign and leading zeros are accepted, but no blanks. 65536 is refused and does not
    // wrap round to 0, and the last case is too large even for 64 bits, so overflow has to be
    // caught while the digits are read.
    const Case cases[] = {
        {"8080", 8080}, {"+8080", 8080}, {"08080", 8080}, {"0", 0},        {"65535", 65535},
        {"65536", {}},  {"99999", {}},   {"+", {}},       {"-", {}},       {"-1", {}},
        {"", {}},       {" 80", {}},     {"80 ", {}},     {"8+0", {}},     {"++80", {}},
        {"abc", {}},    {"0x50", {}},    {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << "'" << c.text << "'";
}

TEST(Startup, ControlPortTakesTheFirstOptionThenTheEnvironment) {
    const auto env9000 = env_of({{"WAVELARK_CONTROL_PORT", "9000"}});
    struct Case {
        std::vector<std::string> args;
        Environment env;
        std::optional<std::uint16_t> port;
    };
    // If the first --control has no usable value, the environment is asked next: "65536" gives
    // 9000 here. "0" is a valid port and so wins over the environment.
    const Case cases[] = {
        {{"--control", "8080", "--control", "9090"}, env9000, 8080},
        {{"--control", "abc"}, env9000, 9000},
        {{"--control"}, env9000, 9000},
        {{"--control", "+"}, env9000, 9000},
        {{"--control", "-"}, env9000, 9000},
        {{"--control", "65536"}, env9000, 9000},
        {{"--control", "0"}, env9000, 0},
        // A later --control is never consulted.
        {{"--control", "x", "--control", "7000"}, env_of({}), std::nullopt},
        {{}, env_of({{"WAVELARK_CONTROL_PORT", "-1"}}), std::nullopt},
        {{}, env_of({{"WAVELARK_CONTROL_PORT", ""}}), std::nullopt},
        {{}, env_of({{"WAVELARK_CONTROL_PORT", " 80"}}), std::nullopt},
        {{}, env_of({{"WAVELARK_CONTROL_PORT", "99999"}}), std::nullopt},
        {{}, env_of({}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(control_port(c.args, c.env), c.port) << testing::PrintToString(c.args);
}

TEST(Startup, DocumentArguments) {
    using V = std::vector<std::string>;
    EXPECT_EQ(collect_document_args({"a.wav", "--control", "8080", "b.mid"}), (V{"a.wav", "b.mid"}));
    EXPECT_EQ(collect_document_args({"--control", "8080"}), V{});
    EXPECT_EQ(collect_document_args({"-"}), V{"-"});
    // Anything that begins with two dashes is dropped, even "--" itself, which does not mark the
    // end of the options. A single "-" is kept.
    EXPECT_EQ(collect_document_args({"--", "--x.wav", "--demo", "--control=5", "c.wlark"}), V{"c.wlark"});
    // Every value after a --control is skipped, not only the first.
    EXPECT_EQ(collect_document_args({"--control", "1", "--control", "d.wav", "e.wav"}), V{"e.wav"});
}

TEST(Startup, WindowSizes) {
    struct Case {
        desktop_ui::WindowSize saved;
        WindowExtent size;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both sides must be finite and at least 960 by 600. If one is not, both fall back, so 959 by
    // 2000 gives 1600 by 1000. Sides that are too large are cut to 16384, but infinity is not
    // treated as large.
    const Case cases[] = {
        {{1200.0f, 800.0f}, {1200.0f, 800.0f}},   {{960.0f, 600.0f}, {960.0f, 600.0f}},
        {{959.0f, 2000.0f}, {1600.0f, 1000.0f}},  {{2000.0f, 599.0f}, {1600.0f, 1000.0f}},
        {{inf, 1000.0f}, {1600.0f, 1000.0f}},     {{1200.0f, nan}, {1600.0f, 1000.0f}},
        {{20000.0f, 20000.0f}, {16384.0f, 16384.0f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initial_window_size(c.saved), c.size) << c.saved.width << "x" << c.saved.height;
}

TEST(Startup, SettingsFolders) {
    using P = std::optional<std::filesystem::path>;
    EXPECT_EQ(settings_dir(env_of({{"WAVELARK_CONFIG_DIR", "/cfg"}, {"XDG_CONFIG_HOME", "/x"}})), P("/cfg"));
    // Set but empty: no settings folder at all, whatever else is set.
    EXPECT_EQ(settings_dir(env_of({{"WAVELARK_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/x"}, {"APPDATA", "/a"},
                                   {"HOME", "/h"}})),
              P());
#ifndef _WIN32
    // The program's own folder name is added below XDG_CONFIG_HOME, whereas WAVELARK_CONFIG_DIR is
    // used exactly as given.
    EXPECT_EQ(settings_dir(env_of({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})), P("/x/Tovrin Audio"));
    // An empty XDG_CONFIG_HOME counts as unset and HOME is used, unlike an empty
    // WAVELARK_CONFIG_DIR, which ends the search.
    EXPECT_EQ(settings_dir(env_of({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}})), P("/h/.config/Tovrin Audio"));
    EXPECT_EQ(settings_dir(env_of({})), P());
#endif
    EXPECT_EQ(ui_state_path(env_of({{"WAVELARK_CONFIG_DIR", "/cfg"}})), P("/cfg/ui.json"));
    EXPECT_EQ(ui_state_path(env_of({{"WAVELARK_CONFIG_DIR", ""}})), P());
    // Being set is what counts, even with an empty value.
    EXPECT_TRUE(prefs_disabled(env_of({{"WAVELARK_NO_PREFS", ""}})));
    EXPECT_FALSE(prefs_disabled(env_of({})));
}

TEST(Graphics, ChoiceFromTheEnvironment) {
    GpuOptions o;
    configure_graphics(o, backends_from_environment(env_of({})), dx12_compiler_from_environment(env_of({})));
    EXPECT_EQ(o.backends, default_backends());
    EXPECT_EQ(o.dx12_compiler, Dx12Compiler::Fxc);

    // Backend names are read without regard to case or to the blank after the comma. An unknown
    // compiler name falls back to Fxc.
    const auto env = env_of({{"WAVELARK_GPU_BACKENDS", "Vulkan, gl"}, {"WAVELARK_DX12_COMPILER", "what"}});
    configure_graphics(o, backends_from_environment(env), dx12_compiler_from_environment(env));
    EXPECT_EQ(backends_debug_text(o.backends), "[Vulkan, Gl]");
    EXPECT_EQ(o.dx12_compiler, Dx12Compiler::Fxc);
    // One unknown name makes the whole list void; "gl" is not kept by itself.
    EXPECT_FALSE(backends_from_environment(env_of({{"WAVELARK_GPU_BACKENDS", "gl,glide"}})));

    GpuOptions existing;
    // With a device already there, the given choice is not written into the options, so the
    // backends stay empty.
    existing.existing_device = true;
    configure_graphics(existing, std::vector<GpuBackend>{GpuBackend::Vulkan}, Dx12Compiler::Dxc);
    EXPECT_TRUE(existing.backends.empty());
}

}  // namespace
}  // namespace wavelark::shell
