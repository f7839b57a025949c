/*
 * Draws into a 32-bit RGB image, mostly by writing pixels directly: spans, rectangles, solid and
 * dashed lines, fills hanging below a polyline, row-coloured fills below a depth profile, and
 * blits. Text alone goes through a QPainter that is made on first use; DrawContext caches its
 * clip, font and colour so they are set only when they change. Font wraps a QFont together with
 * its metrics, a regular-weight twin and a raw font used to test glyph coverage. It caches one
 * laid-out static text per string, choosing the weight and baseline shift for text that needs
 * fallback faces. Every drawing call is bounded by clip_, which setClip and ClipScope narrow; when
 * a text sink is set, texts are recorded before clipping.
 */
#include "viewer/platform/DrawContext.h"

#include "viewer/platform/Fonts.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Dashed pens: 18 pixels drawn, 6 left out, counted from the line's start.
constexpr int kDashOn = 18;
// A dash position k is in ink while k % 24 < 18: at k = 20 the phase is 20, so the walk jumps to
// 24, where the next dash begins.
constexpr int kDashPeriod = 24;

// Drawn with when no pen is selected.
const Pen kStockPen{};

// An empty face gives the toolkit's default font without antialiasing (see the constructor); this
// font serves when no font is selected.
const Font& stockFont() {
    // Never destroyed: fonts must not outlive the application object.
    static const Font* font = new Font("", 0, 400);
    return *font;
}

} // namespace

// ---- Font ----

namespace {

// The mean stroke width of `text` as `font` draws it: for each pixel of ink
// the shorter of its horizontal and vertical runs of ink (a stem is crossed
// across, a bar from above). How heavy a face looks at its size: a bold
// face's hinting may draw 1-pixel stems at some sizes, like its regular,
// and a face without a bold of its own is emboldened by the toolkit.
double meanStroke(const QFont& font, const QString& text) {
    // A vertical stem 2 pixels wide and 10 tall gives each of its pixels a horizontal run of 2 and
    // a vertical run of 10, so it adds 2 per pixel and the mean is 2.
    const QFontMetrics metrics(font);
    // Four pixels of margin on each side, so ink never touches the image edge and cuts a run
    // short.
    const int width = std::clamp(metrics.horizontalAdvance(text) + 8, 8, 2048);
    const int height = std::max(8, metrics.height() + 8);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(4, metrics.ascent() + 4, text);
    }
    // Pixels outside the image count as paper; the threshold is mid-grey.
    auto ink = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && qGray(image.pixel(x, y)) < 128;
    };
    // The run counts the pixel itself plus the unbroken ink on both sides along (dx, dy).
    auto run = [&](int x, int y, int dx, int dy) {
        int n = 1;
        for (int i = 1; ink(x - i * dx, y - i * dy); ++i)
            ++n;
        for (int i = 1; ink(x + i * dx, y + i * dy); ++i)
            ++n;
        return n;
    };
    long total = 0;
    int pixels = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink(x, y)) {
                total += std::min(run(x, y, 1, 0), run(x, y, 0, 1));
                ++pixels;
            }
    // Text with no ink, such as spaces or an empty string, measures 0.
    return pixels == 0 ? 0.0 : static_cast<double>(total) / pixels;
}

} // namespace

// The metrics are built again after the font is settled because QFontMetrics keeps the font it was
// made from.
Font::Font(std::string_view face, int height, int weight, int escapement)
    : font_(face.empty() ? QFont() : fonts::makeFont(face, height, weight)), metrics_(font_),
      regularMetrics_(font_), escapement_(escapement) {
    if (face.empty())
        font_.setStyleStrategy(QFont::NoAntialias);
    metrics_ = QFontMetrics(font_);
    regularFont_ = font_;
    // Only heavier weights are brought down to Normal; a light face stays light in its "regular"
    // twin.
    if (regularFont_.weight() > QFont::Normal)
        regularFont_.setWeight(QFont::Normal);
    regularMetrics_ = QFontMetrics(regularFont_);
    rawFont_ = QRawFont::fromFont(font_);
    // ascent_ and cellHeight_ come from the cell metrics, not the toolkit's metrics;
    // baselineShift_ is how far the toolkit's baseline must move to land on the cell's.
    const fonts::CellMetrics cell = fonts::cellMetrics(font_);
    ascent_ = cell.ascent;
    cellHeight_ = cell.ascent + cell.descent;
    baselineShift_ = ascent_ - metrics_.ascent();
}

// An invalid raw font counts as covering everything, so the plain layout is used. Spaces and
// control characters are never tested.
bool Font::coversAll(const QString& text) const {
    // The metrics would answer for the fallback faces too; the raw font is
    // the face alone.
    if (!rawFont_.isValid())
        return true;
    for (const char32_t c : text.toUcs4())
        if (c > U' ' && !rawFont_.supportsCharacter(c))
            return false;
    return true;
}

// Width comes from the chosen weight's metrics, height from the shared cell; shift moves the
// metrics' baseline down to ascent_ from the top.
Font::Layout Font::laidOutIn(const QString& text, bool inRegularWeight) const {
    const QFont& font = inRegularWeight ? regularFont_ : font_;
    const QFontMetrics& metrics = inRegularWeight ? regularMetrics_ : metrics_;
    Layout fresh;
    fresh.text = QStaticText(text);
    fresh.text.setTextFormat(Qt::PlainText);
    fresh.text.prepare(QTransform(), font);
    fresh.extent = {metrics.horizontalAdvance(text), cellHeight_};
    fresh.inRegularWeight = inRegularWeight;
    fresh.shift = ascent_ - metrics.ascent();
    return fresh;
}

// The cache holds at most kCacheLimit strings and is emptied all at once when full rather than
// evicting single entries.
const Font::Layout& Font::layout(const QString& text) const {
    auto found = cache_.constFind(text);
    if (found != cache_.constEnd())
        return *found;
    if (cache_.size() >= kCacheLimit)
        cache_.clear();
    if (coversAll(text))
        return *cache_.insert(text, laidOutIn(text, false));
    // Drawn in the weight whose strokes come closer to the face's own: a
    // bold request alone would embolden a fallback face beside thin Latin.
    const bool regular = regularFont_.weight() == font_.weight() ||
                         std::abs(meanStroke(regularFont_, text) - latinStroke()) <=
                             std::abs(meanStroke(font_, text) - latinStroke());
    // With one weight only, regular is true at once and meanStroke is never measured.
    Layout fresh = laidOutIn(text, regular);
    // The line's ascent is the tallest of the faces it uses: put the
    // baseline where the face's own would be, `ascent()` below the top.
    QTextLayout line(text, regular ? regularFont_ : font_);
    line.beginLayout();
    const QTextLine first = line.createLine();
    line.endLayout();
    // QTextLayout's line ascent includes the fallback faces, unlike the font's metrics.
    if (first.isValid())
        fresh.shift = ascent_ - static_cast<int>(std::lround(first.ascent()));
    // Then fallback glyphs (CJK faces are taller) are lifted until their ink
    // ends inside the cell, but never above its top.
    const QRect ink = (regular ? regularMetrics_ : metrics_).boundingRect(text);
    // With ascent_ 12, cellHeight_ 15 and ink bottom 4 below the baseline, overhang is 12 + 4 + 1
    // - 15 = 2. An ink top of 11 above the baseline leaves 1 pixel of room, so the text is lifted
    // by min(2, 1) = 1.
    const int overhang = ascent_ + ink.bottom() + 1 - cellHeight_;
    if (overhang > 0)
        fresh.shift -= std::min(overhang, std::max(0, ascent_ + ink.top()));
    return *cache_.insert(text, std::move(fresh));
}

// Measured once per font; a negative value means not yet measured.
double Font::latinStroke() const {
    if (latinStroke_ < 0)
        latinStroke_ = meanStroke(font_, QStringLiteral("Illinois hull mill"));
    return latinStroke_;
}

TextExtent Font::extent(const QString& text) const {
    return layout(text).extent;
}

const QStaticText& Font::laidOut(const QString& text) const {
    return layout(text).text;
}

// ---- Bitmap ----

bool Bitmap::ensureSize(int width, int height) {
    // Returns true when the image was replaced or dropped. A new image is not filled, so the
    // caller must paint all of it.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!image_.isNull() && image_.width() == width && image_.height() == height)
        return false;
    if (width == 0 || height == 0) {
        bool had = !image_.isNull();
        image_ = QImage();
        return had;
    }
    image_ = QImage(width, height, QImage::Format_RGB32);
    return true;
}

// ---- DrawContext ----

DrawContext::DrawContext(QImage& target) : target_(target) {
    // With a null target, bits_ stays null and textOut, blit and the hanging fills do nothing.
    if (target_.isNull())
        return;
    // The pixel routines treat each row as QRgb words, so other formats are converted first.
    if (target_.format() != QImage::Format_RGB32)
        target_ = target_.convertToFormat(QImage::Format_RGB32);
    bits_ = target_.bits();
    bytesPerLine_ = target_.bytesPerLine();
    width_ = target_.width();
    height_ = target_.height();
    // painterClip_ starts equal to clip_, so the painter gets a clip only after setClip changes
    // it.
    clip_ = {0, 0, width_, height_};
    painterClip_ = clip_;
}

// The clip is intersected with the image; an empty result becomes all zeros. The previous clip is
// returned so the caller can restore it.
PixelRect DrawContext::setClip(const PixelRect& clip) {
    const PixelRect previous = clip_;
    clip_ = {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, width_),
             std::min(clip.bottom, height_)};
    if (clip_.isEmpty())
        clip_ = {0, 0, 0, 0};
    return previous;
}

// The new clip is the intersection with the current one, so nested scopes only ever narrow it.
ClipScope::ClipScope(DrawContext& dc, const PixelRect& r) : dc_(dc), previous_(dc.clip()) {
    const PixelRect c = dc.clip();
    dc.setClip({std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                std::min(r.bottom, c.bottom)});
}

// Ending the painter finishes any text it still holds in the image.
DrawContext::~DrawContext() {
    if (painter_)
        painter_->end();
}

// Antialiasing is turned off so text pixels stay hard-edged, like the directly written pixels.
QPainter& DrawContext::painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&target_);
        painter_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing, false);
    }
    return *painter_;
}

const Font& DrawContext::currentFont() const {
    return font_ ? *font_ : stockFont();
}

const Pen& DrawContext::currentPen() const {
    return pen_ ? *pen_ : kStockPen;
}

const Font* DrawContext::selectFont(const Font* font) {
    const Font* previous = font_;
    font_ = font;
    return previous;
}

const Pen* DrawContext::selectPen(const Pen* pen) {
    const Pen* previous = pen_;
    pen_ = pen;
    return previous;
}

QRgb DrawContext::setTextColor(QRgb color) {
    QRgb previous = textColor_;
    textColor_ = color;
    return previous;
}

// The span is half-open [x0, x1), and the alpha byte is forced opaque.
void DrawContext::fillSpan(int y, int x0, int x1, QRgb color) {
    if (y < clip_.top || y >= clip_.bottom)
        return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    if (x0 >= x1)
        return;
    std::fill(row(y) + x0, row(y) + x1, color | 0xff000000u);
}

// Rows [y0, y1) of columns [x0, x1), clipped: a vertical line without a call per row.
void DrawContext::fillColumns(int y0, int y1, int x0, int x1, QRgb color) {
    // No check for empty ranges is needed: the loops simply run zero times.
    y0 = std::max(y0, clip_.top);
    y1 = std::min(y1, clip_.bottom);
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    const QRgb pixel = color | 0xff000000u;
    for (int y = y0; y < y1; ++y) {
        QRgb* line = row(y);
        for (int x = x0; x < x1; ++x)
            line[x] = pixel;
    }
}

void DrawContext::fillRect(const PixelRect& rect, QRgb color) {
    const int top = std::max(rect.top, clip_.top);
    const int bottom = std::min(rect.bottom, clip_.bottom);
    for (int y = top; y < bottom; ++y)
        fillSpan(y, rect.left, rect.right, color);
}

// Each channel is halved by shifting, with the bit that would spill into the next channel masked
// off: 0xC08040 becomes 0x604020.
void DrawContext::dim(const PixelRect& rect) {
    const int top = std::max(rect.top, clip_.top);
    const int bottom = std::min(rect.bottom, clip_.bottom);
    const int left = std::max(rect.left, clip_.left);
    const int right = std::min(rect.right, clip_.right);
    for (int y = top; y < bottom; ++y)
        for (QRgb* p = row(y) + left; p < row(y) + std::max(left, right); ++p)
            *p = ((*p >> 1) & 0x7f7f7fu) | 0xff000000u;
}

// The square starts at size / 2 left of and above the point: size 3 covers x - 1 to x + 1; size 2
// covers x - 1 and x.
void DrawContext::plot(int x, int y, int size, QRgb color) {
    const int offset = size / 2;
    for (int dy = 0; dy < size; ++dy)
        fillSpan(y - offset + dy, x - offset, x - offset + size, color);
}

void DrawContext::moveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

// The end point itself is not drawn, so joined segments do not draw a shared vertex twice. A
// zero-length move draws nothing but still moves the pen.
void DrawContext::lineTo(int x, int y) {
    if (x != penX_ || y != penY_) {
        if (x == penX_ || y == penY_)
            straightLine(penX_, penY_, x, y);
        else
            slantedLine(penX_, penY_, x, y);
    }
    moveTo(x, y);
}

// Solid, width 1, from x 10 to 14: length 4, a = 10, b = 13, so the span is [10, 14). A dashed
// line of length 50 fills k 0 to 17, 24 to 41 and 48 to 49.
void DrawContext::straightLine(int x0, int y0, int x1, int y1) {
    const Pen& pen = currentPen();
    const int size = std::max(pen.width, 1);
    const int offset = size / 2;
    const bool horizontal = y0 == y1;
    const int length = horizontal ? std::abs(x1 - x0) : std::abs(y1 - y0);
    const int dir = horizontal ? (x1 > x0 ? 1 : -1) : (y1 > y0 ? 1 : -1);
    // Walk the dashes (or one run for a solid pen) from the start point.
    int k = 0;
    while (k < length) {
        int runEnd = length;
        if (pen.style == PenStyle::Dash) {
            const int phase = k % kDashPeriod;
            if (phase >= kDashOn) {
                k += kDashPeriod - phase;
                continue;
            }
            runEnd = std::min(length, k + kDashOn - phase);
        }
        const int a = horizontal ? x0 + dir * k : y0 + dir * k;
        const int b = horizontal ? x0 + dir * (runEnd - 1) : y0 + dir * (runEnd - 1);
        const int lo = std::min(a, b);
        const int hi = std::max(a, b) + 1;
        if (horizontal) {
            for (int dy = 0; dy < size; ++dy)
                fillSpan(y0 - offset + dy, lo, hi, pen.color);
        } else {
            fillColumns(lo, hi, x0 - offset, x0 - offset + size, pen.color);
        }
        k = runEnd;
    }
}

// Bresenham stepping. Dashes count steps rather than distance, so diagonal dashes come out longer
// than straight ones, and each step stamps a square of the pen's width.
void DrawContext::slantedLine(int x0, int y0, int x1, int y1) {
    const Pen& pen = currentPen();
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (int k = 0; x0 != x1 || y0 != y1; ++k) {
        if (pen.style == PenStyle::Solid || k % kDashPeriod < kDashOn)
            plot(x0, y0, std::max(pen.width, 1), pen.color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

TextExtent DrawContext::textExtent(const QString& text) const {
    return currentFont().extent(text);
}

// Invariant of the search: head.left(fits) plus ellipsis and tail fits, and head.left(tooLong)
// does not. The full head is assumed too long because the whole text without the ellipsis already
// failed.
QString DrawContext::fitText(const QString& head, const QString& tail, int width) const {
    const Font& font = currentFont();
    QString whole = head + tail;
    // The trials are measured without the cache (they are drawn only once),
    // in the weight the whole text is drawn in.
    const QFontMetrics& metrics = font.metricsOf(whole);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    const QString ellipsis(QChar(0x2026));
    // The longest start that fits, found by halving: widths grow with length.
    qsizetype fits = 0;
    qsizetype tooLong = head.size();
    while (tooLong - fits > 1) {
        const qsizetype mid = (fits + tooLong) / 2;
        if (metrics.horizontalAdvance(head.left(mid) + ellipsis + tail) <= width)
            fits = mid;
        else
            tooLong = mid;
    }
    if (fits > 0 && head.at(fits - 1).isHighSurrogate())
        --fits; // never split a surrogate pair
    QString cut = head.left(fits) + ellipsis + tail;
    // The retry trims the tail and cuts it with an empty tail of its own, so the recursion stops
    // after one level.
    if (fits == 0 && metrics.horizontalAdvance(cut) > width)
        // No room for any of the head: the tail (a note that matters more
        // than the name) is cut instead.
        return tail.isEmpty() ? QString() : fitText(tail.trimmed(), QString(), width);
    return cut;
}

// Texts are recorded in the sink before the clip test, so a recorded layer keeps text even where
// it was clipped out.
void DrawContext::textOut(int x, int y, const QString& text) {
    if (bits_ == nullptr || text.isEmpty())
        return;
    const Font& font = currentFont();
    if (textSink_)
        textSink_->push_back({x, y, text, font.extent(text), textColor_, font.escapement()});
    if (clip_.isEmpty())
        return;
    QPainter& p = painter();
    if (painterClip_ != clip_) {
        p.setClipRect(QRect(clip_.left, clip_.top, clip_.width(), clip_.height()));
        painterClip_ = clip_;
    }
    const Font::Layout& laid = font.layout(text);
    const QFont& face = laid.inRegularWeight ? font.regularQFont() : font.qfont();
    if (painterFont_ != &face) {
        p.setFont(face);
        painterFont_ = &face;
    }
    if (!painterColorSet_ || painterColor_ != textColor_) {
        p.setPen(QColor::fromRgb(textColor_));
        painterColor_ = textColor_;
        painterColorSet_ = true;
    }
    if (font.escapement() == 0) {
        p.drawStaticText(x, y + laid.shift, laid.text);
        return;
    }
    // Escapement is in tenths of a degree, counterclockwise: 900 rotates by -90, so the text reads
    // upward from (x, y).
    p.save();
    p.translate(x, y);
    p.rotate(-font.escapement() / 10.0);
    p.drawStaticText(0, laid.shift, laid.text);
    p.restore();
}

namespace {
// The lowest row the outline from (x0, y0) to (x1, y1) reaches in column x
// (x0 <= x <= x1): the deeper end of the edge over the column's width
// [x - 1/2, x + 1/2].
int hangingBottom(int x, int x0, int y0, int x1, int y1) {
    // From (0, 0) to (4, 8) at x = 2: the column edges give t = 0.375 and 0.625, so y = 3 and 5.
    // The deeper is 5, and ceil(4.5) = 5.
    const int lowest = std::max(y0, y1);
    const int span = x1 - x0;
    if (span <= 0)
        return lowest;
    const double ta = std::clamp((x - 0.5 - x0) / span, 0.0, 1.0);
    const double tb = std::clamp((x + 0.5 - x0) / span, 0.0, 1.0);
    const double deeper = std::max(y0 + (y1 - y0) * ta, y0 + (y1 - y0) * tb);
    return std::clamp(static_cast<int>(std::ceil(deeper - 0.5)), std::min(y0, y1), lowest);
}
} // namespace

// One segment, filled from the clip top down to it.
void DrawContext::fillHangingQuad(int x0, int y0, int x1, int y1, QRgb color) {
    const PixelPoint ends[] = {{x0, y0}, {x1, y1}};
    fillHangingPolyline(ends, color);
}

// Columns no segment reaches stay at -1 and get no fill. Where segments overlap a column the
// deepest one wins, and depths are capped at bottom - 1.
int DrawContext::hangingDepths(std::span<const PixelPoint> points, int width, int bottom,
                               std::vector<int>& depths) {
    depths.assign(static_cast<std::size_t>(std::max(width, 0)), -1);
    int deepest = -1;
    for (std::size_t k = 1; k < points.size(); ++k) {
        PixelPoint a = points[k - 1];
        PixelPoint b = points[k];
        if (a.x > b.x)
            std::swap(a, b);
        for (int x = std::max(a.x, 0); x <= b.x && x < width; ++x) {
            const int depth = std::min(hangingBottom(x, a.x, a.y, b.x, b.y), bottom - 1);
            int& column = depths[static_cast<std::size_t>(x)];
            column = std::max(column, depth);
            deepest = std::max(deepest, depth);
        }
    }
    return deepest;
}

// Points are shifted so column 0 is clip_.left. Every column is filled from the clip top down to
// its depth, inclusive.
void DrawContext::fillHangingPolyline(std::span<const PixelPoint> points, QRgb color) {
    if (bits_ == nullptr || points.size() < 2 || clip_.isEmpty())
        return;
    // The deepest row each column is filled down to, over all the pieces.
    std::vector<PixelPoint> shifted(points.begin(), points.end());
    for (PixelPoint& p : shifted)
        p.x -= clip_.left;
    std::vector<int> last;
    const int deepest = hangingDepths(shifted, clip_.width(), clip_.bottom, last);
    const QRgb pixel = color | 0xff000000u;
    for (int y = std::max(0, clip_.top); y <= deepest; ++y) {
        QRgb* line = row(y) + clip_.left;
        for (std::size_t i = 0; i < last.size(); ++i)
            if (last[i] >= y)
                line[i] = pixel;
    }
}

// Row r (counting from top) ORs rowColors[r] into each column whose depth lies above r, that is,
// strictly below the outline. Unlike the fills, it does not force the alpha byte.
void DrawContext::orBelowDepths(int left, int top, std::span<const int> depths,
                                std::span<const QRgb> rowColors) {
    if (bits_ == nullptr)
        return;
    const int x0 = std::max(left, clip_.left);
    const int x1 = std::min(left + static_cast<int>(depths.size()), clip_.right);
    const int y0 = std::max(top, clip_.top);
    const int y1 = std::min(top + static_cast<int>(rowColors.size()), clip_.bottom);
    if (x0 >= x1)
        return;
    const int* depth = depths.data() + (x0 - left);
    const int count = x1 - x0;
    for (int y = y0; y < y1; ++y) {
        const int r = y - top;
        const QRgb color = rowColors[static_cast<std::size_t>(r)];
        QRgb* line = row(y) + x0;
        // Branch-free, so the compiler keeps the loop in vector registers.
        for (int i = 0; i < count; ++i)
            line[i] |= color & (0u - static_cast<QRgb>(depth[i] < r));
    }
}

// Only the part of the source inside the clip is copied: Copy replaces pixels, and the other mode
// ORs them in.
void DrawContext::blit(int x, int y, const Bitmap& source, BlitMode mode) {
    const QImage& src = source.image();
    if (bits_ == nullptr || src.isNull())
        return;
    const int sx0 = std::max(0, clip_.left - x);
    const int sy0 = std::max(0, clip_.top - y);
    const int sx1 = std::min(src.width(), clip_.right - x);
    const int sy1 = std::min(src.height(), clip_.bottom - y);
    if (sx0 >= sx1)
        return;
    for (int sy = sy0; sy < sy1; ++sy) {
        const QRgb* from = reinterpret_cast<const QRgb*>(src.constScanLine(sy)) + sx0;
        QRgb* to = row(y + sy) + x + sx0;
        const int count = sx1 - sx0;
        if (mode == BlitMode::Copy) {
            std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(QRgb));
        } else {
            for (int i = 0; i < count; ++i)
                to[i] |= from[i];
        }
    }
}

// The layer's texts are moved into this context's coordinates before they join the sink.
void DrawContext::blit(int x, int y, const Layer& layer) {
    blit(x, y, layer.pixels, BlitMode::Copy);
    if (textSink_ == nullptr)
        return;
    for (DrawnText text : layer.texts) {
        text.x += x;
        text.y += y;
        textSink_->push_back(std::move(text));
    }
}
