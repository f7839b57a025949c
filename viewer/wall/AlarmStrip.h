#pragma once

#include "viewer/platform/DrawContext.h"
#include "viewer/wall/AlarmWatch.h"
#include "viewer/wall/ScaledFont.h"

#include <QString>

#include <cstdint>
#include <vector>

// The alarm strip: a band of its own above the tiles (they are laid out
// below it, so it never covers one) listing the alarms newest first, one line
// each: time, service number and name, rule, level, state, and an
// "Acknowledge" box on the lines still to acknowledge. A last line says how
// many more there are and whether the sound is muted. No band for an empty list.
class AlarmStrip {
  public:
    // At most this many alarm lines, and no more than a quarter of the wall.
    static constexpr int kMaxLines = 5;
    static constexpr int kPadding = 3; // px above and below a line's text, at scale 1

    struct Shape {
        int lines = 0; // alarm lines drawn
        bool footer = false;
        int lineHeight = 0;
        int height() const { return (lines + (footer ? 1 : 0)) * lineHeight; }
    };
    // The band for `alarmCount` alarms on a wall `wallHeight` px high; with
    // `muted` the footer says so.
    Shape shape(int alarmCount, bool muted, int wallHeight, double textScale);

    struct Texts {
        std::uint64_t selectedId = 0; // the line drawn as selected; 0: none
        QString muted;                // "Sound muted until HH:MM"; empty when not
    };
    // Draws the band at `top`, `width` px wide; leaves font and text colour as found.
    void paint(DrawContext& dc, int top, int width, const Shape& shape,
               const std::vector<AlarmWatch::Row>& rows, const Texts& texts, double textScale);

    // What a point of the viewer hits: the line (index into rows) and
    // whether on its "Acknowledge" box; line -1 outside the alarm lines.
    struct Hit {
        int line = -1;
        bool acknowledge = false;
    };
    Hit hitTest(int x, int y, int top, int width, const Shape& shape,
                const std::vector<AlarmWatch::Row>& rows, double textScale);

    // The "Acknowledge" box of a line (tests click it).
    PixelRect acknowledgeBox(int top, int width, const Shape& shape, int line, double textScale);

  private:
    struct Columns {
        int chip, time, service, name, nameEnd, rule, level, state, box, boxEnd;
    };
    Columns columns(int width, double textScale);
    // `y`: the top of the line's text.
    void paintLine(DrawContext& dc, const PixelRect& r, int y, const AlarmWatch::Row& row,
                   const Columns& c, bool selected);
    void paintFooter(DrawContext& dc, const PixelRect& r, int y, int hidden, const QString& muted);

    ScaledFont fonts_{"Tahoma", -13, 700};
};
