#include "core/files/ShortQuote.h"

namespace {

// A byte that continues a UTF-8 sequence (10xxxxxx) starts no character.
bool startsCharacter(unsigned char byte) {
    return (byte & 0xC0) != 0x80;
}

} // namespace

std::string shortQuote(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!startsCharacter(static_cast<unsigned char>(text[i])))
            continue;
        if (characters == kShortQuoteCharacters)
            return std::string(text.substr(0, i)) + "\u2026";
        ++characters;
    }
    return std::string(text);
}
