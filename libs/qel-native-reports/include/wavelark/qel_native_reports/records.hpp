#pragma once
// The records exchanged with the report service and kept in the local
// report files. Each record is described once (src/record_io.hpp); reading,
// writing and comparing all walk that description.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark::qel_native_reports {

enum class BlockKind : std::uint8_t { heading, paragraph, bullet };
enum class Status : std::uint8_t { pending, in_progress, fixed };

struct Block {
    BlockKind kind = BlockKind::paragraph;
    std::string text;
    bool operator==(const Block&) const;
};

struct Context {
    std::optional<std::string> platform;
    std::optional<std::string> os;
    bool operator==(const Context&) const;
};

struct Attachment {
    std::string id;
    std::string name;
    std::string media_type;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const Attachment&) const;
};

struct Owner {
    std::string owner_id;
    std::string owner_token;
    bool operator==(const Owner&) const;
};

struct History {
    std::string at;
    std::string type;
    std::string actor;
    std::optional<Status> status;
    std::optional<std::string> note;
    bool operator==(const History&) const;
};

struct Report {
    std::string id;
    std::string app;
    std::string app_version;
    std::string title;
    std::vector<Block> document;
    std::optional<Context> context;
    Status status = Status::pending;
    std::uint64_t revision = 0;
    std::string created_at;
    std::string updated_at;
    std::vector<Attachment> attachments;
    std::vector<History> history;
    std::optional<std::string> view_url;
    std::string edit_url;
    bool operator==(const Report&) const;
};

struct Listing {
    std::vector<Report> reports;
    std::optional<std::string> next_cursor;
};

struct Envelope {
    Report report;
};

struct Create {
    std::string app;
    std::string app_version;
    std::string title;
    std::vector<Block> document;
    std::optional<Context> context;
    bool operator==(const Create&) const;
};

// Written only.
struct Patch {
    std::uint64_t revision = 0;
    std::string title;
    std::vector<Block> document;
};

// A failed read carries the first problem met, for logs and tests only.
template <class T>
using ReadResult = std::expected<T, std::string>;

ReadResult<Owner> read_owner(std::string_view json);
ReadResult<Listing> read_listing(std::string_view json);
ReadResult<Envelope> read_envelope(std::string_view json);

// Compact JSON appended to `out`; writing into memory does not fail.
void write_owner(std::string& out, const Owner& owner);
void write_create(std::string& out, const Create& create);
void write_patch(std::string& out, const Patch& patch);
void write_report(std::string& out, const Report& report);
// A document alone: an array of block objects.
void write_document(std::string& out, const std::vector<Block>& document);

bool documents_equal(const std::vector<Block>& a, const std::vector<Block>& b);

}  // namespace wavelark::qel_native_reports
