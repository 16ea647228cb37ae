/*
 * Gives the record types their equality and the library its named read and write functions, all
 * thin calls into the templates of `record_io.hpp`. Reading yields a record or an error; writing
 * appends to a string the caller owns.
 */
#include "wavelark/qel_native_reports/records.hpp"

#include "record_io.hpp"

namespace wavelark::qel_native_reports {

bool Block::operator==(const Block& o) const { return equal_by_description(*this, o); }
bool Context::operator==(const Context& o) const { return equal_by_description(*this, o); }
bool Attachment::operator==(const Attachment& o) const { return equal_by_description(*this, o); }
bool Owner::operator==(const Owner& o) const { return equal_by_description(*this, o); }
bool History::operator==(const History& o) const { return equal_by_description(*this, o); }
bool Report::operator==(const Report& o) const { return equal_by_description(*this, o); }
bool Create::operator==(const Create& o) const { return equal_by_description(*this, o); }

// Text after the value, other than blanks, makes these reads fail.
ReadResult<Owner> read_owner(std::string_view json) { return read_whole<Owner>(json); }
ReadResult<Listing> read_listing(std::string_view json) { return read_whole<Listing>(json); }
ReadResult<Envelope> read_envelope(std::string_view json) { return read_whole<Envelope>(json); }

// Existing content of `out` is kept, so a caller who wants the record alone must pass an empty
// string.
void write_owner(std::string& out, const Owner& owner) { Writer(out).value(owner); }
void write_create(std::string& out, const Create& create) { Writer(out).value(create); }
void write_patch(std::string& out, const Patch& patch) { Writer(out).value(patch); }
void write_report(std::string& out, const Report& report) { Writer(out).value(report); }
void write_document(std::string& out, const std::vector<Block>& document) { Writer(out).value(document); }

// Order counts: the same blocks in another order are a different document.
bool documents_equal(const std::vector<Block>& a, const std::vector<Block>& b) { return a == b; }

}  // namespace wavelark::qel_native_reports
