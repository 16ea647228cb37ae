// Reading a large Audition session: 200 tracks of 500 clips with fades,
// clip-gain envelopes on every tenth clip and 1,000 media files. Ours is the
// whole parse_sesx (decode, tree, description); the peer is pugixml's
// load_buffer of the same bytes (a tree only). The last line compares the
// fastest run of each, in the thread's CPU time: on a shared machine the
// wall clock mostly measures the other processes.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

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

double best_ours = std::numeric_limits<double>::infinity();
double best_pugixml = std::numeric_limits<double>::infinity();

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class F>
void timed(benchmark::State& state, double& best, F&& f) {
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * session_bytes().size()));
}

void BM_parse_sesx(benchmark::State& state) {
    timed(state, best_ours, [] {
        auto s = wavelark::qel_sesx::parse_sesx(session_bytes());
        benchmark::DoNotOptimize(s);
        return s.has_value() && s->tracks.size() == track_count + 1 && s->files.size() == file_count;
    });
}

void BM_pugixml_load_buffer(benchmark::State& state) {
    timed(state, best_pugixml, [] {
        pugi::xml_document doc;
        const auto r = doc.load_buffer(session_bytes().data(), session_bytes().size());
        benchmark::DoNotOptimize(doc);
        return static_cast<bool>(r);
    });
}

BENCHMARK(BM_parse_sesx)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_pugixml_load_buffer)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("sesx read %dx%d: ours %.1f ms, pugixml %.1f ms, ratio %.2f\n", track_count, clips_per_track, best_ours,
                best_pugixml, best_ours / best_pugixml);
    return 0;
}
