// The session read straight from its text, apart from the value-tree reader
// of read.cpp: each instantiates every record's reader, and in one file the
// two made the slowest compile of the tree.

#include "wavelark/model/read.hpp"

#include "text_reader.hpp"

namespace wavelark::model {

std::expected<Session, std::string> session_from_text(std::string_view text) {
    return text::read_text<Session>(text, true);
}

}  // namespace wavelark::model
