/*
 * Keeps one Font per scaled pixel height in a map and makes each on its first request through at,
 * so repeated scales reuse the same object.
 */
#include "viewer/wall/ScaledFont.h"

#include "viewer/wall/ScaleMath.h"

ScaledFont::ScaledFont(std::string_view face, int height, int weight, int escapement)
    : face_(face), height_(height), weight_(weight), escapement_(escapement) {}

const Font& ScaledFont::at(double textScale) {
    const int height = scale::scaled(height_, textScale);
    auto found = bySize_.find(height);
    if (found == bySize_.end())
        found = bySize_.try_emplace(height, face_, height, weight_, escapement_).first;
    return found->second;
}
