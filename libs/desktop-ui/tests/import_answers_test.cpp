// What the status line says after an import whose sound cannot be had, in
// English and in Thai: the audio decoder's reasons after the file's name,
// and a movie's lack of sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_fixtures.hpp"
#include "support.hpp"
#include "video_support.hpp"
#include "wavelark/audio_io/flac.hpp"
#include "wavelark/desktop_ui/language.hpp"

namespace wavelark::desktop_ui {
namespace {

namespace fs = std::filesystem;

// Sets the language of the calling thread and hands back std::nullopt when it goes out of scope.
// An ASSERT that leaves the test body early therefore still clears the choice, and the next pass
// or test doesn't inherit Thai.
struct InLanguage {
    explicit InLanguage(Language language) { set_thread_language(language); }
    ~InLanguage() { set_thread_language(std::nullopt); }
};

// Returns the path even when the write fails: EXPECT_TRUE records the failure and goes on, so a
// later import error may follow from it.
fs::path written(const fs::path& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = folder / name;
    EXPECT_TRUE(base::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return path;
}

TEST(ImportAnswers, the_audio_decoders_reasons_in_both_languages) {
    const engine::test::TempFolder folder;
    const auto thirty_two = audio_io::flac_write(engine::test::saw(4800, 48000, 2), audio_io::EncodeBitDepth::Int32, false);
    // The encoder's result is dereferenced below, so the test has to stop here if encoding failed.
    ASSERT_TRUE(thirty_two);
    const fs::path changing = written(folder.path(), "take.flac", engine::test::flac_changing_rate());
    const fs::path wide = written(folder.path(), "wide.flac", *thirty_two);
    const struct {
        fs::path path;
        std::string english, thai;
    } cases[] = {
        {changing, "take.flac: unsupported audio: the sample rate changes mid-stream at 5.12 s",
         "take.flac: \u0E44\u0E1F\u0E25\u0E4C\u0E40\u0E2A\u0E35\u0E22\u0E07\u0E17\u0E35\u0E48\u0E2D\u0E48\u0E32\u0E19"
         "\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49: \u0E2D\u0E31\u0E15\u0E23\u0E32\u0E41\u0E0B\u0E21\u0E40\u0E1B\u0E34\u0E25"
         "\u0E40\u0E1B\u0E25\u0E35\u0E48\u0E22\u0E19\u0E01\u0E25\u0E32\u0E07\u0E2A\u0E15\u0E23\u0E35\u0E21\u0E17\u0E35"
         "\u0E48 5.12 s"},
        {wide, "wide.flac: unsupported audio: 32-bit FLAC is not read",
         "wide.flac: \u0E44\u0E1F\u0E25\u0E4C\u0E40\u0E2A\u0E35\u0E22\u0E07\u0E17\u0E35\u0E48\u0E2D\u0E48\u0E32\u0E19"
         "\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49: \u0E44\u0E1F\u0E25\u0E4C FLAC \u0E41\u0E1A\u0E1A 32 \u0E1A\u0E34\u0E15"
         "\u0E2D\u0E48\u0E32\u0E19\u0E44\u0E21\u0E48\u0E44\u0E14\u0E49"},
    };
    // The app is made anew for each pass, so the status and the empty source list can come from
    // this one import alone.
    for (const auto& k : cases) {
        for (const Language language : {Language::English, Language::Thai}) {
            SCOPED_TRACE(k.english);
            auto app = test::make_app();
            const InLanguage in(language);
            // A refused import answers false and adds no source, yet it leaves the file's full
            // name and the reason in the status line.
            EXPECT_FALSE(run_ui_command(*app, "file.import_audio", Json{{"path", k.path.string()}}));
            EXPECT_EQ(app->status, language == Language::Thai ? k.thai : k.english);
            EXPECT_TRUE(app->engine.session()->sources.empty());
        }
    }
}

TEST(ImportAnswers, a_movie_without_sound_says_so_in_both_languages) {
    const fs::path movie = test::fixture_movie(test::FixtureMovie::MotionJpeg);
    // The movie's status starts with the name without its extension, unlike the audio cases above,
    // which keep "take.flac" whole.
    const std::string name = movie.stem().string();
    for (const Language language : {Language::English, Language::Thai}) {
        auto app = test::make_app();
        // Has to stand before the command, which writes the status while the language is in force.
        // Being declared after the app, it is also undone before the app is destroyed.
        const InLanguage in(language);
        const auto result = run_ui_command(*app, "file.import_video", Json{{"path", movie.string()}});
        // Lack of sound is no failure here: the import succeeds and the status line alone tells
        // the user.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(app->status,
                  language == Language::Thai
                      ? name + ": \u0E44\u0E21\u0E48\u0E21\u0E35\u0E2A\u0E15\u0E23\u0E35\u0E21\u0E40\u0E2A\u0E35\u0E22"
                               "\u0E07\u0E17\u0E35\u0E48\u0E43\u0E0A\u0E49\u0E44\u0E14\u0E49 (\u0E20\u0E32\u0E1E\u0E22"
                               "\u0E19\u0E15\u0E23\u0E4C\u0E19\u0E35\u0E49\u0E44\u0E21\u0E48\u0E21\u0E35\u0E40\u0E2A"
                               "\u0E35\u0E22\u0E07)"
                      : name + ": no usable audio stream (the movie has no sound)");
    }
}

}  // namespace
}  // namespace wavelark::desktop_ui
