#include "viewer/wall/TitleFit.h"

namespace titlefit {
namespace {

// The narrowest the name may become: its first kMinNameChars characters, an
// ellipsis when that cut it, and the whole note.
QString shortestName(const QString& name, const QString& note) {
    qsizetype keep = kMinNameChars;
    if (keep < name.size() && name.at(keep - 1).isHighSurrogate())
        ++keep; // a character outside the basic plane counts once
    if (name.size() <= keep)
        return name + note;
    return name.left(keep) + QChar(0x2026) + note;
}

} // namespace

namespace {
// The name alone on the first line, the note on the second, the longest form
// of the figures that fits after the note.
Title withNoteBelow(const DrawContext& dc, const QString& name, const QString& note,
                    const std::vector<Figures>& forms, int width, int gap) {
    Title title;
    title.name = dc.fitText(name, QString(), width);
    title.noteLine = dc.fitText(note.trimmed(), QString(), width);
    const int noteWidth = dc.textExtent(title.noteLine).cx;
    for (const Figures& form : forms)
        if (noteWidth + gap + formWidth(dc, form, gap) <= width) {
            title.figures = form;
            title.figuresOnSecondLine = true;
            break;
        }
    return title;
}
} // namespace

int formWidth(const DrawContext& dc, const Figures& form, int gap) {
    int width = 0;
    for (const QString& text : form)
        width += dc.textExtent(text).cx + (width > 0 ? gap : 0);
    return width;
}

Title fit(const DrawContext& dc, const QString& name, const QString& note,
          const std::vector<Figures>& forms, int width, int gap, bool twoLinesAllowed) {
    const int wholeName = dc.textExtent(name + note).cx;
    const int shortest = dc.textExtent(shortestName(name, note)).cx;
    Title title;
    if (shortest > width && !note.isEmpty())
        return withNoteBelow(dc, name, note, forms, width, gap);
    title.name = dc.fitText(name, note, width);
    for (const Figures& form : forms) {
        const int figures = formWidth(dc, form, gap);
        if (shortest + gap + figures > width)
            continue;
        const bool lossless = &form == &forms.front() && wholeName + gap + figures <= width;
        if (!lossless && twoLinesAllowed)
            break;
        title.name = dc.fitText(name, note, width - gap - figures);
        title.figures = form;
        return title;
    }
    if (!twoLinesAllowed || forms.empty())
        return title;
    title.figuresOnSecondLine = true;
    for (const Figures& form : forms)
        if (formWidth(dc, form, gap) <= width) {
            title.figures = form;
            break;
        }
    return title;
}

} // namespace titlefit
