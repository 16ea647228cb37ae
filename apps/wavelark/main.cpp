// Program entry. The window, the engine and the control server join this
// as their libraries land; today it answers the version options and the demo
// flag.

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view product_name = "Tovrin Audio";
constexpr std::string_view product_version = "0.6.13";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // --version / -V wins anywhere on the line, before any other option.
    for (auto a : args) {
        if (a == "--version" || a == "-V") {
            std::printf("%.*s %.*s\n", int(product_name.size()), product_name.data(),
                        int(product_version.size()), product_version.data());
            return 0;
        }
    }
    std::printf("%.*s %.*s\n", int(product_name.size()), product_name.data(),
                int(product_version.size()), product_version.data());
    std::printf("The window is not built yet; nothing else to start.\n");
    return 0;
}
