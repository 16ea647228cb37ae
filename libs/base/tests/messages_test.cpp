/*
 * Checks plain_words, which turns the place of a value and a reader's raw error into one sentence
 * for a user. Errors about values, types and lengths are built with invalid_value, invalid_type
 * and invalid_length; those about missing fields, unknown variants and parsing are spelled out as
 * literal text. One table drives the whole test.
 */
#include "wavelark/base/messages.hpp"

#include <gtest/gtest.h>

namespace wavelark::base::messages {
namespace {

// The readers' messages as a user reads them, with the place named.
TEST(Messages, PlainWordsNameThePlaceAndSayWhatIsTaken) {
    struct Case {
        // Empty stands for the document itself: a length error then speaks of "the document", and
        // a missing field is named without a parent.
        const char* place;
        std::string message;
        const char* plain;
    };
    // The last row is a parse error with no place, which must come back word for word because its
    // line and column already say where.
    const Case cases[] = {
        {"sample_rate", invalid_value("integer `-5`", "u32"),
         "`sample_rate` must be a whole number from 0 to 4294967295, not -5"},
        {"tracks", invalid_type("string \"not a list\"", "a sequence"),
         "`tracks` must be a list, not the text \"not a list\""},
        {"tracks[0].muted", invalid_type("integer `1`", "a boolean"), "`tracks[0].muted` must be true or false, not 1"},
        {"tempo", invalid_type("sequence", "struct TempoMap"), "`tempo` must be an object, not a list"},
        {"edit.zoom.samples_per_px", invalid_type("map", "f64"), "`edit.zoom.samples_per_px` must be a number, not an object"},
        {"tracks[0].playlists[0].clips[0].gain_env[0]", invalid_length(1, "a tuple of size 2"),
         "`tracks[0].playlists[0].clips[0].gain_env[0]` has 1 value, not the 2 it takes"},
        {"", invalid_length(8, "struct Session with 20 elements"), "the document has 8 values, not the 20 it takes"},
        {"tracks[2]", "missing field `name`", "`tracks[2]` lacks the field `name`"},
        {"", "missing field `name`", "the field `name` is missing"},
        {"frame_rate", "unknown variant `Fps31`, expected one of `Fps24`, `Fps25`, `Fps30`",
         "`frame_rate` must be one of `Fps24`, `Fps25`, `Fps30`, not `Fps31`"},
        {"x", "unknown variant `c`, expected `a` or `b`", "`x` must be `a` or `b`, not `c`"},
        {"", "EOF while parsing a value at line 3 column 1", "EOF while parsing a value at line 3 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_words(c.place, c.message), c.plain) << c.message;
}

}  // namespace
}  // namespace wavelark::base::messages
