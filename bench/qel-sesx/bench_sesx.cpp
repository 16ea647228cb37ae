// Reading a large Audition session: 200 tracks of 500 clips with fades,
// clip-gain envelopes on every tenth clip and 1,000 media files, against
// pugixml doing the same kind of work on the same bytes:
//   tree: ours parse_xml_tree (copies the text, builds the tree) beside
//     pugixml's `doc.load_buffer(bytes, size, parse_default, encoding_utf8)`
//     (copies the text, builds its tree): both parse to a tree, nothing more;
//   read: ours the whole parse_sesx (checks the UTF-8 and reads it in place,
//     builds the tree, then the session description, numbers read, texts
//     copied) beside the same load_buffer followed by a walk of the whole
//     tree that takes every element's name and every attribute's name and
//     value out of it (`name()`, `value()` and their lengths): the least any
//     description of the tree must do.
// Both sides run in this one process on this one thread (pugixml has no
// threads, ours reads on the caller's), warm: the same allocator settings
// (freed memory kept, so neither inherits the other's fresh pages), after
// one untimed run each, in alternating rounds; each figure is the fastest of
// the rounds in the thread's CPU time, since on a shared machine the wall
// clock mostly measures the other processes.
//
// The effects and conversion rows time work pugixml has no part in
// (map_effect over 10,000 parsed effect components; convert_session of the
// parsed 200 x 500 description); pugixml's load_buffer of their bytes is
// printed beside them as a scale only, not as a peer.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../bench_common.hpp"
#include "../peer_timing.hpp"
#include "wavelark/base/base64.hpp"
#include "wavelark/qel_sesx/convert.hpp"
#include "wavelark/qel_sesx/fxmap.hpp"
#include "wavelark/qel_sesx/session.hpp"

namespace {

constexpr int track_count = 200;
constexpr int clips_per_track = 500;
constexpr int file_count = 1000;

std::vector<std::uint8_t> make_session() {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<sesx version=\"1.9\">\n"
                    "  <session appBuild=\"42\" appVersion=\"13.0\" audioChannelType=\"stereo\" bitDepth=\"24\" "
                    "duration=\"2400000000\" sampleRate=\"48000\">\n    <name>Bench</name>\n    <tracks>\n";
    int clip_id = 0;
    for (int t = 0; t < track_count; ++t) {
        s += "      <audioTrack id=\"" + std::to_string(10000 + t) + "\" index=\"" + std::to_string(t) +
             "\" visible=\"true\">\n        <trackParameters trackHeight=\"80\" trackHue=\"" + std::to_string(t % 360) +
             "\"><name>Track " + std::to_string(t) + "</name></trackParameters>\n"
             "        <trackAudioParameters audioChannelType=\"stereo\" automationMode=\"1\">"
             "<trackOutput outputID=\"10000\" type=\"trackID\"/></trackAudioParameters>\n";
        for (int c = 0; c < clips_per_track; ++c, ++clip_id) {
            const long long start = static_cast<long long>(c) * 96000;
            s += "        <audioClip id=\"" + std::to_string(clip_id) + "\" name=\"Clip " + std::to_string(clip_id) +
                 "\" fileID=\"" + std::to_string(clip_id % file_count) + "\" startPoint=\"" + std::to_string(start) +
                 "\" endPoint=\"" + std::to_string(start + 90000) + "\" sourceInPoint=\"0\" sourceOutPoint=\"90000\">"
                 "<fadeIn startPoint=\"0\" endPoint=\"960\" shape=\"20\" type=\"log\"/>"
                 "<fadeOut startPoint=\"89040\" endPoint=\"90000\" shape=\"-20\"/>";
            if (c % 10 == 0)
                s += "<component componentID=\"Audition.ClipGain\" id=\"clipGain\"><parameter index=\"0\" "
                     "parameterValue=\"0.5\"><parameterKeyframes><parameterKeyframe sampleOffset=\"0\" value=\"0.5\"/>"
                     "<parameterKeyframe sampleOffset=\"45000\" value=\"0.8\"/></parameterKeyframes></parameter></component>";
            s += "</audioClip>\n";
        }
        s += "      </audioTrack>\n";
    }
    s += "      <masterTrack id=\"10000\" index=\"0\"/>\n    </tracks>\n  </session>\n  <files>\n";
    for (int f = 0; f < file_count; ++f)
        s += "    <file id=\"" + std::to_string(f) + "\" absolutePath=\"C:/Users/me/Music/Project/Audio/take " +
             std::to_string(f) + ".wav\" relativePath=\"Audio/take " + std::to_string(f) +
             ".wav\" mediaHandler=\"AmioWav\"/>\n";
    s += "  </files>\n</sesx>\n";
    return {s.begin(), s.end()};
}

const std::vector<std::uint8_t>& session_bytes() {
    static const std::vector<std::uint8_t> bytes = make_session();
    return bytes;
}

constexpr int effect_tracks = 100;
constexpr int effects_per_track = 100;
constexpr const char* mapped_ids[24] = {
    "e0b23f05-f1a7-4ef7-9b50-7ec3e3002058", "57c2006b-d675-40bc-a1aa-f7764ef79959",
    "f14fee7d-fe5f-4202-b790-f53209e56411", "7ea99d31-ca8f-454f-acd7-81a258efb336",
    "1eee85a7-3087-439e-906d-dc6204330e25", "f76dad9c-77da-477a-9939-eefefc5c23bd",
    "8edcd326-33de-4a4d-985b-f1bf48ed1427", "3792d46f-5036-4be6-ab5a-177622246a5d",
    "c6ba8ed5-e0d5-4ed9-a209-08adec9b18a9", "c6762838-e451-4d22-9c90-b0eaa734605a",
    "164b4e8a-7105-406b-b23b-1ef2cc4d8957", "f205d7b7-5e0b-421b-bc6d-5f27096ba192",
    "5e85f068-b39d-4c63-9912-2030f6f0041e", "9b66ab13-4d1b-469a-88c6-b807fcf1df16",
    "ee38cdc5-5914-4a75-b7dd-73a265e55c31", "ffbe710f-cd69-4139-ad26-65603616d9d4",
    "f527fd12-24bf-411f-a46e-5b997cec32d4", "3981e750-c8ae-40a2-889f-41a01c7efa03",
    "db912dc1-cfd7-4c26-8bbc-ffe2a16ded2d", "99c2e75f-0bdb-48d8-8b51-2bac2e26b2cf",
    "3:5653545a 6e414441 6e616c6f 67204465", "3:5653545a 6e575344 6973746f 7274696f",
    "3:5653545a 6e435243 6f6e766f 6c757469", "3:5653545a 6e534353 696e676c 652d6261"};
// Ids read from a state or a preset chunk get one.
constexpr bool has_chunk[24] = {false, false, false, false, true,  false, false, false, false, true, false, false,
                                false, true,  false, true,  true,  true,  false, true,  true,  true, true,  true};

// 3,072 bytes: 4,096 base64 characters, a state header, then a distortion
// marker and smooth floats that the mappers read as values.
std::string effect_chunk() {
    std::vector<std::uint8_t> b(3072, 0);
    const auto put = [&](std::size_t at, float v) { std::memcpy(b.data() + at, &v, 4); };
    const auto put_u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    for (std::size_t i = 0; i < 7; ++i) b[1 + i] = wavelark::qel_sesx::plugin_state_signature[i];
    for (std::size_t at = 12; at < 80; at += 4) put(at, 10.0f);
    put(33, -60.0f);
    put_u32(40, 1600);
    for (std::size_t k = 0; k < 100; ++k) {
        put(44 + 8 * k, static_cast<float>(k) * 2.5f);
        put(48 + 8 * k, 250 - static_cast<float>(k) * 2.4f);
        put(844 + 8 * k, static_cast<float>(k) * 2.5f);
        put(848 + 8 * k, 250 - static_cast<float>(k) * 2.5f);
    }
    return wavelark::base::base64_encode(b);
}

std::vector<std::uint8_t> make_effects_session() {
    const std::string chunk = effect_chunk();
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sesx version=\"1.9\">\n  <session sampleRate=\"48000\" "
                    "duration=\"480000\">\n    <tracks>\n";
    int n = 0;
    for (int t = 0; t < effect_tracks; ++t) {
        s += "      <audioTrack id=\"" + std::to_string(t + 1) + "\" index=\"" + std::to_string(t) + "\">\n        <effectsRack>\n";
        for (int e = 0; e < effects_per_track; ++e, ++n) {
            const int k = n % 24;
            s += "          <slot slotIndex=\"" + std::to_string(e) + "\" powered=\"1\"><component componentID=\"" +
                 mapped_ids[k] + "\" name=\"Effect\">";
            for (int i = 0; i < 8; ++i)
                s += "<parameter index=\"" + std::to_string(i * 3) + "\" parameterValue=\"0." + std::to_string(2 + (i + n) % 7) +
                     "\"/>";
            if (has_chunk[k]) s += "<presetChunkData>" + chunk + "</presetChunkData>";
            s += "</component></slot>\n";
        }
        s += "        </effectsRack>\n      </audioTrack>\n";
    }
    s += "    </tracks>\n  </session>\n</sesx>\n";
    return {s.begin(), s.end()};
}

const std::vector<std::uint8_t>& effects_bytes() {
    static const std::vector<std::uint8_t> bytes = make_effects_session();
    return bytes;
}

const std::vector<wavelark::qel_sesx::SesxComponent>& effect_components() {
    static const std::vector<wavelark::qel_sesx::SesxComponent> components = [] {
        std::vector<wavelark::qel_sesx::SesxComponent> out;
        auto s = wavelark::qel_sesx::parse_sesx(effects_bytes());
        if (!s) return out;
        for (const auto& t : s->tracks)
            if (t.effects_rack)
                for (const auto& slot : t.effects_rack->slots) out.push_back(slot.component);
        return out;
    }();
    return components;
}

double best_effects = std::numeric_limits<double>::infinity();
double best_effects_pugixml = std::numeric_limits<double>::infinity();
std::size_t effects_mapped = 0;

double best_ours = std::numeric_limits<double>::infinity();
double best_pugixml = std::numeric_limits<double>::infinity();

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class F>
void timed(benchmark::State& state, double& best, F&& f, std::size_t bytes = session_bytes().size()) {
    for (auto _ : state) {
        const double t0 = thread_cpu_ms();
        if (!f()) {
            state.SkipWithError("the session did not read");
            break;
        }
        const double ms = thread_cpu_ms() - t0;
        best = std::min(best, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

bool sesx_read() {
    auto s = wavelark::qel_sesx::parse_sesx(session_bytes());
    benchmark::DoNotOptimize(s);
    return s.has_value() && s->tracks.size() == track_count + 1 && s->files.size() == file_count;
}
void BM_parse_sesx(benchmark::State& state) { timed(state, best_ours, sesx_read); }

// The tree alone: the text copied into the document, then parsed.
double best_tree = std::numeric_limits<double>::infinity();
bool xml_tree() {
    const auto& b = session_bytes();
    auto t = wavelark::qel_sesx::parse_xml_tree(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    benchmark::DoNotOptimize(t);
    return t.has_value();
}
void BM_xml_tree(benchmark::State& state) { timed(state, best_tree, xml_tree); }

bool pugixml_load(const std::vector<std::uint8_t>& bytes, pugi::xml_document& doc) {
    return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8));
}

bool pugixml_tree() {
    pugi::xml_document doc;
    const bool ok = pugixml_load(session_bytes(), doc);
    benchmark::DoNotOptimize(doc);
    return ok;
}
void BM_pugixml_load_buffer(benchmark::State& state) { timed(state, best_pugixml, pugixml_tree); }

// Every element's name and every attribute's name and value, taken out of
// pugixml's tree (its texts end in a zero, so a length costs a scan).
std::size_t walk(const pugi::xml_node& node) {
    std::size_t sum = std::strlen(node.name());
    for (const pugi::xml_attribute& a : node.attributes()) sum += std::strlen(a.name()) + std::strlen(a.value());
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) sum += walk(c);
        else if (c.type() == pugi::node_pcdata) sum += std::strlen(c.value());
    return sum;
}

double best_pugixml_walk = std::numeric_limits<double>::infinity();
bool pugixml_read() {
    pugi::xml_document doc;
    if (!pugixml_load(session_bytes(), doc)) return false;
    const std::size_t sum = walk(doc.document_element());
    benchmark::DoNotOptimize(sum);
    return sum > 0;
}
void BM_pugixml_load_and_walk(benchmark::State& state) { timed(state, best_pugixml_walk, pugixml_read); }

void BM_map_effect(benchmark::State& state) {
    timed(state, best_effects, [] {
        std::size_t mapped = 0;
        for (const auto& c : effect_components()) {
            auto m = wavelark::qel_sesx::map_effect(c, 48000, true);
            mapped += m.has_value();
            benchmark::DoNotOptimize(m);
        }
        effects_mapped = mapped;
        return effect_components().size() == effect_tracks * effects_per_track;
    }, effects_bytes().size());
}

void BM_pugixml_effects(benchmark::State& state) {
    timed(state, best_effects_pugixml, [] {
        pugi::xml_document doc;
        const bool r = pugixml_load(effects_bytes(), doc);
        benchmark::DoNotOptimize(doc);
        return r;
    }, effects_bytes().size());
}

// The conversion of the parsed description, beside pugixml's parse of the
// same bytes.
double best_convert = std::numeric_limits<double>::infinity();
const wavelark::qel_sesx::SesxSession& parsed_session() {
    static const wavelark::qel_sesx::SesxSession parsed = *wavelark::qel_sesx::parse_sesx(session_bytes());
    return parsed;
}

void BM_convert_session(benchmark::State& state) {
    timed(state, best_convert, [] {
        auto r = wavelark::qel_sesx::convert_session(parsed_session(), "Bench.sesx");
        benchmark::DoNotOptimize(r);
        return r.report.clips == static_cast<std::uint64_t>(track_count) * clips_per_track;
    });
}

BENCHMARK(BM_convert_session)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_parse_sesx)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_xml_tree)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_pugixml_load_buffer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_pugixml_load_and_walk)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_map_effect)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_pugixml_effects)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Both readers then reuse the memory the previous run freed, instead of
    // whichever runs second inheriting the other's pages.
    wavelark::bench::keep_freed_memory();
    benchmark::Initialize(&argc, argv);
    const auto& bytes = session_bytes();
    pugi::xml_document doc;
    doc.load_buffer(bytes.data(), bytes.size());
    std::size_t elements = 0;
    struct Counter : pugi::xml_tree_walker {
        std::size_t n = 0;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element) ++n;
            return true;
        }
    } counter;
    doc.traverse(counter);
    elements = counter.n + 1;
    std::printf("session: %zu bytes, %zu elements\n", bytes.size(), elements);
    if (bytes.size() > wavelark::qel_sesx::max_document_bytes || elements > wavelark::qel_sesx::max_elements) {
        std::printf("the bench session exceeds the reader's limits\n");
        return 1;
    }
    const auto& fx = effects_bytes();
    std::printf("effects session: %zu bytes, %zu components\n", fx.size(), effect_components().size());
    if (fx.size() > wavelark::qel_sesx::max_document_bytes ||
        effect_components().size() != static_cast<std::size_t>(effect_tracks * effects_per_track)) {
        std::printf("the effects session does not read within the reader's limits\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The race itself: rounds alternate the two sides of each ratio, after
    // the warm-up the benchmarks above gave both.
    double tree = std::numeric_limits<double>::infinity(), peer_tree = tree, read = tree, peer_read = tree;
    const auto once = [](double& best, bool (*f)()) {
        const double t0 = thread_cpu_ms();
        if (!f()) std::exit(1);
        best = std::min(best, thread_cpu_ms() - t0);
    };
    for (int round = 0; round < wavelark::bench::rounds_wanted(10); ++round) {
        once(tree, xml_tree);
        once(peer_tree, pugixml_tree);
        once(read, sesx_read);
        once(peer_read, pugixml_read);
    }
    std::printf("peer: pugixml 1.13 in this process, 1 thread each side, warm (freed memory kept for both), thread CPU "
                "time, fastest of alternating rounds; load %s\n",
                wavelark::bench::load_text().c_str());
    std::printf("sesx tree %dx%d: ours parse_xml_tree %.1f ms, pugixml doc.load_buffer(bytes, size, parse_default, "
                "encoding_utf8) %.1f ms, ratio %.2f (both copy the text and build a tree)\n",
                track_count, clips_per_track, tree, peer_tree, tree / peer_tree);
    std::printf("sesx read %dx%d: ours parse_sesx %.1f ms, pugixml load_buffer and a walk of every name and value %.1f "
                "ms, ratio %.2f (ours also reads the numbers and copies the texts of the description)\n",
                track_count, clips_per_track, read, peer_read, read / peer_read);
    std::printf("effects mapped: %zu of %zu\n", effects_mapped, effect_components().size());
    std::printf("sesx effects: ours map_effect %.1f ms; for scale, pugixml's load_buffer of the same bytes %.1f ms "
                "(%.2f)\n",
                best_effects, best_effects_pugixml, best_effects / best_effects_pugixml);
    std::printf("sesx convert %dx%d: ours convert_session %.1f ms; for scale, pugixml's load_buffer of the session's "
                "bytes %.1f ms (%.2f)\n",
                track_count, clips_per_track, best_convert, best_pugixml, best_convert / best_pugixml);
    return 0;
}
