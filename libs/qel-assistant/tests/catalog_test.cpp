/*
 * Checks the command catalogue's validation and its two JSON writings. The cases start from one
 * small valid catalogue, change one or two things in it and compare the resulting error text,
 * where an empty text means accepted. A separate test fills a catalogue to the exact byte limit by
 * measuring its declared-order writing, so the limit and the writer are tested against each other.
 * The last test pins both writings byte for byte.
 */
#include "wavelark/qel_assistant/catalog.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace wavelark::qel_assistant {
namespace {

// The two entries differ on purpose: one has a shortcut and is enabled, the other has neither, so
// the writings show both a string and a null shortcut. The cases change commands[0] and
// commands[1] by position, so keep at least two entries, in this order.
GuideCatalog small_catalog() {
    return {1, "Tovrin Audio", "0.6.13",
            {{"transport.record", "Record", {"Transport"}, "Shift+R", true},
             {"file.import_audio", "Import Audio…", {"File", "Import"}, std::nullopt, false}}};
}

// Success becomes an empty string, so accepted and refused cases can share one table.
std::string error_of(const GuideCatalog& catalog, std::string_view question) {
    auto r = validate_guide_catalog(catalog, question);
    return r ? "" : r.error().text;
}

TEST(GuideCatalog, checks_run_in_order_and_limits_hold) {
    const std::string question = "How do I record?";
    const std::string schema = "Unsupported command guide schema";
    const std::string ask = "Enter a question of at most 4096 bytes";
    const std::string limits = "Command catalog exceeds guide limits";
    const std::string entry = "Invalid or duplicate command catalog entry";
    struct Case {
        const char* what;
        std::function<void(GuideCatalog&, std::string&)> change;
        std::string error;
    };
    // Limits are tested on both sides where it matters: a 256-byte id passes and 257 fails, a
    // 512-byte label passes and 513 fails. The row with schema 2 and an empty question is wrong
    // twice, and the schema error shows which check comes first. A question of plain and
    // ideographic spaces counts as blank, and ids are compared with case, so "Transport.Record" is
    // no repeat of "transport.record".
    const Case cases[] = {
        {"as built", [](auto&, auto&) {}, ""},
        {"schema before question", [](auto& c, auto& q) { c.schema = 2; q.clear(); }, schema},
        {"4096-byte question", [](auto&, auto& q) { q.assign(4096, 'a'); }, ""},
        {"4097-byte question", [](auto&, auto& q) { q.assign(4097, 'a'); }, ask},
        {"spaces only", [](auto&, auto& q) { q = " \u3000 "; }, ask},
        {"spaces around", [](auto&, auto& q) { q = "  record  "; }, ""},
        {"long app", [](auto& c, auto&) { c.app.assign(129, 'a'); }, limits},
        {"long version", [](auto& c, auto&) { c.version.assign(65, '1'); }, limits},
        {"4097 entries", [](auto& c, auto&) { c.commands.resize(4097, c.commands[0]); }, limits},
        {"empty id", [](auto& c, auto&) { c.commands[1].id.clear(); }, entry},
        {"256-byte id", [](auto& c, auto&) { c.commands[1].id.assign(256, 'i'); }, ""},
        {"257-byte id", [](auto& c, auto&) { c.commands[1].id.assign(257, 'i'); }, entry},
        {"512-byte label", [](auto& c, auto&) { c.commands[0].label.assign(512, 'l'); }, ""},
        {"513-byte label", [](auto& c, auto&) { c.commands[0].label.assign(513, 'l'); }, entry},
        {"nine menu names", [](auto& c, auto&) { c.commands[0].menu.assign(9, "M"); }, entry},
        {"129-byte shortcut", [](auto& c, auto&) { c.commands[0].shortcut = std::string(129, 's'); }, entry},
        {"ids apart by case", [](auto& c, auto&) { c.commands[1].id = "Transport.Record"; }, ""},
        {"repeated id", [](auto& c, auto&) { c.commands[1].id = "transport.record"; }, entry},
        {"no entries", [](auto& c, auto&) { c.commands.clear(); }, ""},
        {"not UTF-8", [](auto& c, auto&) { c.commands[0].label = "\xff"; }, "Cannot encode command catalog"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh catalogue and question, so no change leaks into the next row.
        GuideCatalog catalog = small_catalog();
        std::string q = question;
        c.change(catalog, q);
        EXPECT_EQ(error_of(catalog, q), c.error) << c.what;
    }
}

TEST(GuideCatalog, byte_limit_is_exact) {
    // One entry whose label fills the writing to exactly 524,288 bytes.
    GuideCatalog catalog{1, "A", "1", {}};
    const std::size_t empty = write_catalog_declared(catalog)->size();
    CatalogEntry filler{"x", "", {}, std::nullopt, true};
    catalog.commands.assign(1030, filler);
    // Repeated ids are refused, so the copied "x" gives way to a distinct number in each entry.
    for (std::size_t i = 0; i < catalog.commands.size(); ++i) catalog.commands[i].id = std::to_string(100000 + i);
    std::size_t size = write_catalog_declared(catalog)->size();
    ASSERT_LT(size, 524288u);
    ASSERT_GT(empty, 0u);
    // Labels of at most 512 bytes take up the rest.
    for (auto& e : catalog.commands) {
        // With empty labels the writing is 70,089 bytes: 50 for the envelope, 67 for each of 1030
        // entries and 1029 commas. That leaves 454,199, which is 887 labels of 512 bytes and one
        // of 55; the remaining labels stay empty. An "l" needs no escape, so each adds exactly one
        // byte.
        const std::size_t room = 524288 - size;
        const std::size_t add = std::min<std::size_t>(512, room);
        e.label.assign(add, 'l');
        size += add;
    }
    ASSERT_EQ(write_catalog_declared(catalog)->size(), 524288u);
    EXPECT_TRUE(validate_guide_catalog(catalog, "q"));
    // One more letter in the app name makes 524,289 bytes, one over the limit.
    catalog.app = "AB";
    EXPECT_EQ(error_of(catalog, "q"), "Command catalog exceeds guide byte limit");
}

TEST(GuideCatalog, both_writings) {
    GuideCatalog catalog = small_catalog();
    catalog.commands[0].label = "Rec \"now\"\t\x01 ไทย";
    const std::string declared = *write_catalog_declared(catalog);
    EXPECT_EQ(declared,
              "{\"schema\":1,\"app\":\"Tovrin Audio\",\"version\":\"0.6.13\",\"commands\":["
              "{\"id\":\"transport.record\",\"label\":\"Rec \\\"now\\\"\\t\\u0001 ไทย\",\"menu\":[\"Transport\"],"
              "\"shortcut\":\"Shift+R\",\"enabled\":true},"
              "{\"id\":\"file.import_audio\",\"label\":\"Import Audio…\",\"menu\":[\"File\",\"Import\"],"
              "\"shortcut\":null,\"enabled\":false}]}");
    // The tree writing puts members in alphabetical order, the declared one in a fixed order
    // starting with schema.
    const std::string tree = write_json(catalog_value(catalog), base::JsonStyle::Compact);
    EXPECT_EQ(tree,
              "{\"app\":\"Tovrin Audio\",\"commands\":["
              "{\"enabled\":true,\"id\":\"transport.record\",\"label\":\"Rec \\\"now\\\"\\t\\u0001 ไทย\","
              "\"menu\":[\"Transport\"],\"shortcut\":\"Shift+R\"},"
              "{\"enabled\":false,\"id\":\"file.import_audio\",\"label\":\"Import Audio…\","
              "\"menu\":[\"File\",\"Import\"],\"shortcut\":null}],\"schema\":1,\"version\":\"0.6.13\"}");
    // Order is the sole difference between the two writings, so their sizes must agree, and the
    // length computed for the catalogue must match as well.
    EXPECT_EQ(tree.size(), declared.size());
    EXPECT_EQ(catalog_declared_length(catalog), declared.size());
}

}  // namespace
}  // namespace wavelark::qel_assistant
