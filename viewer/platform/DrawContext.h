#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStaticText>
#include <QString>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

// A rectangle of pixels covering [left, right) x [top, bottom). An inverted
// or zero-sized rectangle covers nothing.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr PixelRect shrunk(int by) const {
        return {left + by, top + by, right - by, bottom - by};
    }
    friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Width of a text along its direction and its cell height (ascent + descent).
struct TextExtent {
    int cx = 0;
    int cy = 0;
};

enum class PenStyle { Solid, Dash };

// A line pen. Width 1 draws the pixels the line passes; width 2 adds the row
// above a horizontal line and the column left of a vertical one, so a 2-pixel
// line at y covers rows y - 1 and y.
struct Pen {
    QRgb color = qRgb(0, 0, 0);
    int width = 1;
    PenStyle style = PenStyle::Solid;
};

// A font made once and reused on every frame. Measured extents and laid-out
// texts are cached per font, since the tiles draw the same numbers each frame.
class Font {
  public:
    // height: negative = character height, positive = cell height, in pixels.
    // escapement: tenths of a degree counter-clockwise; 900 reads upward.
    Font(std::string_view face, int height, int weight, int escapement = 0);

    const QFont& qfont() const { return font_; }
    const QFont& regularQFont() const { return regularFont_; }
    const QFontMetrics& metrics() const { return metrics_; }
    // Ascent and cell height from the face's Windows metrics (usWinAscent,
    // usWinDescent), which the tile layouts were drawn for.
    int ascent() const { return ascent_; }
    int cellHeight() const { return cellHeight_; }
    // Rows to move a text down so its baseline lies `ascent()` below its top
    // (the toolkit would place it by the face's typographic ascent).
    int baselineShift() const { return baselineShift_; }
    int escapement() const { return escapement_; }

    TextExtent extent(const QString& text) const;
    const QStaticText& laidOut(const QString& text) const;

    // A text as it is drawn: laid out in the face that draws it, and the
    // rows to move it down from the top of its cell (baselineShift(), or
    // less when a fallback face's glyphs would hang below the cell).
    struct Layout {
        QStaticText text;
        TextExtent extent;
        bool inRegularWeight = false; // drawn in regularQFont(), else in qfont()
        int shift = 0;
    };
    const Layout& layout(const QString& text) const;
    // The metrics of the weight `text` is drawn in (see layout()), so that
    // texts cut from it measure as they will be drawn.
    const QFontMetrics& metricsOf(const QString& text) const {
        return layout(text).inRegularWeight ? regularMetrics_ : metrics_;
    }

  private:
    // Whether the face itself has a glyph for every letter of `text`; if not,
    // the toolkit draws the rest from a fallback face.
    bool coversAll(const QString& text) const;
    Layout laidOutIn(const QString& text, bool inRegularWeight) const;
    // The mean stroke width of the face's own Latin letters at its size.
    double latinStroke() const;

    // Bounded so that ever-changing value texts cannot grow it without limit.
    static constexpr qsizetype kCacheLimit = 256;

    QFont font_;
    QFontMetrics metrics_;
    // A text the face cannot draw whole (Greek, CJK... in a Latin face) may
    // be drawn at regular weight instead: its fallback faces, often without
    // a bold of their own, would otherwise be emboldened beside thin Latin.
    QFont regularFont_;
    QFontMetrics regularMetrics_;
    QRawFont rawFont_; // the face alone, without its fallbacks
    mutable double latinStroke_ = -1.0;
    int ascent_ = 0;
    int cellHeight_ = 0;
    int baselineShift_ = 0;
    int escapement_ = 0;
    mutable QHash<QString, Layout> cache_;
};

// 24-bit pixels kept between frames (the alpha byte stays 0xff).
class Bitmap {
  public:
    // Recreates the pixels when the size differs; true when it did.
    bool ensureSize(int width, int height);
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }

  private:
    QImage image_;
};

enum class BlitMode { Copy, Or };

// A point of a polyline, in pixels.
struct PixelPoint {
    int x = 0;
    int y = 0;
};

// A text as it was drawn: where, what, how big, in which colour and angle.
struct DrawnText {
    int x = 0;
    int y = 0;
    QString text;
    TextExtent extent;
    QRgb color = 0;
    int escapement = 0;
};

// Pixels drawn once and copied onto many frames, with the texts drawn into
// them, so that a frame's text recorder sees those texts as if drawn there.
struct Layer {
    Bitmap pixels;
    std::vector<DrawnText> texts; // where they stand in the layer
};

// Drawing onto a 32-bit RGB image with exact, unsmoothed pixels: fills and
// lines are written straight into the image, text goes through QPainter.
// Text is always drawn with a transparent background, its top-left corner at
// the given point.
class DrawContext {
  public:
    explicit DrawContext(QImage& target);
    explicit DrawContext(Bitmap& target) : DrawContext(target.image()) {}
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Every fill, line, text and blit stays inside the clip rectangle (at
    // most the image). Returns the previous one, to be put back.
    PixelRect setClip(const PixelRect& clip);
    PixelRect clip() const { return clip_; }

    // Each returns what it replaces, so a routine can put it back. nullptr
    // stands for the stock font and pen (default sans serif; black, 1 px).
    const Font* selectFont(const Font* font);
    const Pen* selectPen(const Pen* pen);
    QRgb setTextColor(QRgb color);

    void fillRect(const PixelRect& rect, QRgb color);
    // Halves every colour channel of the pixels in rect (within the clip).
    void dim(const PixelRect& rect);

    // A line includes its start point and excludes its end point.
    void moveTo(int x, int y);
    void lineTo(int x, int y);

    TextExtent textExtent(const QString& text) const;
    void textOut(int x, int y, const QString& text);
    // head + tail when it fits `width` in the current font; else the longest
    // start of head with an ellipsis, then tail; when not even the ellipsis
    // and tail fit, the tail alone cut the same way (empty if nothing fits).
    QString fitText(const QString& head, const QString& tail, int width) const;

    // Fills the quadrilateral (x0, 0), (x0, y0), (x1, y1), (x1, 0) with its
    // one-pixel outline: in every column from x0 to x1, row 0 down to the
    // edge between (x0, y0) and (x1, y1).
    void fillHangingQuad(int x0, int y0, int x1, int y1, QRgb color);
    // The same for every two neighbouring points, in one pass over the rows:
    // a graph's hundreds of points then cost one fill of the area above them.
    void fillHangingPolyline(std::span<const PixelPoint> points, QRgb color);
    // For each column 0 <= x < width, the deepest row (below `bottom` at
    // most) the polyline hangs down to, as fillHangingPolyline fills it; -1
    // for a column it does not reach. Returns the deepest of them.
    static int hangingDepths(std::span<const PixelPoint> points, int width, int bottom,
                             std::vector<int>& depths);
    // ORs rowColors[r] into every pixel (left + i, top + r) with r below
    // depths[i]: what lies under a curve takes its row's colour, what lies
    // above keeps the pixels there. One pass over the area.
    void orBelowDepths(int left, int top, std::span<const int> depths,
                       std::span<const QRgb> rowColors);

    // Keeps a record of every text drawn from now on (nullptr stops it), so
    // texts can be checked as strings and positions, never as pixels.
    void recordTexts(std::vector<DrawnText>* sink) { textSink_ = sink; }

    // Combines the whole source onto this image with its top-left at (x, y).
    void blit(int x, int y, const Bitmap& source, BlitMode mode);
    // Copies the layer's pixels with their top-left at (x, y) and hands its
    // texts, moved there, to the recorder.
    void blit(int x, int y, const Layer& layer);

  private:
    const Font& currentFont() const;
    const Pen& currentPen() const;
    QPainter& painter();
    QRgb* row(int y) { return reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_); }
    void fillSpan(int y, int x0, int x1, QRgb color); // [x0, x1), clipped
    void fillColumns(int y0, int y1, int x0, int x1, QRgb color);
    void plot(int x, int y, int size, QRgb color);
    void straightLine(int x0, int y0, int x1, int y1);
    void slantedLine(int x0, int y0, int x1, int y1);

    QImage& target_;
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    int width_ = 0;
    int height_ = 0;
    PixelRect clip_;
    PixelRect painterClip_;
    std::unique_ptr<QPainter> painter_;
    const QFont* painterFont_ = nullptr;
    QRgb painterColor_ = 0;
    bool painterColorSet_ = false;
    const Font* font_ = nullptr;
    const Pen* pen_ = nullptr;
    QRgb textColor_ = qRgb(0, 0, 0);
    int penX_ = 0;
    int penY_ = 0;
    std::vector<DrawnText>* textSink_ = nullptr;
};

// Narrows the clip to a rectangle for one scope (never widens it).
class ClipScope {
  public:
    ClipScope(DrawContext& dc, const PixelRect& r);
    ~ClipScope() { dc_.setClip(previous_); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

  private:
    DrawContext& dc_;
    PixelRect previous_;
};

// Selects a font or pen for one scope and puts the previous one back.
class FontScope {
  public:
    FontScope(DrawContext& dc, const Font& font) : dc_(dc), previous_(dc.selectFont(&font)) {}
    ~FontScope() { dc_.selectFont(previous_); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

  private:
    DrawContext& dc_;
    const Font* previous_;
};

class PenScope {
  public:
    PenScope(DrawContext& dc, const Pen& pen) : dc_(dc), previous_(dc.selectPen(&pen)) {}
    ~PenScope() { dc_.selectPen(previous_); }
    PenScope(const PenScope&) = delete;
    PenScope& operator=(const PenScope&) = delete;

  private:
    DrawContext& dc_;
    const Pen* previous_;
};
