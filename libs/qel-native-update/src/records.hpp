#pragma once
// The JSON documents of the self-update, read as closed records: an object
// with exactly the record's keys, each once, nothing after it but blanks.

#include <cstdint>
#include <string>
#include <string_view>

#include "wavelark/base/json_record.hpp"
#include "wavelark/qel_native_update/error.hpp"

namespace wavelark::qel_native_update::records {

// A record's fields are listed by `describe(v, (R*)nullptr)`, declared in
// the record's own namespace.
class Reader : public base::record::Lexer {
public:
    using Lexer::Lexer;

    template <class R, class V>
    static void walk(V& v) { describe(v, static_cast<R*>(nullptr)); }

    bool read(std::string& out) { return base::record::read_string(*this, out); }
    bool read(std::uint32_t& out) { return base::record::read_integer(*this, out); }
    bool read(std::uint64_t& out) { return base::record::read_integer(*this, out); }
};

// `Rd` adds readers for the record's own member types.
template <class R, class Rd = Reader>
UpdateResult<R> read_closed(std::string_view bytes, std::string_view name) {
    Rd rd(bytes);
    R out{};
    const std::string expected = "struct " + std::string(name);
    auto done = base::record::read_whole(
        rd, [&](Rd& r) { return base::record::read_record(r, out, {expected, expected, true}); });
    if (!done) return std::unexpected(UpdateError::from_json(std::move(done.error())));
    return out;
}

}  // namespace wavelark::qel_native_update::records
