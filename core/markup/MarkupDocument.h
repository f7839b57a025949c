#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One element of a markup document: where it stands in the text and how it is
// linked to its relatives. Eight 32-bit words; relatives are entry numbers.
struct ElementEntry {
    static constexpr std::uint32_t kStartTagBits = 22;
    static constexpr std::uint32_t kMaxStartTagLength = (1u << kStartTagBits) - 1;
    static constexpr std::uint32_t kMaxEndTagLength = (1u << (32 - kStartTagBits)) - 1;
    static constexpr std::uint32_t kMaxLevel = 0xFFFF;
    static constexpr std::uint32_t kFirstChild = 1u << 16;
    static constexpr std::uint32_t kNotEnded = 1u << 17;
    static constexpr std::uint32_t kIllFormed = 1u << 18; // on entry 0 only

    std::uint32_t start;      // offset of the element's "<"
    std::uint32_t length;     // start tag's "<" to end tag's ">" inclusive
    std::uint32_t tagLengths; // start-tag length (low 22 bits), end-tag length (high 10)
    std::uint32_t levelFlags; // nesting depth (low 16 bits), flags (high bits)
    std::uint32_t parent;
    std::uint32_t firstChild;
    std::uint32_t nextSibling;     // 0 after the last child
    std::uint32_t previousSibling; // for the first child: the last child

    // Lengths that do not fit their bits are stored as the largest value and
    // recomputed from the text by the document.
    std::uint32_t storedStartTagLength() const { return tagLengths & kMaxStartTagLength; }
    std::uint32_t storedEndTagLength() const { return tagLengths >> kStartTagBits; }
    void setTagLengths(std::size_t startTag, std::size_t endTag);
    std::uint32_t level() const { return levelFlags & kMaxLevel; }
    void setLevel(std::size_t level);
    bool hasFlag(std::uint32_t flag) const { return (levelFlags & flag) != 0; }
    void setFlag(std::uint32_t flag) { levelFlags |= flag; }
    void clearFlag(std::uint32_t flag) { levelFlags &= ~flag; }
};
static_assert(sizeof(ElementEntry) == 32);

// A small XML reader and writer: the document is one text plus a flat index of
// its elements, addressed by entry number. Three positions (parent, current
// element, child) say where the next search or addition happens; every
// successful operation moves them, every failed one leaves them unchanged.
class MarkupDocument {
  public:
    MarkupDocument();

    // A new element without value as the next sibling after the current
    // position, below the parent position. It becomes the current position.
    bool appendElement(std::string_view name);
    // A new element with a value as a child of the current position, after the
    // child position. It becomes the child position. False without a current
    // position.
    bool appendChildElement(std::string_view name, std::string_view value);
    bool enterElement();
    bool leaveElement();
    // An empty name matches any element.
    bool findNextElement(std::string_view name);
    bool findNextChildElement(std::string_view name);
    // The text of the child position: unescaped character data and CDATA
    // contents; empty for an element with child elements or an empty-element tag.
    std::string childElementText() const;

    // Reads a file as the text, converted from UTF-8 unless the declaration
    // names another encoding. Does not parse.
    bool readFile(const std::string& path);
    // Builds the index from the text; true when the document is well formed.
    // Work and memory stay in proportion to the text whatever it holds: an
    // end tag finds its start tag in constant time, only the first error gets
    // a text, and a text with elements nested deeper than kMaxLevel, or with
    // more than one element per kMinBytesPerElement bytes, fails at once (the
    // index would need far more memory than the text; files this program
    // writes use 18 bytes or more per element).
    bool parseText();
    static constexpr std::size_t kMinBytesPerElement = 12;
    // Writes the text (as UTF-8 unless the declaration names another
    // encoding), replacing any earlier file atomically.
    bool writeFile(const std::string& path);
    // The same, with the errno value of a failure (or kNotRegularFile).
    bool writeFile(const std::string& path, int& error);

    const std::string& text() const { return text_; }
    // Room for a text of this many bytes, so that building a large document
    // does not copy its text again and again.
    void reserveText(std::size_t bytes);
    // Replaces the text; call parseText before navigating.
    void setText(std::string text);
    // The last file operation's message and the first parse error.
    const std::string& resultText() const { return resultText_; }

    std::uint32_t parentPosition() const { return parent_; }
    std::uint32_t currentPosition() const { return current_; }
    std::uint32_t childPosition() const { return child_; }
    std::uint32_t entriesUsed() const { return used_; }
    const ElementEntry& entry(std::uint32_t number) const;
    std::string_view tagName(std::uint32_t number) const;
    bool isNotEnded(std::uint32_t number) const;
    bool isIllFormed() const;
    std::size_t startTagLength(std::uint32_t number) const;
    std::size_t endTagLength(std::uint32_t number) const;

    static std::string escape(std::string_view value);
    static void escapeInto(std::string& out, std::string_view value);
    static std::string unescape(std::string_view value);
    // The "encoding" of a leading processing instruction; empty when none.
    static std::string declaredEncoding(std::string_view text);
    // Byte n is code point n; UTF-8 sequences of code points above 255, and
    // malformed ones, read as "?".
    static void decodeUtf8InPlace(std::string& text);
    static std::string encodeUtf8(std::string_view text);
    static std::size_t bytesAbove127(std::string_view text);

  private:
    static constexpr std::uint32_t kBlockBits = 16;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;

    struct OpenElement {
        std::uint32_t entry;
        std::uint32_t nameLength;
    };

    ElementEntry& at(std::uint32_t number);
    void resetIndex(std::size_t reserve);
    void reserveEntries(std::size_t count);
    std::uint32_t newEntry();
    void linkLastChild(std::uint32_t parent, std::uint32_t child);
    void linkAfter(std::uint32_t sibling, std::uint32_t child);
    void moveChildrenUp(std::uint32_t element);
    void shiftSubtree(std::uint32_t root, std::int64_t delta);
    void shiftFollowing(std::uint32_t inserted, std::int64_t delta);
    bool insertElement(std::uint32_t parent, std::uint32_t after, std::string_view name,
                       std::string_view value, std::uint32_t& created);
    bool nameMatches(std::uint32_t number, std::string_view wanted) const;
    void noteError(const std::string& message);
    // The open elements' stack positions by tag name, innermost last.
    using OpenByName = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;
    void closeOnEndTag(std::vector<OpenElement>& open, OpenByName& byName, std::size_t tagStart,
                       std::string_view name, std::size_t tagEnd);
    std::string_view openName(const OpenElement& element) const;

    std::string text_;
    std::string resultText_;
    std::string scratch_;    // the element text being inserted
    std::string fileResult_; // the part of resultText_ set by readFile
    bool haveParseError_ = false;
    std::uint32_t parent_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t child_ = 0;
    std::vector<std::unique_ptr<ElementEntry[]>> blocks_;
    std::size_t capacity_ = 0;
    std::uint32_t used_ = 0;
    std::size_t entryLimit_ = SIZE_MAX; // during a parse: the most entries the text may have
};
