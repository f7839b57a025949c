/*
 * Holds a markup text and a flat index of its elements, built by parseText or grown by
 * appendElement and appendChildElement, with a cursor of three entries (parent_, current_, child_)
 * for navigation and building. Each ElementEntry stores the element's offset and length in text_,
 * packed tag lengths and level, and parent, first-child and sibling links; entry 0 stands for the
 * document. Edits splice text_ directly and then shift the offsets of every element behind the
 * splice, so the index stays aligned without reparsing. readFile only loads text and leaves an
 * index of entry 0; parseText must run before elements can be found.
 */
#include "core/markup/MarkupDocument.h"

#include "core/files/FileSystem.h"
#include "core/markup/MarkupTokenizer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <strings.h>

namespace {

// Written after every element that insertElement builds.
constexpr std::string_view kLineEnd = "\r\n";
// Offsets and lengths are 32-bit; a larger text cannot be indexed.
constexpr std::size_t kMaxTextSize = INT_MAX;

std::string errorText(int error) {
    return fileErrorText(error);
}

// Each "%s" becomes `what` and each "%d" the offset; every other byte is copied as is.
std::string format(const char* what, std::size_t offset, const char* pattern) {
    // pattern is "Incorrect %s at offset %d" or "%s at offset %d unterminated"
    std::string number = std::to_string(offset);
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += what;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            out += number;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// True with no declared encoding, or with one whose first five bytes are "UTF-8" in any letter
// case.
bool declaresUtf8OrNothing(std::string_view text) {
    std::string encoding = MarkupDocument::declaredEncoding(text);
    return encoding.empty() ||
           (encoding.size() >= 5 && strncasecmp(encoding.c_str(), "UTF-8", 5) == 0);
}

} // namespace

// Each length is clamped to its field's maximum; the start tag goes in the low bits and the end
// tag above kStartTagBits. A clamped value is recognised later by startTagLength and endTagLength
// and found again in the text.
void ElementEntry::setTagLengths(std::size_t startTag, std::size_t endTag) {
    auto s = static_cast<std::uint32_t>(std::min<std::size_t>(startTag, kMaxStartTagLength));
    auto e = static_cast<std::uint32_t>(std::min<std::size_t>(endTag, kMaxEndTagLength));
    tagLengths = s | (e << kStartTagBits);
}

// kMaxLevel serves both as the mask of the level bits, keeping the flag bits, and as the clamp.
void ElementEntry::setLevel(std::size_t level) {
    levelFlags = (levelFlags & ~kMaxLevel) |
                 static_cast<std::uint32_t>(std::min<std::size_t>(level, kMaxLevel));
}

// ---- Construction and the index ----

MarkupDocument::MarkupDocument() {
    // Parses the empty text, so a new document has only entry 0 and its result text notes an empty
    // document.
    parseText();
}

// The high bits of the number pick the block and the low bits the slot, which needs kBlockSize to
// be a power of two.
ElementEntry& MarkupDocument::at(std::uint32_t number) {
    return blocks_[number >> kBlockBits][number & (kBlockSize - 1)];
}

const ElementEntry& MarkupDocument::entry(std::uint32_t number) const {
    return blocks_[number >> kBlockBits][number & (kBlockSize - 1)];
}

void MarkupDocument::reserveEntries(std::size_t count) {
    // Full blocks of kBlockSize entries; only the last block may be smaller,
    // and it grows (by copying) until it is full. A small document thus needs
    // only a small index. Entries are not initialised until they are used.
    while (capacity_ < count) {
        const std::size_t fullBlocks = blocks_.empty() ? 0 : blocks_.size() - 1;
        const std::size_t lastSize =
            blocks_.empty() ? kBlockSize : capacity_ - fullBlocks * kBlockSize;
        // A partial last block is replaced by a larger one holding the used entries; a full one
        // gets a new block appended after it.
        if (lastSize < kBlockSize) {
            const std::size_t base = fullBlocks * kBlockSize;
            const std::size_t newSize = std::min<std::size_t>(kBlockSize, count - base);
            auto grown = std::make_unique_for_overwrite<ElementEntry[]>(newSize);
            // Only entries already handed out in this block are copied; the rest are uninitialised
            // anyway.
            const std::size_t usedInBlock = used_ > base ? used_ - base : 0;
            std::copy_n(blocks_.back().get(), std::min(usedInBlock, lastSize), grown.get());
            blocks_.back() = std::move(grown);
            capacity_ = base + newSize;
        } else {
            const std::size_t newSize = std::min<std::size_t>(kBlockSize, count - capacity_);
            blocks_.push_back(std::make_unique_for_overwrite<ElementEntry[]>(newSize));
            capacity_ += newSize;
        }
    }
}

void MarkupDocument::resetIndex(std::size_t reserve) {
    used_ = 0;
    // Drops the blocks when they hold more than twice what is needed, so a large document's index
    // is freed when a small text replaces it: capacity 1000 with reserve 100 is cleared.
    if (capacity_ > std::max<std::size_t>(reserve, 1) * 2 || capacity_ == 0) {
        blocks_.clear();
        capacity_ = 0;
    }
    reserveEntries(std::max<std::size_t>(reserve, 1));
    newEntry(); // entry 0: the document itself
}

std::uint32_t MarkupDocument::newEntry() {
    // Grows by half the used count (at least one), capped by entryLimit_ but always by at least
    // one entry: 64 used gives room for 96.
    if (used_ >= capacity_)
        reserveEntries(std::min<std::size_t>(used_ + std::max<std::uint32_t>(used_ / 2, 1),
                                             std::max<std::size_t>(entryLimit_, used_ + 1)));
    // Blocks are allocated uninitialised, so each entry is reset here, zeroing its links.
    at(used_) = ElementEntry{};
    return used_++;
}

// The first child's previousSibling points at the last child, which makes appending constant time;
// a sole child points at itself. The last child's nextSibling is 0.
void MarkupDocument::linkLastChild(std::uint32_t parent, std::uint32_t child) {
    ElementEntry& p = at(parent);
    ElementEntry& c = at(child);
    c.parent = parent;
    c.nextSibling = 0;
    if (p.firstChild == 0) {
        p.firstChild = child;
        c.previousSibling = child;
        c.setFlag(ElementEntry::kFirstChild);
        return;
    }
    ElementEntry& first = at(p.firstChild);
    std::uint32_t last = first.previousSibling;
    at(last).nextSibling = child;
    c.previousSibling = last;
    first.previousSibling = child;
}

void MarkupDocument::linkAfter(std::uint32_t sibling, std::uint32_t child) {
    ElementEntry& s = at(sibling);
    ElementEntry& c = at(child);
    c.parent = s.parent;
    c.previousSibling = sibling;
    c.nextSibling = s.nextSibling;
    // When the sibling was last, the first child's back link must move to the new last child.
    if (s.nextSibling != 0)
        at(s.nextSibling).previousSibling = child;
    else
        at(at(s.parent).firstChild).previousSibling = child;
    s.nextSibling = child;
}

// An element closed at its start tag hands its children to its own parent,
// right after itself and in their order.
void MarkupDocument::moveChildrenUp(std::uint32_t element) {
    ElementEntry& x = at(element);
    std::uint32_t first = x.firstChild;
    if (first == 0)
        return;
    std::uint32_t last = at(first).previousSibling;
    for (std::uint32_t c = first; c != 0; c = at(c).nextSibling) {
        at(c).parent = x.parent;
        at(c).setLevel(x.level());
        // They now stand after the element, so none of them is a first child any more.
        at(c).clearFlag(ElementEntry::kFirstChild);
    }
    std::uint32_t next = x.nextSibling;
    x.nextSibling = first;
    at(first).previousSibling = element;
    at(last).nextSibling = next;
    // If the element was the last child, the moved children's last becomes the parent's last,
    // through the first child's back link.
    if (next != 0)
        at(next).previousSibling = last;
    else
        at(at(x.parent).firstChild).previousSibling = last;
    x.firstChild = 0;
}

// A stored value below the maximum is exact; at the maximum it may have been clamped, so the tag
// is tokenised again from its start, falling back to the stored value if that fails.
std::size_t MarkupDocument::startTagLength(std::uint32_t number) const {
    const ElementEntry& e = entry(number);
    std::size_t stored = e.storedStartTagLength();
    if (stored < ElementEntry::kMaxStartTagLength)
        return stored;
    // Too long for its bits: find the tag's end again.
    MarkupTokenizer tokenizer(std::string_view(text_).substr(e.start));
    MarkupTokenizer::Node node;
    return tokenizer.next(node) ? node.end : stored;
}

std::size_t MarkupDocument::endTagLength(std::uint32_t number) const {
    const ElementEntry& e = entry(number);
    std::size_t stored = e.storedEndTagLength();
    if (stored < ElementEntry::kMaxEndTagLength || e.length == 0)
        return stored;
    // Too long for its bits: the end tag begins at the element's last "<".
    std::string_view element = std::string_view(text_).substr(e.start, e.length);
    // Example: for "<a>x</a>" the last "<" is at 4 of 8 bytes, giving 4; a "<" at 0 means there is
    // only a start tag.
    std::size_t lt = element.rfind('<');
    return lt == std::string_view::npos || lt == 0 ? stored : element.size() - lt;
}

std::string_view MarkupDocument::tagName(std::uint32_t number) const {
    // Entry 0 and numbers beyond the used entries have no name.
    if (number == 0 || number >= used_)
        return {};
    std::size_t nameStart = entry(number).start + 1;
    return std::string_view(text_).substr(nameStart, MarkupTokenizer::nameLength(text_, nameStart));
}

bool MarkupDocument::isNotEnded(std::uint32_t number) const {
    return entry(number).hasFlag(ElementEntry::kNotEnded);
}

bool MarkupDocument::isIllFormed() const {
    return entry(0).hasFlag(ElementEntry::kIllFormed);
}

void MarkupDocument::reserveText(std::size_t bytes) {
    // Requests past the 32-bit limit are ignored rather than reserving memory that could never be
    // indexed.
    if (bytes <= kMaxTextSize)
        text_.reserve(bytes);
}

// Replaces the text and drops the index to entry 0 and the cursor to the document; parseText must
// follow before elements can be found.
void MarkupDocument::setText(std::string text) {
    text_ = std::move(text);
    fileResult_.clear();
    resultText_.clear();
    parent_ = current_ = child_ = 0;
    resetIndex(1);
}

// ---- Building ----

bool MarkupDocument::appendElement(std::string_view name) {
    // Inserts after current_ under parent_ (at the parent's end when current_ is 0), then makes
    // the new element current and clears child_.
    std::uint32_t created = 0;
    if (!insertElement(parent_, current_, name, {}, created))
        return false;
    current_ = created;
    child_ = 0;
    return true;
}

bool MarkupDocument::appendChildElement(std::string_view name, std::string_view value) {
    // A child can only be added once there is a current element; it goes after child_, or last
    // when child_ is 0.
    if (current_ == 0)
        return false;
    std::uint32_t created = 0;
    if (!insertElement(current_, child_, name, value, created))
        return false;
    child_ = created;
    return true;
}

// The element text is built first: name "a" with value "x" gives "<a>x</a>" with tag lengths 3 and
// 4, and an empty value gives "<a/>" with 4 and 0, so an empty value always makes an empty-element
// tag.
bool MarkupDocument::insertElement(std::uint32_t parent, std::uint32_t after, std::string_view name,
                                   std::string_view value, std::uint32_t& created) {
    std::string& element = scratch_; // reused: no allocation per element
    element.clear();
    element += '<';
    element += name;
    std::size_t startTag;
    std::size_t endTag = 0;
    if (value.empty()) {
        element += "/>";
        startTag = element.size();
    } else {
        element += '>';
        startTag = element.size();
        escapeInto(element, value);
        element += "</";
        element += name;
        element += '>';
        endTag = name.size() + 3;
    }
    // The length leaves out the CR LF, which stands outside every element.
    const std::size_t elementLength = element.size();
    element += kLineEnd;

    std::size_t position; // where the splice begins
    std::size_t removed = 0;
    std::size_t newStart;  // where the new element's "<" lands
    std::string insertion; // used instead of `element` when the parent's tag changes
    // After a sibling, blanks are skipped only when they run to a "<" or to the end; otherwise the
    // element goes right at the sibling's end.
    if (after != 0) {
        const ElementEntry& sibling = entry(after);
        position = sibling.start + sibling.length;
        std::size_t i = position;
        while (i < text_.size() && MarkupTokenizer::isSpace(text_[i]))
            ++i;
        if (i == text_.size() || text_[i] == '<')
            position = i;
        newStart = position;
    } else if (parent == 0) {
        // A top-level element with no sibling given goes at the end of the text.
        position = newStart = text_.size();
    } else {
        ElementEntry& p = at(parent);
        const std::size_t pStartTag = startTagLength(parent);
        const std::size_t pEndTag = endTagLength(parent);
        // Example: "<P/>" at 0 has a start tag of 4 and '/' at 2, so position is 2 and the '/' is
        // removed. The splice ">\r\n<a/>\r\n</P" plus the kept '>' makes "<P>\r\n<a/>\r\n</P>",
        // and the new element starts at 5.
        const bool emptyElementTag =
            pEndTag == 0 && pStartTag >= 3 && text_[p.start + pStartTag - 2] == '/';
        if (emptyElementTag) {
            // "<P/>" becomes "<P>", CR LF, the element, CR LF, "</P>".
            std::string_view pName = tagName(parent);
            position = p.start + pStartTag - 2;
            removed = 1;
            insertion.reserve(element.size() + pName.size() + 6);
            insertion += '>';
            insertion += kLineEnd;
            insertion += element;
            insertion += "</";
            insertion += pName;
            newStart = position + 1 + kLineEnd.size();
            p.setTagLengths(pStartTag - 1, pName.size() + 3);
        } else if (p.length == pStartTag + pEndTag) {
            // A parent with no content gets a CR LF after its start tag, so its end tag stands on
            // its own line.
            position = p.start + pStartTag;
            insertion.reserve(element.size() + 2);
            insertion += kLineEnd;
            insertion += element;
            newStart = position + kLineEnd.size();
        } else {
            // Otherwise the element goes right before the parent's end tag.
            position = newStart = p.start + p.length - pEndTag;
        }
    }
    const std::string& spliced = insertion.empty() ? element : insertion;
    const std::size_t newSize = text_.size() - removed + spliced.size();
    // Refused before any change: text and index stay as they were.
    if (newSize > kMaxTextSize)
        return false;
    if (text_.capacity() < newSize)
        text_.reserve(newSize + newSize / 2 + 128);
    text_.replace(position, removed, spliced);

    // newEntry can replace the last block by copying it, so the entry reference is taken only
    // after it.
    created = newEntry();
    ElementEntry& e = at(created);
    e.start = static_cast<std::uint32_t>(newStart);
    e.length = static_cast<std::uint32_t>(elementLength);
    e.setTagLengths(startTag, endTag);
    // A top-level element is at level 0; any other is one below its parent.
    e.setLevel(parent == 0 ? 0 : entry(parent).level() + 1);
    if (after != 0)
        linkAfter(after, created);
    else
        linkLastChild(parent, created);
    // The new element's own start is already final; only what stands behind it moves, by the
    // splice size minus the removed bytes. For "<P/>" this is 12 - 1 = 11, so P's length grows
    // from 4 to 15.
    shiftFollowing(created,
                   static_cast<std::int64_t>(spliced.size()) - static_cast<std::int64_t>(removed));
    return true;
}

// Moves every element that stands behind the new one, and stretches every
// element that encloses it. Only the following siblings of the new element
// and of its ancestors (with their descendants) stand behind it, so building
// a document front to back touches no other entry.
void MarkupDocument::shiftFollowing(std::uint32_t inserted, std::int64_t delta) {
    // The walk stops at entry 0, whose length is never changed.
    for (std::uint32_t n = inserted; n != 0; n = entry(n).parent) {
        for (std::uint32_t s = entry(n).nextSibling; s != 0; s = entry(s).nextSibling)
            shiftSubtree(s, delta);
        if (n != inserted)
            at(n).length = static_cast<std::uint32_t>(entry(n).length + delta);
    }
}

void MarkupDocument::shiftSubtree(std::uint32_t root, std::int64_t delta) {
    // An explicit stack keeps deep nesting from deepening the call stack.
    std::vector<std::uint32_t> pending{root};
    while (!pending.empty()) {
        std::uint32_t n = pending.back();
        pending.pop_back();
        at(n).start = static_cast<std::uint32_t>(entry(n).start + delta);
        for (std::uint32_t c = entry(n).firstChild; c != 0; c = entry(c).nextSibling)
            pending.push_back(c);
    }
}

// ---- Navigation ----

bool MarkupDocument::enterElement() {
    // Steps into the current element: it becomes the parent and the old child becomes current.
    if (current_ == 0)
        return false;
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    return true;
}

bool MarkupDocument::leaveElement() {
    // Steps out one level: the current element becomes the child, and the grandparent comes from
    // the index.
    if (parent_ == 0)
        return false;
    child_ = current_;
    current_ = parent_;
    parent_ = entry(parent_).parent;
    return true;
}

bool MarkupDocument::nameMatches(std::uint32_t number, std::string_view wanted) const {
    // An empty name matches any element.
    if (wanted.empty())
        return true;
    // Usual case first: the bytes after "<" are the wanted name followed by a
    // byte that ends a tag name (or by the end of the text).
    const std::size_t nameStart = entry(number).start + 1;
    // The fast path applies only when the wanted text is a bare name; otherwise the element's name
    // is read and compared as a prefix.
    const bool plainWanted = MarkupTokenizer::nameLength(wanted, 0) == wanted.size();
    if (plainWanted && text_.compare(nameStart, wanted.size(), wanted) == 0) {
        const std::size_t after = nameStart + wanted.size();
        if (after >= text_.size() || MarkupTokenizer::nameLength(text_, after) == 0)
            return true;
    }
    std::string_view name = tagName(number);
    if (name.empty() || wanted.compare(0, name.size(), name) != 0)
        return false;
    if (wanted.size() == name.size())
        return true;
    // The wanted name may go on after a separator of the path syntax.
    char after = wanted[name.size()];
    // Example: the wanted text "item[2]" matches an element named "item" because '[' follows the
    // name.
    return after == ' ' || after == '=' || after == '/' || after == '[' || after == ']';
}

bool MarkupDocument::findNextElement(std::string_view name) {
    // Searches after current_, or from the parent's first child when there is no current element;
    // a match clears child_.
    std::uint32_t from = current_ != 0 ? entry(current_).nextSibling : entry(parent_).firstChild;
    for (std::uint32_t e = from; e != 0; e = entry(e).nextSibling) {
        if (nameMatches(e, name)) {
            current_ = e;
            parent_ = entry(e).parent;
            child_ = 0;
            return true;
        }
    }
    return false;
}

bool MarkupDocument::findNextChildElement(std::string_view name) {
    const std::uint32_t savedParent = parent_, savedCurrent = current_, savedChild = child_;
    // With no current element, the first element of any name becomes current before its children
    // are searched.
    if (current_ == 0 && !findNextElement({}))
        return false;
    std::uint32_t from = child_ != 0 ? entry(child_).nextSibling : entry(current_).firstChild;
    for (std::uint32_t e = from; e != 0; e = entry(e).nextSibling) {
        if (nameMatches(e, name)) {
            child_ = e;
            current_ = entry(e).parent;
            parent_ = entry(current_).parent;
            return true;
        }
    }
    // On failure the cursor is put back as it was, so a failed search moves nothing.
    parent_ = savedParent;
    current_ = savedCurrent;
    child_ = savedChild;
    return false;
}

std::string MarkupDocument::childElementText() const {
    if (child_ == 0)
        return {};
    const ElementEntry& e = entry(child_);
    const std::size_t endTag = endTagLength(child_);
    // Only a leaf child with an end tag has text; an element with children or an empty-element tag
    // gives an empty string.
    if (e.firstChild != 0 || endTag == 0)
        return {};
    const std::size_t contentStart = e.start + startTagLength(child_);
    const std::size_t contentEnd = std::size_t{e.start} + e.length - endTag;
    if (contentEnd <= contentStart || contentEnd > text_.size())
        return {};
    std::string_view content =
        std::string_view(text_).substr(contentStart, contentEnd - contentStart);
    // Content without "<" is unescaped in one piece; otherwise text pieces made only of blanks are
    // dropped, and other node kinds add nothing.
    if (content.find('<') == std::string_view::npos)
        return unescape(content);
    std::string out;
    MarkupTokenizer tokenizer(content);
    MarkupTokenizer::Node node;
    while (tokenizer.next(node)) {
        std::string_view piece = content.substr(node.begin, node.end - node.begin);
        if (node.kind == MarkupTokenizer::Kind::Text) {
            bool blank = std::all_of(piece.begin(), piece.end(), MarkupTokenizer::isSpace);
            if (!blank)
                out += unescape(piece);
        } else if (node.kind == MarkupTokenizer::Kind::CData &&
                   node.error == MarkupTokenizer::Error::None) {
            // Without "<![CDATA[" and "]]>".
            std::size_t inner = std::min<std::size_t>(9, piece.size() - 3);
            out += piece.substr(inner, piece.size() - 3 - inner);
        }
    }
    return out;
}

// ---- Files ----

bool MarkupDocument::readFile(const std::string& path) {
    // The index is reset before reading, so on failure it holds only entry 0 while text_ keeps its
    // old contents.
    parent_ = current_ = child_ = 0;
    resetIndex(1);
    std::string data;
    int error = 0;
    if (!readWholeFile(path, data, error)) {
        resultText_ = fileResult_ = errorText(error);
        return false;
    }
    if (data.size() > kMaxTextSize) {
        resultText_ = fileResult_ = errorText(EFBIG);
        return false;
    }
    // Taken before decoding, which may change the length, so the result reports the bytes read
    // from disk.
    const std::size_t fileSize = data.size();
    text_ = std::move(data);
    if (declaresUtf8OrNothing(text_))
        decodeUtf8InPlace(text_);
    resultText_ = fileResult_ = std::to_string(fileSize) + " bytes";
    return true;
}

bool MarkupDocument::writeFile(const std::string& path) {
    int error = 0;
    return writeFile(path, error);
}

bool MarkupDocument::writeFile(const std::string& path, int& error) {
    std::string converted;
    std::string_view bytes = text_;
    // Plain ASCII is its own UTF-8: written as it stands, without a copy.
    if (!text_.empty() && declaresUtf8OrNothing(text_) && bytesAbove127(text_) != 0) {
        converted = encodeUtf8(text_);
        bytes = converted;
    }
    if (!writeFileAtomically(path, bytes, error)) {
        resultText_ = fileResult_ = errorText(error);
        return false;
    }
    resultText_ = fileResult_ = std::to_string(bytes.size()) + " bytes";
    return true;
}

// ---- Parsing ----

void MarkupDocument::noteError(const std::string& message) {
    // Only the first parse error is kept; it is added to the file's result after ", ".
    if (haveParseError_)
        return;
    haveParseError_ = true;
    if (!resultText_.empty())
        resultText_ += ", ";
    resultText_ += message;
}

std::string_view MarkupDocument::openName(const OpenElement& element) const {
    // The name lies right after "<", and its length was measured when the element was opened.
    return std::string_view(text_).substr(entry(element.entry).start + 1, element.nameLength);
}

void MarkupDocument::closeOnEndTag(std::vector<OpenElement>& open, OpenByName& byName,
                                   std::size_t tagStart, std::string_view name,
                                   std::size_t tagEnd) {
    auto close = [&](std::uint32_t number, std::size_t endTag) {
        ElementEntry& e = at(number);
        e.length = static_cast<std::uint32_t>(tagEnd - e.start);
        e.setTagLengths(startTagLength(number), endTag);
    };
    auto popOpen = [&] {
        byName[openName(open.back())].pop_back();
        open.pop_back();
    };
    // The usual case: the end tag closes the innermost open element, and the length runs through
    // the end tag.
    if (!open.empty() && openName(open.back()) == name) {
        close(open.back().entry, tagEnd - tagStart);
        popOpen();
        return;
    }
    at(0).setFlag(ElementEntry::kIllFormed);
    // The innermost open element of that name, without walking the stack.
    auto same = byName.find(name);
    // An end tag with no open element of its name is ignored, apart from the note and the
    // ill-formed flag.
    if (same == byName.end() || same->second.empty()) {
        if (!haveParseError_)
            noteError("No start tag for end tag '" + std::string(name) + "' at offset " +
                      std::to_string(tagStart));
        return;
    }
    // byName holds stack positions, so found is the first position above the innermost open
    // element of that name.
    const std::size_t found = same->second.back() + 1;
    if (!haveParseError_) {
        const OpenElement& innermost = open.back();
        noteError("End tag '" + std::string(name) + "' at offset " + std::to_string(tagStart) +
                  " does not match start tag '" + std::string(openName(innermost)) +
                  "' at offset " + std::to_string(entry(innermost.entry).start));
    }
    // Outermost first, so that every element hands its children up only once.
    for (std::size_t k = found; k < open.size(); ++k) {
        std::uint32_t number = open[k].entry;
        ElementEntry& e = at(number);
        e.setFlag(ElementEntry::kNotEnded);
        std::size_t startTag = startTagLength(number);
        e.length = static_cast<std::uint32_t>(startTag);
        e.setTagLengths(startTag, 0);
        moveChildrenUp(number);
    }
    while (open.size() > found)
        popOpen();
    close(open.back().entry, tagEnd - tagStart);
    popOpen();
}

// Rebuilds the index from text_, reserving one entry per 64 bytes plus 8. entryLimit_ bounds the
// element count by the text size. Tokenizer errors mark the document ill-formed and are skipped.
// The result is true only with at least one element, no ill-formed flag and exactly one root.
bool MarkupDocument::parseText() {
    parent_ = current_ = child_ = 0;
    resultText_ = fileResult_;
    haveParseError_ = false;
    resetIndex(text_.size() / 64 + 8);
    if (text_.size() > kMaxTextSize) {
        noteError(errorText(EFBIG));
        return false;
    }

    entryLimit_ = text_.size() / kMinBytesPerElement + 64;
    std::vector<OpenElement> open;
    OpenByName byName;
    MarkupTokenizer tokenizer(text_);
    MarkupTokenizer::Node node;
    bool stopped = false;
    while (!stopped && tokenizer.next(node)) {
        if (node.error != MarkupTokenizer::Error::None) {
            at(0).setFlag(ElementEntry::kIllFormed);
            const char* pattern = node.error == MarkupTokenizer::Error::Incorrect
                                      ? "Incorrect %s at offset %d"
                                      : "%s at offset %d unterminated";
            if (!haveParseError_)
                noteError(format(node.what, node.begin, pattern));
            continue;
        }
        switch (node.kind) {
        case MarkupTokenizer::Kind::StartTag:
        case MarkupTokenizer::Kind::EmptyElementTag: {
            // Parsing stops at the depth or count limit; entries made so far stay in the index.
            if (open.size() >= ElementEntry::kMaxLevel || used_ >= entryLimit_) {
                at(0).setFlag(ElementEntry::kIllFormed);
                noteError((used_ >= entryLimit_ ? "Too many elements for the text's size"
                                                : "Elements nested too deeply") +
                          std::string(" at offset ") + std::to_string(node.begin));
                stopped = true;
                break;
            }
            std::uint32_t parent = open.empty() ? 0 : open.back().entry;
            std::uint32_t number = newEntry();
            ElementEntry& e = at(number);
            e.start = static_cast<std::uint32_t>(node.begin);
            e.setTagLengths(node.end - node.begin, 0);
            e.setLevel(open.size());
            linkLastChild(parent, number);
            if (node.kind == MarkupTokenizer::Kind::EmptyElementTag)
                e.length = static_cast<std::uint32_t>(node.end - node.begin);
            else {
                open.push_back({number, static_cast<std::uint32_t>(
                                            MarkupTokenizer::nameLength(text_, node.begin + 1))});
                // Each name keeps a stack of open positions, so closeOnEndTag finds the innermost
                // match without walking the open stack.
                byName[openName(open.back())].push_back(
                    static_cast<std::uint32_t>(open.size() - 1));
            }
            break;
        }
        case MarkupTokenizer::Kind::EndTag: {
            std::size_t nameStart = node.begin + 2;
            std::string_view name = std::string_view(text_).substr(
                nameStart, MarkupTokenizer::nameLength(text_, nameStart));
            closeOnEndTag(open, byName, node.begin, name, node.end);
            break;
        }
        default:
            break;
        }
    }
    // Still open at the end: the element runs to the end of the text.
    while (!open.empty()) {
        std::uint32_t number = open.back().entry;
        open.pop_back();
        ElementEntry& e = at(number);
        e.setFlag(ElementEntry::kNotEnded);
        // An element still open runs to the end of the text.
        e.length = static_cast<std::uint32_t>(text_.size() - e.start);
        e.setTagLengths(startTagLength(number), 0);
        at(0).setFlag(ElementEntry::kIllFormed);
        if (!haveParseError_)
            noteError("Element '" + std::string(tagName(number)) + "' at offset " +
                      std::to_string(e.start) + " not ended");
    }
    // The limit applies only while parsing, so later building can grow the index freely.
    entryLimit_ = SIZE_MAX;

    const std::uint32_t root = entry(0).firstChild;
    if (text_.empty())
        noteError("Empty document");
    else if (root == 0)
        noteError("No root element");
    else if (entry(root).nextSibling != 0)
        noteError("Root element has sibling");
    // The root checks are repeated here because the notes above do not set the ill-formed flag.
    return used_ > 1 && !isIllFormed() && root != 0 && entry(root).nextSibling == 0;
}
