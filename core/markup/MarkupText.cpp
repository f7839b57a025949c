// Escaping, unescaping and the conversions between this program's bytes and
// UTF-8, for the markup document.
#include "core/markup/MarkupDocument.h"

#include "core/markup/MarkupTokenizer.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A character reference "&#65;" or "&#x41;" at `amp`; 0 when there is none or
// it names no byte. `length` receives the reference's length.
int characterReference(std::string_view s, std::size_t amp, std::size_t& length) {
    if (amp + 2 >= s.size() || s[amp + 1] != '#')
        return 0;
    bool hex = s[amp + 2] == 'x';
    std::size_t digits = amp + (hex ? 3 : 2);
    // The ";" stands no more than six characters after the digits begin.
    std::size_t semicolon = s.find(';', digits);
    if (semicolon == std::string_view::npos || semicolon == digits || semicolon - digits > 6)
        return 0;
    int value = 0;
    for (std::size_t i = digits; i < semicolon; ++i) {
        char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
    }
    // In this program's character set code points 1 to 255 are the bytes of
    // the same value; others have no byte.
    if (value < 1 || value > 255)
        return 0;
    length = semicolon + 1 - amp;
    return value;
}

struct NamedEntity {
    std::string_view name;
    char byte;
};
constexpr NamedEntity kEntities[] = {
    {"&lt;", '<'}, {"&amp;", '&'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'},
};

} // namespace

// ---- Escaping ----

namespace {

bool isForbiddenControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

} // namespace

void MarkupDocument::escapeInto(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Control characters that XML 1.0 forbids would make the file
            // unreadable to other tools; they are written as "?", as
            // malformed UTF-8 is read.
            out += isForbiddenControl(c) ? '?' : c;
        }
    }
}

std::string MarkupDocument::escape(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 16);
    escapeInto(out, value);
    return out;
}

std::string MarkupDocument::unescape(std::string_view value) {
    std::size_t amp = value.find('&');
    if (amp == std::string_view::npos)
        return std::string(value);
    std::string out(value.substr(0, amp));
    out.reserve(value.size());
    for (std::size_t i = amp; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        bool replaced = false;
        for (const NamedEntity& entity : kEntities) {
            if (value.compare(i, entity.name.size(), entity.name) == 0) {
                out += entity.byte;
                i += entity.name.size() - 1;
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        std::size_t length = 0;
        if (int byte = characterReference(value, i, length); byte != 0) {
            out += static_cast<char>(byte);
            i += length - 1;
            continue;
        }
        out += '&'; // not a reference: kept, copying goes on with the next byte
    }
    return out;
}

// ---- Encoding ----

std::string MarkupDocument::declaredEncoding(std::string_view text) {
    std::size_t lt = text.find('<');
    if (lt == std::string_view::npos || lt + 1 >= text.size() || text[lt + 1] != '?')
        return {};
    std::size_t end = text.find("?>", lt + 2);
    if (end == std::string_view::npos)
        return {};
    std::string_view pi = text.substr(lt + 2, end - lt - 2);
    auto skipSpace = [&pi](std::size_t i) {
        while (i < pi.size() && MarkupTokenizer::isSpace(pi[i]))
            ++i;
        return i;
    };
    std::size_t i = MarkupTokenizer::nameLength(pi, 0); // the target, "xml"
    while ((i = skipSpace(i)) < pi.size()) {
        std::size_t nameStart = i;
        while (i < pi.size() && !MarkupTokenizer::isSpace(pi[i]) && pi[i] != '=')
            ++i;
        std::string_view name = pi.substr(nameStart, i - nameStart);
        i = skipSpace(i);
        if (i >= pi.size() || pi[i] != '=') {
            if (i == nameStart)
                ++i; // a stray byte: step over it
            continue;
        }
        i = skipSpace(i + 1);
        std::size_t valueStart = i;
        std::size_t valueEnd;
        if (i < pi.size() && (pi[i] == '"' || pi[i] == '\'')) {
            std::size_t close = pi.find(pi[i], i + 1);
            valueStart = i + 1;
            valueEnd = close == std::string_view::npos ? pi.size() : close;
            i = valueEnd + 1;
        } else {
            while (i < pi.size() && !MarkupTokenizer::isSpace(pi[i]))
                ++i;
            valueEnd = i;
        }
        if (name == "encoding")
            return std::string(pi.substr(valueStart, valueEnd - valueStart));
    }
    return {};
}

void MarkupDocument::decodeUtf8InPlace(std::string& text) {
    std::size_t r = 0;
    const std::size_t n = text.size();
    // Plain ASCII, the usual content, needs no change: skip it eight bytes at a time.
    for (std::uint64_t word; r + 8 <= n; r += 8) {
        std::memcpy(&word, text.data() + r, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
    }
    while (r < n && static_cast<unsigned char>(text[r]) < 0x80)
        ++r;
    std::size_t w = r;
    while (r < n) {
        const auto lead = static_cast<unsigned char>(text[r]);
        if (lead < 0x80) {
            text[w++] = static_cast<char>(lead);
            ++r;
            continue;
        }
        std::size_t need;
        std::uint32_t cp;
        std::uint32_t minimum;
        if (lead >= 0xC0 && lead < 0xE0) {
            need = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            need = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            need = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            text[w++] = '?'; // a continuation byte without lead, or no lead byte at all
            ++r;
            continue;
        }
        std::size_t got = 0;
        while (got < need && r + 1 + got < n &&
               (static_cast<unsigned char>(text[r + 1 + got]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[r + 1 + got]) & 0x3F);
            ++got;
        }
        r += 1 + got;
        // Truncated and overlong sequences are malformed; code points above
        // 255 have no byte in this program's character set.
        bool malformed = got < need || cp < minimum;
        text[w++] = !malformed && cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    text.resize(w);
}

std::size_t MarkupDocument::bytesAbove127(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        count += static_cast<std::size_t>(__builtin_popcountll(word & 0x8080808080808080ull));
    }
    for (; i < text.size(); ++i)
        count += static_cast<unsigned char>(text[i]) >> 7;
    return count;
}

std::string MarkupDocument::encodeUtf8(std::string_view text) {
    std::string out(text.size() + bytesAbove127(text), '\0');
    char* w = out.data();
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            *w++ = c;
        } else {
            *w++ = static_cast<char>(0xC0 | (byte >> 6));
            *w++ = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}
