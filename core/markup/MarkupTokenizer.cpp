/*
 * Cuts markup text into one node per call of next, which looks at the byte after a "<" and hands
 * the rest to a scanner for text, start tags, end tags, processing instructions, comments, CDATA,
 * doctypes or declarations. Each scanner sets the node's kind and end and moves pos_ to that end,
 * so the next call starts where the node stopped. Malformed input never stops the scan: a bad "<"
 * becomes text through incorrect, and a construct with no terminator takes the rest of the text
 * through unterminated, after which next returns false.
 */
#include "core/markup/MarkupTokenizer.h"

#include <cstring>

namespace {

// Bytes that end a tag name: white space and "<>=\\/?!".
struct NameEnds {
    bool table[256] = {};
    constexpr NameEnds() {
        for (char c : std::string_view(" \t\n\r<>=\\/?!"))
            table[static_cast<unsigned char>(c)] = true;
    }
};
// Built at compile time, so nameLength needs one table lookup per byte.
constexpr NameEnds kNameEnds;

} // namespace

// Counts bytes from nameStart up to the first name-ending byte or the end of the text; "br/>" at 0
// gives 2, and a start at or past the end gives 0.
std::size_t MarkupTokenizer::nameLength(std::string_view text, std::size_t nameStart) {
    std::size_t i = nameStart;
    while (i < text.size() && !kNameEnds.table[static_cast<unsigned char>(text[i])])
        ++i;
    return i - nameStart;
}

bool MarkupTokenizer::next(Node& node) {
    if (pos_ >= text_.size())
        return false;
    node = Node{};
    node.begin = pos_;
    if (text_[pos_] != '<') {
        text(node, pos_);
        return true;
    }
    // A "<" as the last byte has nothing after it to read, so it is taken as an unterminated start
    // tag.
    if (pos_ + 1 >= text_.size()) {
        unterminated(node, Kind::StartTag, "Element tag");
        return true;
    }
    const auto c = static_cast<unsigned char>(text_[pos_ + 1]);
    switch (c) {
    case '/':
        tagUpTo(node, Kind::EndTag, ">", pos_ + 2, "Element end tag");
        return true;
    case '?':
        tagUpTo(node, Kind::ProcessingInstruction, "?>", pos_ + 2, "Processing instruction");
        return true;
    case '!':
        bang(node);
        return true;
    default:
        break;
    }
    // Letters pass, and so do ':' and '_' although they lie inside the refused ranges; "<1" or "<
    // " is refused as text, while "<a" goes to startTag.
    bool badNameStart = (c <= 0x40 || (c >= 0x5B && c <= 0x60)) && c != ':' && c != '_';
    if (badNameStart)
        incorrect(node, "tag name character");
    else
        startTag(node);
    return true;
}

void MarkupTokenizer::text(Node& node, std::size_t from) {
    // With from at the end the length is zero, memchr finds nothing and the node ends at the end
    // of the text.
    const void* lt = std::memchr(text_.data() + from, '<', text_.size() - from);
    std::size_t end = lt ? static_cast<const char*>(lt) - text_.data() : text_.size();
    node.kind = Kind::Text;
    node.end = end;
    pos_ = end;
}

// Only called when at least one byte follows the "<". Scanning from pos_ + 1 skips that "<";
// scanning from pos_ would stop at once, so the node would end where it began and pos_ would not
// move.
void MarkupTokenizer::incorrect(Node& node, const char* what) {
    // The "<" and what follows up to the next "<" are kept as character data.
    text(node, pos_ + 1);
    node.error = Error::Incorrect;
    node.what = what;
}

void MarkupTokenizer::unterminated(Node& node, Kind kind, const char* what) {
    node.kind = kind;
    node.end = text_.size();
    node.error = Error::Unterminated;
    node.what = what;
    // With pos_ at the end, the following call of next returns false.
    pos_ = text_.size();
}

void MarkupTokenizer::tagUpTo(Node& node, Kind kind, std::string_view terminator,
                              std::size_t searchFrom, const char* what) {
    std::size_t found =
        searchFrom <= text_.size() ? text_.find(terminator, searchFrom) : std::string_view::npos;
    if (found == std::string_view::npos) {
        unterminated(node, kind, what);
        return;
    }
    node.kind = kind;
    // For "</a>" at 0 the ">" search starts at 2, finds 3, and the node ends at 4.
    node.end = found + terminator.size();
    pos_ = node.end;
}

void MarkupTokenizer::startTag(Node& node) {
    // Quotes are honoured: a ">" inside an attribute value does not end the tag.
    char quote = 0;
    // The scan starts after the "<"; a quote left open runs to the end and makes the tag
    // unterminated.
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
        char c = text_[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            // "<br/>" finds ">" at 4 with "/" before it, so it is an empty element tag ending at
            // 5.
            node.kind = text_[i - 1] == '/' ? Kind::EmptyElementTag : Kind::StartTag;
            node.end = i + 1;
            pos_ = node.end;
            return;
        }
    }
    unterminated(node, Kind::StartTag, "Element tag");
}

void MarkupTokenizer::bang(Node& node) {
    // A zero byte stands for nothing after "<!", and it falls through to the last branch.
    char c = pos_ + 2 < text_.size() ? text_[pos_ + 2] : '\0';
    if (c == '-') {
        // The "-->" search starts after "<!--", so "<!-->" does not count as a closed comment.
        if (pos_ + 3 < text_.size() && text_[pos_ + 3] == '-')
            tagUpTo(node, Kind::Comment, "-->", pos_ + 4, "Comment");
        else
            incorrect(node, "comment tag");
    } else if (c == '[') {
        // Only the "C" after "<![" is checked; the "]]>" search starts at that "C".
        if (pos_ + 3 < text_.size() && text_[pos_ + 3] == 'C')
            tagUpTo(node, Kind::CData, "]]>", pos_ + 3, "CDATA Section");
        else
            incorrect(node, "tag");
    } else if (c == 'D') {
        documentType(node);
    } else if (c == 'E' || c == 'A' || c == 'N') {
        // Only the first letter after "<!" is checked for these declarations.
        tagUpTo(node, Kind::Declaration, ">", pos_ + 2, "tag");
    } else {
        incorrect(node, "! tag");
    }
}

void MarkupTokenizer::documentType(Node& node) {
    // Up to the ">" after an optional internal subset in square brackets.
    std::size_t i = pos_ + 2;
    while (i < text_.size() && text_[i] != '>' && text_[i] != '[')
        ++i;
    // For "<!DOCTYPE a [<!ENTITY x 'y'>]>" the scan stops at "[" and jumps past the first "]", so
    // the ">" inside the subset does not end the node.
    if (i < text_.size() && text_[i] == '[') {
        std::size_t close = text_.find(']', i + 1);
        i = close == std::string_view::npos ? text_.size() : close + 1;
    }
    // A missing "]" leaves i at the end, and the doctype is then unterminated.
    std::size_t gt = i < text_.size() ? text_.find('>', i) : std::string_view::npos;
    if (gt == std::string_view::npos) {
        unterminated(node, Kind::DocumentType, "Doctype");
        return;
    }
    node.kind = Kind::DocumentType;
    node.end = gt + 1;
    pos_ = node.end;
}
