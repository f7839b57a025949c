// Arbitrary bytes as a markup text: parsed, then every element is visited
// with the program's own navigation and its text taken; every entry must lie
// inside the text. A second pass adds an element to the first one found and
// parses the result again.
#include "core/markup/MarkupDocument.h"

#include <cstdint>
#include <string>

namespace {

void checkEntries(const MarkupDocument& doc) {
    for (std::uint32_t i = 1; i < doc.entriesUsed(); ++i) {
        const ElementEntry& e = doc.entry(i);
        if (std::size_t{e.start} + e.length > doc.text().size() || e.parent >= doc.entriesUsed() ||
            e.nextSibling >= doc.entriesUsed() || e.firstChild >= doc.entriesUsed())
            __builtin_trap();
    }
}

// Depth first over the whole tree, bounded so a deep document stays quick.
void visitAll(MarkupDocument& doc) {
    std::size_t steps = 0;
    int depth = 0;
    while (steps++ < 100000) {
        if (doc.findNextChildElement("")) {
            (void)doc.childElementText();
            doc.enterElement();
            ++depth;
        } else if (depth > 0) {
            doc.leaveElement();
            --depth;
        } else {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    MarkupDocument doc;
    doc.setText(text);
    doc.parseText();
    checkEntries(doc);
    visitAll(doc);

    MarkupDocument::decodeUtf8InPlace(text);
    (void)MarkupDocument::unescape(text);
    (void)MarkupDocument::declaredEncoding(text);

    doc.setText(std::string(reinterpret_cast<const char*>(data), size));
    doc.parseText();
    if (doc.findNextElement("")) {
        doc.appendChildElement("added", "<&>");
        doc.enterElement();
        doc.appendElement("sibling");
        checkEntries(doc);
        doc.setText(doc.text());
        doc.parseText();
        checkEntries(doc);
        visitAll(doc);
    }
    return 0;
}
