#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How much of a value a message quotes: enough to recognise it, never so much
// that a huge value (a 10 MB address in the settings) makes a huge log line
// or a box wider than the screen.
inline constexpr std::size_t kShortQuoteCharacters = 64;

// `text` itself when it has at most kShortQuoteCharacters characters (UTF-8
// code points); else its first kShortQuoteCharacters characters and "…",
// never cutting a character in two. Every message that quotes a settings
// value goes through it.
std::string shortQuote(std::string_view text);
