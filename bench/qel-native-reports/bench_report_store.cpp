// The report store's draft save and load of a 4 MiB draft beside base's
// atomic writer of the same bytes, and reading a 2 MiB report listing
// beside base's JSON tree parser on the same text; best of several runs.
// Both sides of each ratio run in this process on this one thread, with the
// same allocator settings (freed memory kept), writing to the same folder,
// the save and the atomic write taking turns. Both sides open, write, flush
// (fsync) and rename a temporary file, then flush the folder; the save also
// encodes the draft, which its own line times apart.

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../peer_timing.hpp"
#include "wavelark/base/files.hpp"
#include "wavelark/base/json.hpp"
#include "wavelark/qel_native_reports/store.hpp"

namespace {

using namespace wavelark;
using namespace wavelark::qel_native_reports;

template <class F>
double best_ms(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!f()) return -1.0;
        const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

std::string mixed_text(std::size_t bytes) {
    static const std::string piece = "เสียงขาดหาย when the mixer reloads; ";
    std::string s;
    while (s.size() + piece.size() <= bytes) s += piece;
    return s;
}

Draft big_draft() {
    Draft d = Draft::new_draft();
    d.title = "เสียงขาดหาย";
    d.document.clear();
    for (int i = 0; i < 256; ++i)
        d.document.push_back(Block{i % 8 == 0 ? BlockKind::heading : BlockKind::paragraph, mixed_text(16200)});
    return d;
}

std::string listing_text() {
    Report r;
    r.id = "rep_0123456789abcdef";
    r.app = "audio";
    r.app_version = "1.4.2";
    r.title = "เสียงขาดหาย on export";
    r.document = {{BlockKind::heading, "Steps"}, {BlockKind::bullet, mixed_text(600)}, {BlockKind::paragraph, mixed_text(900)}};
    r.context = Context{"x86_64", "windows"};
    r.status = Status::in_progress;
    r.revision = 12;
    r.created_at = "2026-12-01T10:00:00Z";
    r.updated_at = "2026-12-02T11:30:00Z";
    for (int i = 0; i < 3; ++i) r.attachments.push_back(Attachment{"att_" + std::to_string(i), "log.txt", "text/plain", 1234, std::string(64, 'a')});
    for (int i = 0; i < 4; ++i) r.history.push_back(History{"2026-12-01T10:00:00Z", "edited", "owner", Status::pending, "note"});
    r.edit_url = "https://reports.example/edit/rep_0123456789abcdef";
    std::string out = R"({"reports":[)";
    for (bool first = true; out.size() < 2 * 1048576; first = false) {
        if (!first) out.push_back(',');
        write_report(out, r);
    }
    out += R"(],"nextCursor":"c2"})";
    return out;
}

int run() {
    // Freed memory stays with the process, so that each run does not
    // measure the page faults of fresh buffers.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::string templ = (std::filesystem::temp_directory_path() / "bench-reports-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return 1;
    const std::filesystem::path root = templ;
    const auto store = *ReportStore::open(root / "profile", "audio");
    const Draft draft = big_draft();
    const std::string bytes = *encode_draft(draft);
    const std::string listing = listing_text();
    constexpr int runs = 20;

    // Saves and atomic writes take turns, in the store's own folder, so that
    // both meet the same disk and the same directory; one untimed save makes
    // the folder first.
    if (!store.save_draft(draft)) return 1;
    const std::filesystem::path plain = store.folder / "plain.json";
    double save = 1e300;
    double atomic = 1e300;
    for (int i = 0; i < runs; ++i) {
        save = std::min(save, best_ms(1, [&] { return store.save_draft(draft).has_value(); }));
        atomic = std::min(atomic, best_ms(1, [&] {
            return base::write_file_atomic(plain, bytes, "plain.json.tmp").has_value();
        }));
    }
    const double encode = best_ms(runs, [&] { return encode_draft(draft).has_value(); });
    const double load = best_ms(runs, [&] { return store.load_draft().has_value(); });
    const double list = best_ms(runs, [&] { return read_listing(listing).has_value(); });
    const double parse = best_ms(runs, [&] { return base::parse_json(listing).has_value(); });
    std::error_code ec;
    std::filesystem::remove_all(root, ec);

    std::printf("draft of %zu bytes, listing of %zu bytes, best of %d runs\n", bytes.size(), listing.size(), runs);
    std::printf("  save_draft %.3f ms, write_file_atomic %.3f ms (%.2fx; peer: base::write_file_atomic of the "
                "encoded draft's bytes into the same folder, 1 thread each, wall time; load %s)\n",
                save, atomic, save / atomic, bench::load_text().c_str());
    std::printf("  of which encode_draft %.3f ms (the draft to its JSON bytes)\n", encode);
    std::printf("  read_listing %.3f ms, parse_json %.3f ms (%.2fx)\n", list, parse, list / parse);
    std::printf("report store: save_ms=%.3f atomic_write_ms=%.3f load_ms=%.3f listing_ms=%.3f parse_json_ms=%.3f\n",
                save, atomic, load, list, parse);
    return save < 0 || atomic < 0 || load < 0 || list < 0 || parse < 0 ? 1 : 0;
}

}  // namespace

int main() { return run(); }
