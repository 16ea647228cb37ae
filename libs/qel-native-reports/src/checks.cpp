// The report's limits on the user's side, before anything is sent.

#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "wavelark/base/text.hpp"
#include "wavelark/qel_native_reports/store.hpp"
#include "failure.hpp"

namespace wavelark::qel_native_reports {

namespace {

// The total binds well before the count does: three files of 20 MiB make 62914560 bytes, over the
// 52428800 allowed.
constexpr std::uint64_t max_file_size = 20971520;
constexpr std::uint64_t max_total_size = 52428800;
constexpr std::size_t max_attachments = 10;
constexpr std::size_t max_name_bytes = 180;

using detail::fail;

// Counts Unicode characters, not bytes, so the two-byte "é" counts once. The loop ends only
// because utf8_next moves pos forward.
std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size(); ++n) base::utf8_next(text, pos);
    return n;
}

bool unicode_blank(std::string_view text) { return base::trim_unicode(text).empty(); }

// Refuses control characters (up to 0x1F, and 0x7F to 0x9F) and the backslash. A slash needs no
// test, as the name is the last component of a path.
bool refused_name_char(char32_t c) { return c <= 0x1F || c == U'\\' || (c >= 0x7F && c <= 0x9F); }

// Paths are equal when their components are: repeated separators and "."
// do not count. Here a backslash is a byte of a name.
std::vector<std::string_view> components(const std::filesystem::path& path) {
    // "/a//b/./c" gives "/", "a", "b", "c", the same as "/a/b/c". A "." in front of a relative
    // path is kept, so "./a" and "a" stay different. Nothing is looked up on disk: ".." and links
    // are compared as written.
    std::vector<std::string_view> parts;
    const std::string_view s = path.native();
    if (!s.empty() && s.front() == '/') parts.push_back("/");
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t end = std::min(s.find('/', i), s.size());
        const std::string_view part = s.substr(i, end - i);
        if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
        i = end + 1;
    }
    return parts;
}

// Counts and sizes of the choices and the report's attachments; false when
// over a limit (an overflowing sum is over it too).
bool within_attachment_limits(const Draft& d) {
    const std::size_t uploaded = d.report ? d.report->attachments.size() : 0;
    if (d.attachments.size() + uploaded > max_attachments) return false;
    std::uint64_t total = 0;
    // The builtin returns true on overflow, so add returns false when the sum no longer fits in 64
    // bits.
    auto add = [&](std::uint64_t size) { return !__builtin_add_overflow(total, size, &total); };
    if (d.report)
        for (const Attachment& a : d.report->attachments)
            if (!add(a.size)) return false;
    for (const Choice& c : d.attachments)
        if (!add(c.size)) return false;
    return total <= max_total_size;
}

}  // namespace

ReportResult<void> Draft::choose_attachment(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return fail("Cannot read the selected file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An empty file is refused here, and so are folders, pipes and devices, whatever size they
    // show.
    if (!S_ISREG(st.st_mode) || size == 0 || size > max_file_size)
        return fail("Choose a nonempty regular file no larger than 20 MiB");
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
        return fail("Attachment name is not valid Unicode");
    bool name_ok = name.size() <= max_name_bytes;
    for (std::size_t pos = 0; name_ok && pos < name.size();) name_ok = !refused_name_char(base::utf8_next(name, pos));
    if (!name_ok) return fail("Attachment name is too long");
    // A path already chosen counts as success and adds nothing, so the first choice keeps its key.
    const auto wanted = components(path);
    for (const Choice& c : attachments)
        if (components(c.path) == wanted) return {};
    // The choice goes in before the limits are tested, so that they count it too; on failure it is
    // taken out again, which leaves the draft unchanged.
    attachments.push_back(Choice{new_local_key(), path, name, size});
    if (!within_attachment_limits(*this)) {
        attachments.pop_back();
        return fail("Attachment count or total size exceeds the limit");
    }
    return {};
}

ReportResult<void> Draft::check_for_submission() const {
    if (key.empty() || key.size() > 100) return fail("Invalid local draft request key");
    // The key must be printable ASCII without spaces. A byte from 0x80 up fails whether char is
    // signed (it is negative) or unsigned (it is above 0x7E).
    for (const char c : key)
        if (c < 0x21 || c > 0x7E) return fail("Invalid local draft request key");
    if (unicode_blank(title) || scalar_count(title) > 160) return fail("A title of 1–160 characters is required");
    if (document.empty() || document.size() > 256) return fail("Report document exceeds its block limit");
    for (const Block& b : document)
        if (scalar_count(b.text) > 16384) return fail("Report document exceeds its block limit");
    bool described = false;
    for (const Block& b : document) described = described || !unicode_blank(b.text);
    if (!described) return fail("Describe the problem before submitting");
    // The limit is on the encoded JSON, so quotes, escapes and member names count. Four blocks of
    // 16384 ASCII characters pass the block test, but their text alone fills 65536 bytes and the
    // JSON around it goes over.
    std::string encoded;
    write_document(encoded, document);
    if (encoded.size() > 65536) return fail("Report text exceeds 64 KiB");
    if (context) {
        if (context->platform && scalar_count(*context->platform) > 64) return fail("Optional context is too long");
        if (context->os && scalar_count(*context->os) > 160) return fail("Optional context is too long");
    }
    const std::size_t uploaded = report ? report->attachments.size() : 0;
    if (attachments.size() + uploaded > max_attachments) return fail("At most 10 attachments are allowed");
    // Sizes already uploaded and sizes still to upload share one total; the limit per file is
    // tested only for the choices.
    std::uint64_t total = 0;
    if (report)
        for (const Attachment& a : report->attachments)
            if (__builtin_add_overflow(total, a.size, &total)) return fail("Attachment sizes overflow");
    for (const Choice& c : attachments) {
        if (c.size > max_file_size) return fail("An attachment exceeds 20 MiB");
        if (__builtin_add_overflow(total, c.size, &total)) return fail("Attachment sizes overflow");
    }
    if (total > max_total_size) return fail("Attachments exceed 50 MiB in total");
    return {};
}

}  // namespace wavelark::qel_native_reports
