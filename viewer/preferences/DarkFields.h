#pragma once

class QWidget;

// The program's dialogs and windows stand on the dark wall: their input
// fields, lists and plots are dark too, with light text. The user's OK and
// error colours are not touched (they are painted by their own controls).
namespace darkfields {
inline constexpr int kBase[3] = {30, 30, 32};      // field and plot background
inline constexpr int kAlternate[3] = {42, 42, 46}; // every other row of a list
inline constexpr int kText[3] = {232, 232, 232};
inline constexpr int kPlaceholder[3] = {140, 140, 140};
} // namespace darkfields

// Gives `widget` and its children (popups of date fields and lists included)
// dark input fields.
void darkenFields(QWidget& widget);
