/*
 * Defines the language cells behind thai_applies and turns catalogue lookups into strings the
 * caller owns.
 */
#include "wavelark/i18n/language.hpp"

#include "wavelark/i18n/catalogue.hpp"

namespace wavelark::i18n {

namespace detail {
// Each thread starts unset, so default_cell decides for it.
constinit thread_local unsigned char thread_cell = 2;
constinit std::atomic<unsigned char> default_cell{0};
}  // namespace detail

std::string text_in(std::string_view english, bool thai) {
    if (!thai) return std::string(english);
    auto found = lookup_translation(thai_catalogue(), english);
    if (!found) return std::string(english);
    return found->is_built ? std::move(found->built) : std::string(found->view);
}

}  // namespace wavelark::i18n
