/*
 * Checks the XML reader from raw bytes to typed values: decoding of byte order marks, tree
 * building with its limits and leniencies, references, attributes, watched elements, and the
 * readers for numbers and flags. Most tests feed a text to parse_xml_tree through error_of, which
 * turns the outcome into a string, or through tree_of, which hands back the tree and records a
 * test failure on an error. Two tests hold the parser against a second reader instead of fixed
 * answers: build_element for single tags and pugixml for well-formed documents. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "wavelark/qel_sesx/xml.hpp"

namespace wavelark::qel_sesx {
namespace {

// Success becomes "(ok)", which no expected error message contains, so one string comparison
// covers both outcomes.
std::string error_of(std::string_view text) {
    auto r = parse_xml_tree(text);
    return r ? std::string("(ok)") : r.error().message();
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. After a failed parse
// the caller gets an empty document, so a test has to ASSERT the size of children or attributes
// before it indexes them. Callers pass temporaries such as tag + "/>" and read the tree
// afterwards, so the tree must not point into the text.
XmlDocument tree_of(std::string_view text) {
    auto r = parse_xml_tree(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? std::move(*r) : XmlDocument{};
}

// Borrows the bytes, so the string has to outlive the span. A plain literal converts to a view
// that ends at its first zero byte; inputs with zero bytes inside are therefore built as
// std::string with an explicit length.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SesxReadXml, FaultTable) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // The first row fixes the offset as well: `</x>` fills bytes 0 to 3, and byte 4 is the
    // position just after it. The syntax rows leave the offset out and name the construct that was
    // still open when the input ended.
    const Case cases[] = {
        {"</x><a/>", "not well-formed XML at byte 4: ill-formed document: close tag `</x>` does not match any open tag"},
        {"<!FOO><a/>", "syntax error: unknown or missed symbol in markup"},
        {"<?pi x", "syntax error: processing instruction not closed: `?>` not found before end of input"},
        {"<?xml version=\"1.0\"", "syntax error: XML declaration not closed: `?>` not found before end of input"},
        {"<a><!-- x", "syntax error: comment not closed: `-->` not found before end of input"},
        {"<!DOCTYPE a [<!ENTITY x 'y'>", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<a><![CDATA[x", "syntax error: CDATA not closed: `]]>` not found before end of input"},
        {"<a><b", "syntax error: tag not closed: `>` not found before end of input"},
        {"<a x='1", "syntax error: attribute value not closed: `'` not found before end of input"},
        {"<a x=\"1", "syntax error: attribute value not closed: `\"` not found before end of input"},
        {"<!DOCTYPE><a/>", "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
        {"<a></a></b>", "(ok)"},  // the first element is complete before the stray end tag
        {"", "no XML element"},
        {"  text only ", "no XML element"},
    };
    for (const Case& c : cases) {
        const std::string got = error_of(c.text);
        // A substring search, because the full message carries the byte offset in front of the
        // part listed in the table. The prefix is then checked by itself for the syntax and
        // ill-formed rows.
        EXPECT_NE(got.find(c.message), std::string::npos) << c.text << " gave " << got;
        if (c.message.starts_with("syntax") || c.message.starts_with("ill-formed")) {
            EXPECT_TRUE(got.starts_with("not well-formed XML at byte ")) << got;
        }
    }
}

TEST(SesxReadXml, LimitsOfSizeDepthAndCount) {
    std::string exact(max_document_bytes, ' ');
    // Replaces four spaces by four bytes, so the length stays at exactly 33554432. The root is
    // complete after byte 4, yet one more trailing space is refused: the limit applies to the
    // whole input, not to the part that gets read.
    exact.replace(0, 4, "<a/>");
    EXPECT_EQ(error_of(exact), "(ok)");
    exact.push_back(' ');
    EXPECT_EQ(error_of(exact), "file too large (33554433 bytes, limit 33554432)");

    // Gives `levels` nested start tags with no end tags; for 3 that is `<e><e><e>`, or
    // `<e><e><e/>` with the flag set. The missing end tags are no error, so the results below
    // depend on depth alone.
    auto nested = [](int levels, bool self_closing_last) {
        std::string s;
        for (int i = 0; i < levels - 1; ++i) s += "<e>";
        s += self_closing_last ? "<e/>" : "<e>";
        return s;
    };
    EXPECT_EQ(error_of(nested(64, false)), "(ok)");
    EXPECT_EQ(error_of(nested(65, false)), "elements nested deeper than 64");
    // A self-closing element counts towards the depth like an open one, although nothing can be
    // nested in it.
    EXPECT_EQ(error_of(nested(65, true)), "elements nested deeper than 64");
    EXPECT_EQ(error_of(nested(100000, false)), "elements nested deeper than 64");

    std::string many = "<r>";
    for (int i = 0; i < 399999; ++i) many += "<b/>";
    // The root counts too: 399999 `<b/>` and `<r>` make exactly 400000 elements, and the next line
    // adds the one that is too many.
    EXPECT_EQ(error_of(many + "</r>"), "(ok)");
    EXPECT_EQ(error_of(many + "<b/></r>"), "more than 400000 elements");
}

TEST(SesxReadXml, TreeShapeFollowsTheLenientRules) {
    // An end tag closes the innermost open element whatever its name, so `</c>` ends `<b>` here.
    // It is an error only where nothing is open, as in the first row of FaultTable.
    EXPECT_EQ(tree_of("<a><b/></a>"), tree_of("<a><b></c></a>"));
    // Elements still open at the end of the input are kept as if they had been closed.
    const XmlDocument open = tree_of("<a><b>");
    EXPECT_EQ(open.name, "a");
    ASSERT_EQ(open.children.size(), 1u);
    EXPECT_EQ(open.children[0].name, "b");
    // Nothing after the first top-level element is read.
    EXPECT_EQ(tree_of("<a/><b>").name, "a");
    EXPECT_EQ(tree_of("<a/><<<").name, "a");
    EXPECT_EQ(tree_of("<a/></x>garbage<!FOO").name, "a");
    // Text before the root and comments contribute nothing.
    EXPECT_EQ(tree_of("lead<a>x<!-- c -- d -->y</a>").text, "xy");
    // Covers two things at once: a byte order mark that reaches the parser adds nothing, and an
    // end tag may have a space before its `>`.
    EXPECT_EQ(tree_of("\xEF\xBB\xBF<a>t</a >").text, "t");
    // White space is kept and `\r\n` is not turned into `\n`. The runs before and after `<b/>` are
    // joined into the one text of `<a>`, which does not record where the child stood.
    EXPECT_EQ(tree_of("<a>\r\n  <b/>\r\n</a>").text, "\r\n  \r\n");
    EXPECT_EQ(tree_of("<a><![CDATA[<&>]]></a>").text, "<&>");
    const XmlDocument d = tree_of("<a><b/><c><d/></c><e/></a>");
    std::vector<std::string> names;
    // The walk gives parents before their children in document order and leaves out the element it
    // starts from, so "a" is missing from the list.
    for (const XmlElement* e : d.descendants()) names.emplace_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "d", "e"}));
}

TEST(SesxReadXml, ReferencesInTextAndAttributes) {
    // A reference that cannot be resolved stays as written instead of failing the document: an
    // unknown name, code point 0, and an ampersand with no semicolon to end its name.
    EXPECT_EQ(tree_of("<a>&lt;&unknown;&#65;&#x42;&#0;&amp &x</a>").text, "<&unknown;AB&#0;&amp &x");
    // In text a second `&` starts a new reference, so `&amp` stays and `&lt;` resolves. In an
    // attribute value the name runs on to the semicolon: `amp&lt` is unknown and the whole of
    // `&amp&lt;` stays, as `u` shows below.
    EXPECT_EQ(tree_of("<a>&amp&lt;</a>").text, "&amp<");
    // A plus sign before the digits is accepted. Surrogates, values above 0x10FFFF and negative
    // numbers stay as text; 4294967296 is 2 to the 32nd, which would wrap to 0 in 32 bits if
    // overflow went unnoticed.
    EXPECT_EQ(tree_of("<a>&#+66;&#xD800;&#x110000;&#4294967296;&#-1;</a>").text,
              "B&#xD800;&#x110000;&#4294967296;&#-1;");
    const XmlDocument e = tree_of(
        "<a x='&#X41;' y='&amp;' z='&nope;' w='&;' v='&#x00000000041;' u='&amp&lt;' t='a&b' s=\"&quot;&apos;\"/>");
    ASSERT_EQ(e.attributes.size(), 8u);
    EXPECT_EQ(*e.attribute("x"), "A");
    EXPECT_EQ(*e.attribute("y"), "&");
    EXPECT_EQ(*e.attribute("z"), "&nope;");
    EXPECT_EQ(*e.attribute("w"), "&;");
    EXPECT_EQ(*e.attribute("v"), "&#x00000000041;");  // a 12-byte name stays
    EXPECT_EQ(*e.attribute("u"), "&amp&lt;");
    EXPECT_EQ(*e.attribute("t"), "a&b");
    EXPECT_EQ(*e.attribute("s"), "\"'");
    EXPECT_EQ(*tree_of("<a x='&#x000000041;'/>").attribute("x"), "A");  // 11 bytes resolve
}

TEST(SesxReadXml, AttributesRepeatDropAndStopAt256) {
    const XmlDocument e = tree_of("<a k='1' k=\"2\" bare novalue= x=y ='v' q='ok' />");
    // Three remain: both `k` and `q`. A bare name, a missing or unquoted value and a value without
    // a name give no attribute, and reading goes on behind them. Repeated names are both stored in
    // order, and lookup by name finds the first.
    ASSERT_EQ(e.attributes.size(), 3u);
    EXPECT_EQ(*e.attribute("k"), "1");
    EXPECT_EQ(e.attributes[1].value, "2");
    EXPECT_EQ(*e.attribute("q"), "ok");
    EXPECT_EQ(e.attribute("K"), nullptr);
    std::string tag = "<a";
    for (int i = 0; i < 300; ++i) tag += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
    const XmlDocument many = tree_of(tag + "/>");
    // The surplus is dropped without an error: n0 to n255 are kept, n256 to n299 are not.
    ASSERT_EQ(many.attributes.size(), 256u);
    EXPECT_EQ(many.attributes.back().name, "n255");
    // Prefixes are not split off or resolved; the colon is part of the name.
    EXPECT_EQ(build_element("<x:y a:b='c'/>").name, "x:y");
    EXPECT_EQ(build_element("<x:y a:b='c'/>").attributes[0].name, "a:b");
}

// The parser's one-pass reading of common tags gives the element that the
// general tag reader gives, on listed and on random tags.
TEST(SesxReadXml, TagsReadInOnePassAsTheGeneralReaderReadsThem) {
    // The appended `<c/>` shows how the parser judged the tag. After a self-closing tag the root
    // is complete and `<c/>` is not read, giving 0 children; after an open tag it becomes the 1
    // child. Bodies that do not parse are passed over, such as one with an unclosed attribute
    // value, since `<c/>` holds no quote to end it.
    const auto same = [](const std::string& body) {
        const std::string tag = "<" + body + ">";
        auto r = parse_xml_tree(tag + "<c/>");
        if (!r) return;
        const XmlDocument general = build_element(tag);
        EXPECT_EQ(r->name, general.name) << tag;
        EXPECT_TRUE(std::ranges::equal(r->attributes, general.attributes)) << tag;
        // The slash has to be the last byte before `>`: "a x='1' /" closes itself, while "a x='1'/
        // " with a space behind the slash stays open.
        const bool self_closing = body.size() >= 1 && body.back() == '/';
        EXPECT_EQ(r->children.size(), self_closing ? 0u : 1u) << tag;
    };
    for (const char* body : {"a", "a/", "a//", "a /", "a/ ", "a x='1'", "a x=\"1\"/", "a x = '1' y='2'/", "a x='1'y='2'",
                             "a\tx='&amp;'\r\n", "a x='>'", "a x/='1'", "a x", "a x=", "a x=1", "a ='1'", "a 'v'",
                             "a\"b", "a x='1' /", "a x='1'/ ", "a x='a&b;c' y=\"'\"", " a", "a=\"1\""})
        same(body);
    std::uint32_t seed = 12345;
    const std::string alphabet = "ab =\"'/&;\tlt";
    for (int n = 0; n < 20000; ++n) {
        std::string body = "a";
        const int length = static_cast<int>((seed >> 8) % 16);
        for (int k = 0; k < length; ++k) {
            seed = seed * 1664525u + 1013904223u;
            body += alphabet[(seed >> 16) % alphabet.size()];
        }
        same(body);
    }
}

TEST(SesxReadXml, HostileDocumentsStayBoundedAndUnexpanded) {
    // A long value of ampersands: the 12-byte window keeps the scan linear.
    std::string big = "<a v='";
    // 31457280 ampersands keep the document below the limit of 33554432 bytes, so the value really
    // is scanned and not refused for its size.
    big.append(30u * 1024 * 1024, '&');
    big += "'/>";
    const XmlDocument a = tree_of(big);
    EXPECT_EQ(a.attribute("v")->size(), 30u * 1024 * 1024);
    // Entities are never declared, so neither a bomb nor an external file expands.
    const std::string bomb =
        "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;'>"
        "<!-- ' \" > --><!ENTITY lol3 '&lol2;&lol2;'>]><lolz a='&lol3;'>&lol3;</lolz>";
    // The comment inside the DOCTYPE holds two unpaired quotes and a `>`. It has to be skipped as
    // a whole, or the declaration would end too early or wait for a closing quote.
    const XmlDocument b = tree_of(bomb);
    EXPECT_EQ(b.text, "&lol3;");
    EXPECT_EQ(*b.attribute("a"), "&lol3;");
    const XmlDocument x = tree_of(
        "<!DOCTYPE sesx [<!ENTITY secret SYSTEM \"file:///this/file/must/stay/unread\">]><sesx>&secret;</sesx>");
    EXPECT_EQ(x.text, "&secret;");
}

TEST(SesxReadXml, TruncationsNeverCrash) {
    const std::string doc =
        "<?xml version=\"1.0\"?><!DOCTYPE s><!-- c --><sesx v='1'><a b=\"&amp;\">t&lt;<![CDATA[x]]></a><c/></sesx>";
    for (std::size_t n = 0; n <= doc.size(); ++n) {
        // The prefix is a view into the full document with no terminator at its end, so the parser
        // has to stop at the given length; the bytes behind it are real markup.
        auto r = parse_xml_tree(std::string_view(doc).substr(0, n));
        if (r) {
            // The declaration, DOCTYPE and comment take 21 + 12 + 10 = 43 bytes. A longer prefix
            // that parses must therefore have reached `<sesx v='1'>` and carry its name.
            EXPECT_FALSE(r->name.empty() && n > 40) << n;
        }
    }
}

TEST(SesxReadXml, DecodingOfBomsAndOddBytes) {
    EXPECT_EQ(decode_document_text(bytes_of("\xEF\xBB\xBF<a/>")), "<a/>");
    EXPECT_EQ(decode_document_text(bytes_of("\xFF\xFE")), "");
    EXPECT_EQ(error_of(decode_document_text(bytes_of("\xFF\xFE"))), "no XML element");
    // The explicit length keeps the zero bytes. Both byte orders spell `<a/>`, U+00E9 and the
    // surrogate pair D83D DE00, which joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600; the 17th
    // byte is half a unit.
    const std::string le("\xFF\xFE<\0a\0/\0>\0\xE9\0=\xD8\x00\xDE!", 17);
    const std::string be("\xFE\xFF\0<\0a\0/\0>\0\xE9\xD8=\xDE\x00\0", 17);
    EXPECT_EQ(decode_document_text(bytes_of(le)), "<a/>\xC3\xA9\xF0\x9F\x98\x80");  // odd last byte dropped
    EXPECT_EQ(decode_document_text(bytes_of(le)), decode_document_text(bytes_of(be)));
    // A high surrogate followed by "a" and a low one at the end each become U+FFFD, and the letter
    // between them survives. The literal is split because `\xD8a` would be read as one hex escape.
    const std::string lone("\xFF\xFE\x00\xD8" "a\0" "\x00\xDC", 8);
    EXPECT_EQ(decode_document_text(bytes_of(lone)), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
    EXPECT_EQ(decode_document_text(bytes_of("a\xFF" "b\xC3")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(decode_document_text(bytes_of("\xFF")), "\xEF\xBF\xBD");
}

TEST(SesxReadXml, ValueReaders) {
    // The readers take a pointer so that null can stand for a value that is not there, which is
    // what attribute() returns for an unknown name.
    auto num = [](std::string_view s) { return read_number(&s); };
    auto integer = [](std::string_view s) { return read_integer(&s); };
    auto flag = [](std::string_view s) { return read_flag(&s, false); };
    EXPECT_EQ(num(" 48000.0 "), 48000.0);
    EXPECT_EQ(num("+.5"), 0.5);
    EXPECT_EQ(num("5."), 5.0);
    EXPECT_EQ(num("-1e3"), -1000.0);
    for (const char* bad : {"", ".", "e5", "1e", "+-1", "1.5x", "inf", "NaN", "Infinity", "1e400", "0x10"})
        EXPECT_FALSE(num(bad).has_value()) << bad;
    // Underflow is accepted as 0, while overflow, as with 1e400 above, gives no value.
    EXPECT_EQ(num("1e-400"), 0.0);
    // Halves round away from zero in both directions. Results are then held within plus or minus
    // 4503599627370496, which is 2 to the 52nd; that also catches 12345678901234567 below,
    // although it would fit 64 bits.
    EXPECT_EQ(integer(" 2.5 "), 3);
    EXPECT_EQ(integer("-2.5"), -3);
    EXPECT_EQ(integer("1e300"), 4503599627370496);
    EXPECT_EQ(integer("-1e300"), -4503599627370496);
    EXPECT_FALSE(integer("nan").has_value());
    // Plain integers take a shorter road to the same values.
    EXPECT_EQ(integer("007"), 7);
    EXPECT_EQ(integer("-0"), 0);
    // Needs signbit because -0.0 == 0.0 is true; a plain comparison would miss a lost sign.
    EXPECT_TRUE(std::signbit(*num("-0")));
    EXPECT_EQ(integer("999999999999999"), 999999999999999);
    EXPECT_EQ(num("-999999999999999"), -999999999999999.0);
    EXPECT_EQ(integer("12345678901234567"), 4503599627370496);
    EXPECT_FALSE(integer("-").has_value());
    EXPECT_FALSE(integer("1-2").has_value());
    EXPECT_FALSE(read_number(nullptr).has_value());
    // The readers with a fallback give the optional readers' values.
    for (const char* text : {"", "0", "-0", "007", "-12", " 5", "2.5", "-2.5", "1e300", "1e400", "nan", "-", "1-2",
                             "999999999999999", "12345678901234567", "+.5", "abc"}) {
        const std::string_view v = text;
        // None of the listed texts reads as -7 or 0.25, so a fallback cannot be mistaken for a
        // value that was read.
        EXPECT_EQ(read_integer_or(&v, -7), read_integer(&v).value_or(-7)) << text;
        const double n = read_number_or(&v, 0.25), reference = read_number(&v).value_or(0.25);
        EXPECT_EQ(n, reference) << text;
        EXPECT_EQ(std::signbit(n), std::signbit(reference)) << text;
    }
    EXPECT_EQ(read_integer_or(nullptr, -7), -7);
    EXPECT_EQ(read_number_or(nullptr, 0.25), 0.25);
    EXPECT_FALSE(flag("TRUE"));
    EXPECT_TRUE(flag(" 1 "));
    EXPECT_TRUE(flag("true"));
    EXPECT_FALSE(flag("yes"));
    EXPECT_TRUE(read_flag(nullptr, true));
    // Takes the name without `&` and `;`. U+10FFFF is the highest code point there is; names are
    // case-sensitive, and a prefix without digits gives nothing.
    EXPECT_EQ(resolve_reference("#x10FFFF"), U'\U0010FFFF');
    EXPECT_FALSE(resolve_reference("#x").has_value());
    EXPECT_FALSE(resolve_reference("#+").has_value());
    EXPECT_FALSE(resolve_reference("LT").has_value());
}

// pugixml reads names, attributes and text of well-formed documents the way
// ours must (it also keeps white space when asked to).
void compare_with_pugi(const XmlElement& ours, const pugi::xml_node& theirs) {
    // An ASSERT in here ends only the current call, so the comparison of siblings goes on after a
    // mismatch in one subtree. The size checks must come before the loops that index both sides.
    EXPECT_EQ(ours.name, theirs.name());
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const pugi::xml_attribute& a : theirs.attributes()) attrs.emplace_back(a.name(), a.value());
    ASSERT_EQ(ours.attributes.size(), attrs.size()) << ours.name;
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        EXPECT_EQ(ours.attributes[i].name, attrs[i].first);
        EXPECT_EQ(ours.attributes[i].value, attrs[i].second);
    }
    // pugixml keeps each run of text and each CDATA section as a node of its own, while our
    // element has one joined string, so the runs are put together in order first.
    std::string text;
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node& c : theirs.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
        if (c.type() == pugi::node_element) elements.push_back(c);
    }
    EXPECT_EQ(ours.text, text) << ours.name;
    ASSERT_EQ(ours.children.size(), elements.size()) << ours.name;
    for (std::size_t i = 0; i < elements.size(); ++i) compare_with_pugi(ours.children[i], elements[i]);
}

TEST(SesxReadXml, WellFormedDocumentsReadAsPugixmlReadsThem) {
    const char* docs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sesx version=\"1.9\">\n  <session sampleRate=\"48000\">"
        "<name>Mix &amp; Master</name><tracks><audioTrack id='1' index=\"0\"/></tracks></session>\n</sesx>",
        "<a x=\"&lt;&gt;&quot;&apos;&#xE9;\" y='a\tb'><![CDATA[raw <b>]]> tail &#x1F600;<b/><c d=\"\"/>\n</a>",
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description dc:title=\"T\">"
        "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF>",
    };
    for (const char* doc : docs) {
        pugi::xml_document pd;
        // Keeps text that is white space only, and switches off two conversions our reader does
        // not make: white space in attribute values to spaces, which would change the tab in
        // `a\tb`, and line ends to `\n`.
        ASSERT_TRUE(pd.load_string(doc, (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_wconv_attribute & ~pugi::parse_eol));
        const XmlDocument ours = tree_of(doc);
        compare_with_pugi(ours, pd.document_element());
    }
}

// A watcher sees each element at its depth complete, with the names around
// it; one it consumes keeps its name and attributes only, the builder reuses
// its subtree's storage (big children arrays included), and everything else
// reads as the unwatched tree reads it.
TEST(SesxReadXml, WatchedElementsAreCompleteAndConsumedOnesGiveTheirStorageBack) {
    // Under `<mid>` come three pairs of `<big>` and `<keep>` and a last empty `<big/>`, so 7
    // children. The `&amp;` and `&lt;` decode to text that differs from the input bytes and so
    // needs storage of its own.
    std::string body;
    for (int k = 0; k < 3; ++k) {
        body += "<big n='" + std::to_string(k) + "'> t";
        // 6,000 children: more than one arena chunk and a children array of its own.
        for (int i = 0; i < 6000; ++i) body += "<c i='" + std::to_string(i) + "' v='&amp;" + std::to_string(k) + "'/>";
        body += "<i>x &lt; y</i></big><keep a='" + std::to_string(k) + "'><c i='1'/> text </keep>";
    }
    const std::string text = "<r><mid>" + body + "<big/></mid><tail z='1'><c/></tail></r>";

    struct Watcher : XmlElementWatcher {
        // Depth 2 means two elements around the watched one: `<r>` is at 0, `<mid>` and `<tail>`
        // at 1, their children at 2.
        Watcher() : XmlElementWatcher(2) {}
        std::vector<XmlElement> seen_whole;
        std::vector<std::vector<std::string>> open;
        bool complete(std::span<const std::string_view> names, const XmlElement& e) override {
            // Copied into strings of their own because they are checked after the parse has
            // returned.
            open.emplace_back(names.begin(), names.end());
            seen_whole.push_back(e);
            // True consumes the element: its children and text are given up once this call
            // returns. The `<keep>` elements and the `<c/>` in `<tail>` stay whole.
            return e.name == "big";
        }
    };
    const auto plain = parse_xml_tree_viewing(text);
    ASSERT_TRUE(plain.has_value());
    const XmlElement& mid = plain->children[0];
    ASSERT_EQ(mid.children.size(), 7u);

    // The watcher compares what it saw while the tree was built, before any
    // storage was reused.
    struct Checking : Watcher {
        const XmlElement* expected = nullptr;
        std::size_t next = 0;
        bool same = true;
        bool complete(std::span<const std::string_view> names, const XmlElement& e) override {
            // Relies on names[1], which exists because depth 2 gives two names, outermost first.
            // The bound is tested before the index. After a first mismatch the short circuit stops
            // `next` from advancing, so a final count of 7 means that the children were compared
            // one by one in order.
            if (names[1] == "mid") same = same && next < expected->children.size() && e == expected->children[next++];
            return Watcher::complete(names, e);
        }
    } checking;
    // Has to be set before the parse, as complete() reads it during the call. It points into
    // `plain`, which must stay alive until then.
    checking.expected = &mid;
    const auto watched = parse_xml_tree_viewing(text, checking);
    ASSERT_TRUE(watched.has_value());
    EXPECT_TRUE(checking.same);
    EXPECT_EQ(checking.next, 7u);
    ASSERT_EQ(checking.open.size(), 8u);  // and the <c/> in <tail>
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(checking.open[k], (std::vector<std::string>{"r", k < 7 ? "mid" : "tail"})) << k;

    const XmlElement& wmid = watched->children[0];
    ASSERT_EQ(wmid.children.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) {
        const XmlElement& a = wmid.children[k];
        const XmlElement& b = mid.children[k];
        if (b.name == "big") {
            EXPECT_EQ(a.name, "big");
            EXPECT_TRUE(std::ranges::equal(a.attributes, b.attributes)) << k;
            EXPECT_TRUE(a.children.empty() && a.text.empty()) << k;
        } else {
            EXPECT_EQ(a, b) << k;
        }
    }
    EXPECT_EQ(watched->children[1], plain->children[1]);
    // The first `<keep>` was read between two consumed elements. Its text must survive the reuse
    // of storage by the larger ones that follow.
    EXPECT_EQ(wmid.children[1].text, " text ");
}

}  // namespace
}  // namespace wavelark::qel_sesx
