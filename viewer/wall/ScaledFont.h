#pragma once

#include "viewer/platform/DrawContext.h"

#include <map>
#include <string>
#include <string_view>

// One face, weight and angle at every text scale a tile has used. Each size
// is made once and kept for the life of the object, so a font the drawing
// context has selected is never replaced in place, and going back to a size
// finds its measured texts still cached.
class ScaledFont {
  public:
    // height as for Font, at text scale 1.
    ScaledFont(std::string_view face, int height, int weight, int escapement = 0);

    const Font& at(double textScale);

  private:
    std::string face_;
    int height_;
    int weight_;
    int escapement_;
    std::map<int, Font> bySize_; // by the scaled height
};
