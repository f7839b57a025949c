/*
 * Tests MarkupDocument through GoogleTest: building, parsing, navigation, character-data
 * extraction, UTF-8 conversion, file reading and writing, and bounded work on pathological input.
 * Building tests append elements around a current position. They then check the exact text and,
 * through expectSameIndex, that the element index kept up by splicing equals the one a fresh parse
 * of that text builds. Parse tests are tables that pair an input with the expected parseText
 * result and the exact first error left in resultText. Navigation tests follow the parent, current
 * and child positions, which successful searches move and failed ones leave alone.
 */
#include "core/markup/MarkupDocument.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A fresh document reports "Empty document", and because it has no current position it refuses
// appendChildElement without changing the text.
TEST(MarkupBuildTest, NewDocumentIsEmpty) {
    MarkupDocument doc;
    EXPECT_EQ(doc.resultText(), "Empty document");
    EXPECT_EQ(doc.text(), "");
    EXPECT_FALSE(doc.appendChildElement("a", "x")); // no current position
    EXPECT_EQ(doc.text(), "");
}

// appendElement writes a self-closing tag. The first appendChildElement rewrites it as a start and
// end tag with the child between them, each on its own CRLF-ended line. An empty value gives a
// self-closing child such as <name/>.
TEST(MarkupBuildTest, FirstChildOfAnEmptyElementTagOpensIt) {
    MarkupDocument doc;
    doc.appendElement("Result");
    EXPECT_EQ(doc.text(), "<Result/>\r\n");
    EXPECT_TRUE(doc.appendChildElement("date", "x"));
    EXPECT_EQ(doc.text(), "<Result>\r\n<date>x</date>\r\n</Result>\r\n");
    EXPECT_TRUE(doc.appendChildElement("name", ""));
    EXPECT_EQ(doc.text(), "<Result>\r\n<date>x</date>\r\n<name/>\r\n</Result>\r\n");
}

// The parsed "<a></a>" has no line break after it, so the end tag stays unterminated while the
// opened start tag and the inserted child each gain a CRLF.
TEST(MarkupBuildTest, ChildOfAnElementWithNothingInsideGoesAfterItsStartTag) {
    MarkupDocument doc;
    doc.setText("<a></a>");
    ASSERT_TRUE(doc.parseText());
    ASSERT_TRUE(doc.findNextElement("a"));
    ASSERT_TRUE(doc.appendChildElement("b", "1"));
    EXPECT_EQ(doc.text(), "<a>\r\n<b>1</b>\r\n</a>");
}

// Only <, & and > are escaped in values; both quote characters pass through unchanged.
TEST(MarkupBuildTest, ValuesAreEscapedAndQuotesKept) {
    MarkupDocument doc;
    doc.appendElement("r");
    doc.appendChildElement("v", "a<b&c>d\"e'f");
    EXPECT_EQ(doc.text(), "<r>\r\n<v>a&lt;b&amp;c&gt;d\"e'f</v>\r\n</r>\r\n");
}

// The index that building keeps up by splicing must equal the index a fresh
// parse builds from the same text; an insertion in the middle moves every
// element behind it and stretches every element around it.
void expectSameIndex(const MarkupDocument& built) {
    MarkupDocument parsed;
    parsed.setText(built.text());
    ASSERT_TRUE(parsed.parseText()) << parsed.resultText();
    // A mismatch in entry counts makes the side-by-side walk meaningless, so this check stops the
    // comparison instead of only recording a failure.
    ASSERT_EQ(parsed.entriesUsed(), built.entriesUsed());
    // Entry numbers differ (creation order against document order), so walk
    // both trees side by side.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{0, 0}};
    // Each pending pair holds one entry number per document, starting from entry 0 in both; entry
    // 0's own fields are never compared, only its children.
    while (!pending.empty()) {
        auto [b, p] = pending.back();
        pending.pop_back();
        const ElementEntry& eb = built.entry(b);
        const ElementEntry& ep = parsed.entry(p);
        if (b != 0) {
            EXPECT_EQ(eb.start, ep.start);
            EXPECT_EQ(eb.length, ep.length);
            // Tag lengths are compared as well as start and length, so a splice that places an
            // element right but mis-sizes its start tag is caught, as when <Result/> becomes
            // <Result>.
            EXPECT_EQ(built.startTagLength(b), parsed.startTagLength(p));
            EXPECT_EQ(built.endTagLength(b), parsed.endTagLength(p));
            EXPECT_EQ(eb.level(), ep.level());
            EXPECT_EQ(built.tagName(b), parsed.tagName(p));
        }
        std::uint32_t cb = eb.firstChild, cp = ep.firstChild;
        if (cb != 0 && cp != 0) {
            EXPECT_EQ(built.entry(built.entry(cb).previousSibling).nextSibling, 0u)
                << "previous sibling of the first child is the last child";
        }
        // Children are walked in lockstep. Each built child must name b as its parent, and every
        // pair is queued for its own comparison.
        for (; cb != 0 && cp != 0;
             cb = built.entry(cb).nextSibling, cp = parsed.entry(cp).nextSibling) {
            EXPECT_EQ(built.entry(cb).parent, b);
            pending.push_back({cb, cp});
        }
        // Both child lists must run out together; a child left over on either side means the two
        // trees have different child counts.
        EXPECT_EQ(cb, 0u);
        EXPECT_EQ(cp, 0u);
    }
}

// After findNextChildElement("a") the child position is a. Each appendChildElement inserts after
// the child position and moves to the new element, so b lands after a and d after b, both before
// c.
TEST(MarkupBuildTest, InsertionInTheMiddleMovesTheElementsBehindIt) {
    MarkupDocument doc;
    doc.setText("<r>\r\n<a>1</a>\r\n<c>3</c>\r\n</r>\r\n");
    ASSERT_TRUE(doc.parseText());
    ASSERT_TRUE(doc.findNextChildElement("a"));
    ASSERT_TRUE(doc.appendChildElement("b", "2"));
    ASSERT_TRUE(doc.appendChildElement("d", ""));
    EXPECT_EQ(doc.text(), "<r>\r\n<a>1</a>\r\n<b>2</b>\r\n<d/>\r\n<c>3</c>\r\n</r>\r\n");
    expectSameIndex(doc);
    ASSERT_TRUE(doc.appendElement("s")); // after the root, at document level
    EXPECT_EQ(doc.text(), "<r>\r\n<a>1</a>\r\n<b>2</b>\r\n<d/>\r\n<c>3</c>\r\n</r>\r\n<s/>\r\n");
}

// Seed 7 makes the 40 rounds of 60 random steps repeatable. Values 4 and 5 both append a child, so
// that operation comes up twice as often as each of the others.
TEST(MarkupBuildTest, RandomBuildsKeepTheIndexOfAFreshParse) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        MarkupDocument doc;
        doc.appendElement("root");
        for (int step = 0; step < 60; ++step) {
            switch (random() % 6) {
            case 0:
                doc.enterElement();
                break;
            case 1:
                // Leaving is allowed only when the parent itself has a parent, so once inside the
                // root the walk never climbs back to document level.
                if (doc.parentPosition() != 0 && doc.entry(doc.parentPosition()).parent != 0)
                    doc.leaveElement();
                break;
            case 2:
                // At document level appendElement would add a sibling of the root, which a fresh
                // parse rejects with "Root element has sibling".
                if (doc.parentPosition() != 0)
                    doc.appendElement("e" + std::to_string(step));
                break;
            case 3:
                doc.findNextChildElement("");
                break;
            default:
                // Half the values are empty and give self-closing children. The rest contain <, &
                // and >, so escaping changes the lengths the index must track.
                doc.appendChildElement("c" + std::to_string(step),
                                       random() % 2 ? "" : "v<&>" + std::to_string(step));
            }
        }
        // The built text is attached to any failure, so a failing round can be replayed by hand.
        SCOPED_TRACE(doc.text());
        expectSameIndex(doc);
        // Stops at the first failing round so the output shows one document's differences.
        if (testing::Test::HasFailure())
            return;
    }
}

// One table row: a label for the test name, the input text, the expected parseText result and the
// exact resultText afterwards.
struct ParseCase {
    const char* name;
    std::string text;
    bool wellFormed;
    std::string firstError; // empty for none
};

// Prints only the label, which gtest uses when it names a parameter in failure output.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << c.name;
}

class MarkupParseTest : public ::testing::TestWithParam<ParseCase> {};

// resultText keeps only the first error found, so each row pins both the wording and the byte
// offset of that one error.
TEST_P(MarkupParseTest, ReportsTheFirstError) {
    MarkupDocument doc;
    doc.setText(GetParam().text);
    EXPECT_EQ(doc.parseText(), GetParam().wellFormed);
    EXPECT_EQ(doc.resultText(), GetParam().firstError);
}

// Offsets count bytes from the start of the text to the '<' of the tag concerned. In
// "<ReportList><Name></ReportList>", <ReportList> takes 12 bytes, so <Name> is at 12 and the end
// tag at 12 + 6 = 18. In "<a/><", the lone '<' is at 4.
INSTANTIATE_TEST_SUITE_P(
    Errors, MarkupParseTest,
    ::testing::Values(
        ParseCase{"Empty", "", false, "Empty document"},
        ParseCase{"WhiteSpaceOnly", " \r\n\t", false, "No root element"},
        ParseCase{"TextOnly", "hello", false, "No root element"},
        ParseCase{"RootSibling", "<a/>\r\n<b></b>", false, "Root element has sibling"},
        ParseCase{"EndTagClosesOuterElement", "<ReportList><Name></ReportList>", false,
                  "End tag 'ReportList' at offset 18 does not match start tag 'Name' at offset 12"},
        ParseCase{"EndTagWithoutStartTag", "<a></b></a>", false,
                  "No start tag for end tag 'b' at offset 3"},
        ParseCase{"OnlyTheFirstErrorIsKept", "<a></x><b></a>", false,
                  "No start tag for end tag 'x' at offset 3"},
        ParseCase{"NotEndedAtTheEnd", "<a><b>", false, "Element 'b' at offset 3 not ended"},
        ParseCase{"BadTagNameCharacter", "<a>< b</a>", false,
                  "Incorrect tag name character at offset 3"},
        ParseCase{"DigitStartsNoTag", "<a><1/></a>", false,
                  "Incorrect tag name character at offset 3"},
        ParseCase{"BadBangTag", "<a><!x></a>", false, "Incorrect ! tag at offset 3"},
        ParseCase{"BadComment", "<a><!-x></a>", false, "Incorrect comment tag at offset 3"},
        ParseCase{"BadSection", "<a><![x></a>", false, "Incorrect tag at offset 3"},
        ParseCase{"UnterminatedEndTag", "<a></a", false,
                  "Element end tag at offset 3 unterminated"},
        ParseCase{"UnterminatedStartTag", "<a><b x='>'", false,
                  "Element tag at offset 3 unterminated"},
        ParseCase{"LoneLessThanAtTheEnd", "<a/><", false, "Element tag at offset 4 unterminated"},
        ParseCase{"UnterminatedCData", "<a><![CDATA[x", false,
                  "CDATA Section at offset 3 unterminated"},
        ParseCase{"UnterminatedPi", "<?xml version='1.0'", false,
                  "Processing instruction at offset 0 unterminated"},
        ParseCase{"UnterminatedComment", "<a><!-- x", false, "Comment at offset 3 unterminated"},
        ParseCase{"UnterminatedDoctype", "<!DOCTYPE a [<!ELEMENT a ANY>", false,
                  "Doctype at offset 0 unterminated"},
        ParseCase{"UnterminatedDeclaration", "<a><!ENTITY x", false,
                  "tag at offset 3 unterminated"},
        ParseCase{"EveryOtherNodeKind",
                  "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ELEMENT a ANY>]>\r\n<!-- c -->"
                  "<a x='>' y=\"/>\"><![CDATA[<b>]]><?p?><_b:c/>text</a>\r\n",
                  true, ""},
        ParseCase{"TagNamesAreCaseSensitive", "<a></A>", false,
                  "No start tag for end tag 'A' at offset 3"}));

// An end tag that matches an outer element marks the inner Name as not ended and the document as
// ill-formed. Name's length shrinks to its 6-byte start tag, and its child x is reattached to
// Name's parent, after Name.
TEST(MarkupParseTest, EndTagClosingAnOuterElementMarksTheInnerNotEnded) {
    MarkupDocument doc;
    doc.setText("<r><ReportList><Name><x/></ReportList></r>");
    EXPECT_FALSE(doc.parseText());
    EXPECT_TRUE(doc.isIllFormed());
    ASSERT_TRUE(doc.findNextElement("r"));
    ASSERT_TRUE(doc.findNextChildElement("ReportList"));
    // enterElement makes the child ReportList the current position, so the next search looks among
    // ReportList's children.
    doc.enterElement();
    ASSERT_TRUE(doc.findNextChildElement("Name"));
    EXPECT_TRUE(doc.isNotEnded(doc.childPosition()));
    EXPECT_EQ(doc.entry(doc.childPosition()).length, 6u); // closed at its start tag
    // Its child moved up and now follows it.
    ASSERT_TRUE(doc.findNextChildElement("x"));
    EXPECT_EQ(doc.entry(doc.childPosition()).parent, doc.currentPosition());
    EXPECT_FALSE(doc.isNotEnded(doc.currentPosition()));
}

// After readFile, resultText is the byte count, and a parse error is appended to it after a comma.
// A failed read replaces it with the system's error message for the missing file.
TEST(MarkupParseTest, ErrorFollowsTheMessageOfTheFileRead) {
    TempDirectory dir;
    writeBytes(dir.path() + "x.xml", "<a>");
    MarkupDocument doc;
    ASSERT_TRUE(doc.readFile(dir.path() + "x.xml"));
    EXPECT_EQ(doc.resultText(), "3 bytes");
    EXPECT_FALSE(doc.parseText());
    EXPECT_EQ(doc.resultText(), "3 bytes, Element 'a' at offset 0 not ended");
    EXPECT_FALSE(doc.readFile(dir.path() + "missing.xml"));
    EXPECT_EQ(doc.resultText(), "No such file or directory");
}

// One row: the markup placed inside <r>, and the text childElementText must return for the child
// v.
struct TextCase {
    const char* name;
    std::string element;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << c.name;
}

class ChildTextTest : public ::testing::TestWithParam<TextCase> {};

// The parse result is ignored here; a parse failure still shows up through resultText in the
// message of the find assertion.
TEST_P(ChildTextTest, GivesTheUnescapedCharacterData) {
    MarkupDocument doc;
    doc.setText("<r>" + GetParam().element + "</r>");
    doc.parseText();
    ASSERT_TRUE(doc.findNextChildElement("v")) << doc.resultText();
    EXPECT_EQ(doc.childElementText(), GetParam().expected);
}

// References are decoded only for values 1 to 255, so &#233; becomes one byte. A seven-digit
// reference stays literal while a six-digit one is decoded. Unknown names and an & without a
// semicolon stay literal. Whitespace-only pieces beside markup are dropped, and an element with
// child elements yields empty text.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChildTextTest,
    ::testing::Values(TextCase{"Plain", "<v>abc</v>", "abc"},
                      TextCase{"WhiteSpaceKeptWithoutMarkup", "<v> a \r\n</v>", " a \r\n"},
                      TextCase{"NamedEntities", "<v>&lt;&amp;&gt;&apos;&quot;</v>", "<&>'\""},
                      TextCase{"CharacterReferences", "<v>&#65;&#x42;&#x6a;</v>", "ABj"},
                      TextCase{"ReferenceAbove255IsKept", "<v>&#256;</v>", "&#256;"},
                      TextCase{"ReferenceZeroIsKept", "<v>&#0;</v>", "&#0;"},
                      TextCase{"ReferenceByteAbove127", "<v>&#233;</v>", "\xE9"},
                      TextCase{"SemicolonTooFarIsKept", "<v>&#0000065;</v>", "&#0000065;"},
                      TextCase{"SixDigitsAreEnough", "<v>&#000065;</v>", "A"},
                      TextCase{"ReferenceWithoutDigitsIsKept", "<v>&#x;&#;</v>", "&#x;&#;"},
                      TextCase{"UnknownEntityIsKept", "<v>&nbsp;&amp</v>", "&nbsp;&amp"},
                      TextCase{"AmpersandAtTheEnd", "<v>a&</v>", "a&"},
                      TextCase{"CDataIsRaw", "<v>x<![CDATA[<b>&amp;]]>y</v>", "x<b>&amp;y"},
                      TextCase{"CommentsAndPisSkipped", "<v>a<!--c-->b<?p?>c</v>", "abc"},
                      TextCase{"WhiteSpacePiecesSkippedBesideMarkup", "<v>  <!--c-->  </v>", ""},
                      TextCase{"EmptyElementTag", "<v/>", ""},
                      TextCase{"EmptyElement", "<v></v>", ""},
                      TextCase{"ElementWithChildren", "<v>a<w/>b</v>", ""}));

TEST(MarkupNavigationTest, SearchesMoveThePositionsAndFailuresLeaveThem) {
    MarkupDocument doc;
    doc.setText("<r><a/><b><c>1</c><d>2</d></b><a>x</a></r>");
    ASSERT_TRUE(doc.parseText());
    EXPECT_FALSE(doc.findNextElement("a"));     // only the root at document level
    ASSERT_TRUE(doc.findNextChildElement("b")); // finds the root first
    EXPECT_EQ(doc.tagName(doc.currentPosition()), "r");
    EXPECT_EQ(doc.tagName(doc.childPosition()), "b");
    auto positions = [&] {
        return std::vector<std::uint32_t>{doc.parentPosition(), doc.currentPosition(),
                                          doc.childPosition()};
    };
    // Searches continue after the current child, so looking for b again fails, and c is a
    // grandchild rather than a child; neither failure moves any of the three positions.
    auto before = positions();
    EXPECT_FALSE(doc.findNextChildElement("b"));
    EXPECT_FALSE(doc.findNextChildElement("c"));
    EXPECT_EQ(positions(), before);
    ASSERT_TRUE(doc.findNextChildElement("a")); // the second a, after b
    EXPECT_EQ(doc.childElementText(), "x");
    // enterElement shifts each position down one step, so the old current r becomes the parent and
    // the child a becomes current; leaveElement undoes this.
    ASSERT_TRUE(doc.enterElement());
    EXPECT_EQ(doc.tagName(doc.parentPosition()), "r");
    EXPECT_EQ(doc.tagName(doc.currentPosition()), "a");
    ASSERT_TRUE(doc.leaveElement());
    EXPECT_EQ(doc.tagName(doc.currentPosition()), "r");
    EXPECT_EQ(doc.tagName(doc.childPosition()), "a");
    EXPECT_FALSE(doc.leaveElement()); // the root has no parent position
    EXPECT_EQ(doc.tagName(doc.currentPosition()), "r");
}

// A name matches when it equals the wanted text up to the wanted text's end or up to a space, '=',
// '/' or '['. Every "Result..." form therefore skips entry 2 (Resultx) and finds entry 3.
// "ResultX" matches nothing because names are case sensitive.
TEST(MarkupNavigationTest, WantedNameMayContinueAfterASeparator) {
    auto finds = [](const char* wanted) {
        MarkupDocument doc;
        doc.setText("<r><Resultx/><Result/></r>");
        doc.parseText();
        return doc.findNextChildElement(wanted) ? doc.childPosition() : 0u;
    };
    for (const char* wanted : {"Result", "Result attr", "Result=", "Result/x", "Result[1]"})
        EXPECT_EQ(finds(wanted), 3u) << wanted;
    EXPECT_EQ(finds("Resul"), 0u);
    EXPECT_EQ(finds("ResultX"), 0u);
    EXPECT_EQ(finds("Resultx"), 2u);
}

// One row: UTF-8 input, and the single-byte text expected after decoding in place.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& os, const Utf8Case& c) {
    return os << c.name;
}

class Utf8DecodeTest : public ::testing::TestWithParam<Utf8Case> {};

// Each valid sequence for a code point up to 255 becomes that byte. A larger code point, a
// truncated sequence, a stray continuation byte, an overlong form or an invalid lead byte each
// becomes one '?'. In "\xE2\x82z", the byte z after the cut sequence is kept.
TEST_P(Utf8DecodeTest, GivesOneByteOrQuestionMarkPerSequence) {
    std::string text = GetParam().utf8;
    MarkupDocument::decodeUtf8InPlace(text);
    EXPECT_EQ(text, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8DecodeTest,
                         ::testing::Values(Utf8Case{"Ascii", "abc", "abc"},
                                           Utf8Case{"Latin1", "Caf\xC3\xA9 \xC2\xA0",
                                                    "Caf\xE9 \xA0"},
                                           Utf8Case{"Above255", "\xE2\x82\xAC!", "?!"},
                                           Utf8Case{"AboveFFFF", "\xF0\x9F\x98\x80!", "?!"},
                                           Utf8Case{"TruncatedAtEnd", "a\xC3", "a?"},
                                           Utf8Case{"TruncatedBeforeAscii", "\xE2\x82z", "?z"},
                                           Utf8Case{"StrayContinuation", "\x80x", "?x"},
                                           Utf8Case{"OverlongLessThan", "\xC0\xBC", "?"},
                                           Utf8Case{"InvalidLead", "\xFF\xFE", "??"}));

// Byte 0 is left out, so the text runs from 1 to 255. Encoding takes one byte for each of the 127
// ASCII values and two for each of the 128 values above them.
TEST(MarkupEncodingTest, EveryByteSurvivesWriteAndRead) {
    TempDirectory dir;
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    std::string encoded = MarkupDocument::encodeUtf8(all);
    EXPECT_EQ(encoded.size(), 127u + 2 * 128u);
    std::string decoded = encoded;
    MarkupDocument::decodeUtf8InPlace(decoded);
    EXPECT_EQ(decoded, all);

    MarkupDocument doc;
    doc.appendElement("r");
    doc.appendChildElement("v", all);
    // After writeFile, resultText gives the written size in bytes, which must equal the file's
    // length on disk.
    ASSERT_TRUE(doc.writeFile(dir.path() + "x.xml"));
    EXPECT_EQ(doc.resultText(), std::to_string(readBytes(dir.path() + "x.xml").size()) + " bytes");
    MarkupDocument read;
    ASSERT_TRUE(read.readFile(dir.path() + "x.xml"));
    ASSERT_TRUE(read.parseText()) << read.resultText();
    ASSERT_TRUE(read.findNextChildElement("v"));
    // Control characters that XML 1.0 forbids come back as "?"; tab, line
    // feed and carriage return, and every other byte, as they were.
    std::string expected = all;
    // Whether char is signed or not, bytes from 128 up are left unchanged by this test. Only 1 to
    // 31, apart from tab, LF and CR, are expected as '?'.
    for (char& c : expected)
        if (c < 0x20 && c > 0 && c != '\t' && c != '\n' && c != '\r')
            c = '?';
    EXPECT_EQ(read.childElementText(), expected);
}

// With ISO-8859-1 declared, readFile keeps the bytes as read and writeFile writes them back
// unchanged. With utf-8 declared, readFile decodes é to the single byte 0xE9 but leaves the
// declaration text as it was.
TEST(MarkupEncodingTest, DeclaredForeignEncodingIsReadAndWrittenWithoutConversion) {
    TempDirectory dir;
    const std::string latin = "<?xml version=\"1.0\" encoding='ISO-8859-1'?><r>Caf\xE9</r>";
    writeBytes(dir.path() + "x.xml", latin);
    MarkupDocument doc;
    ASSERT_TRUE(doc.readFile(dir.path() + "x.xml"));
    EXPECT_EQ(doc.text(), latin);
    ASSERT_TRUE(doc.writeFile(dir.path() + "y.xml"));
    EXPECT_EQ(readBytes(dir.path() + "y.xml"), latin);

    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>Caf\xC3\xA9</r>";
    writeBytes(dir.path() + "z.xml", utf8);
    ASSERT_TRUE(doc.readFile(dir.path() + "z.xml"));
    EXPECT_EQ(doc.text(), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>Caf\xE9</r>");
}

// declaredEncoding looks only at an "<?xml" that is the first '<', even after leading spaces, and
// it must end with "?>". It accepts spaces around '=' and either quote or none. It returns an
// empty string when there is no such declaration or no encoding in it.
TEST(MarkupEncodingTest, DeclaredEncodingTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"<r/>", ""},
        {"<?xml version='1.0'?><r/>", ""},
        {"<?xml encoding = \"latin1\" ?>", "latin1"},
        {"  <?xml version=\"1.0\" encoding=UTF-8?>", "UTF-8"},
        {"<?xml encoding='x'", ""},       // no "?>"
        {"<r/><?xml encoding='x'?>", ""}, // not the first "<"
    };
    for (const auto& [text, encoding] : cases)
        EXPECT_EQ(MarkupDocument::declaredEncoding(text), encoding) << text;
}

// Hostile shapes that once made the parse quadratic or huge: each fails with
// the first error only, and the work stays in proportion to the text.
TEST(MarkupHostileTest, FailsWithTheFirstErrorOnly) {
    // Builds n copies of a piece in one reserved buffer, keeping the large inputs cheap to make.
    auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        out.reserve(piece.size() * n);
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Names long enough that the shapes stay within the element density bound.
    const std::size_t n = 40000;
    // Each "<dddddddddd>" takes 12 bytes. The nesting limit is reported at the start tag after
    // 65535 open ones, which is offset 12 * 65535.
    const std::string deep(10, 'd');
    // Worked offsets: n 7-byte start tags put the first end tag at 7n. After "<r>", n/2 pairs of
    // 18 bytes put the first </aaaaaaa> at 3 + 18n/2, with the last <bbbbbbb> 9 bytes before it.
    // Dense 4-byte elements fail at the element numbered by the bound computed from 400000 bytes.
    // For unclosed shallow nesting, the last of the 1000 13-byte <a> tags is the one reported as
    // not ended.
    const Case cases[] = {
        {"unmatched end tags", repeat("<abcde>", n) + repeat("</bcdef>", n),
         "No start tag for end tag 'bcdef' at offset " + std::to_string(7 * n)},
        {"end tags that close far out",
         "<r>" + repeat("<aaaaaaa><bbbbbbb>", n / 2) + repeat("</aaaaaaa>", n / 2),
         "End tag 'aaaaaaa' at offset " + std::to_string(3 + 18 * n / 2) +
             " does not match start tag 'bbbbbbb' at offset " + std::to_string(3 + 18 * n / 2 - 9)},
        {"unclosed nesting", repeat("<" + deep + ">", 70000),
         "Elements nested too deeply at offset " + std::to_string(12 * 65535)},
        {"dense empty elements", repeat("<a/>", 100000),
         "Too many elements for the text's size at offset " +
             std::to_string(4 * (400000 / MarkupDocument::kMinBytesPerElement + 63))},
        {"unclosed but shallow", "<r>" + repeat("<a>xxxxxxxxxx", 1000),
         "Element 'a' at offset " + std::to_string(3 + 13 * 999) + " not ended"},
    };
    // Each text gets a fresh document, and both the false result and the exact error are checked
    // with the case name attached.
    for (const Case& c : cases) {
        MarkupDocument doc;
        doc.setText(c.text);
        EXPECT_FALSE(doc.parseText()) << c.name;
        EXPECT_EQ(doc.resultText(), c.error) << c.name;
    }
}

// Output this program writes must never trip the element density bound, so 2000 rows of its
// densest shape have to parse.
TEST(MarkupHostileTest, ElementsOfAWrittenResultsShapeStayWithinTheDensityBound) {
    // The densest shape this program writes: rows of empty texts and zeros.
    std::string rows;
    for (int i = 0; i < 2000; ++i)
        rows += "<Result>\r\n<bIsFinished>0</bIsFinished>\r\n<date/>\r\n<EventID/>\r\n"
                "<name/>\r\n<Integrated>0</Integrated>\r\n"
                "<bIntegratedInRange>0</bIntegratedInRange>\r\n<luval>0</luval>\r\n"
                "<MMLval>0</MMLval>\r\n<MSLval>0</MSLval>\r\n</Result>\r\n";
    MarkupDocument doc;
    doc.setText("<LiveViewer>\r\n<ReportList>\r\n<Name/>\r\n<LastResults>\r\n" + rows +
                "</LastResults>\r\n</ReportList>\r\n</LiveViewer>\r\n");
    EXPECT_TRUE(doc.parseText()) << doc.resultText();
}

} // namespace
