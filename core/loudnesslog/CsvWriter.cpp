/*
 * Builds CSV records cell by cell and holds each record in `line_` until `endRecord()` writes it
 * to the stream in one call. Every cell method first calls `separator()`, which puts a comma
 * before every cell except the first of a record. `text()` may put a single quote in front of a
 * formula-like cell and then hands it to `plainText()`. `plainText()` converts non-UTF-8 bytes as
 * Latin-1 and adds quotes only when a comma, quote, CR or LF is present. Numbers go through
 * `to_chars`, so the output does not depend on the locale, and a negative zero loses its sign.
 */
#include "core/loudnesslog/CsvWriter.h"

#include <charconv>
#include <cmath>

namespace loudnesslog {
namespace {

// Length of the valid UTF-8 sequence at `pos`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t pos) {
    // The lead byte sets the sequence length and the smallest code point that length may encode; a
    // stray continuation byte (10xxxxxx) or a byte of 0xF8 and above gives 0.
    const auto b = static_cast<unsigned char>(s[pos]);
    std::size_t length;
    std::uint32_t min;
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        length = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        length = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        length = 4, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid.
    if (pos + length > s.size())
        return 0;
    // Keeps the payload bits of the lead byte: 0x7F >> 2 = 0x1F (5 bits) for two bytes, 0x0F for
    // three, 0x07 for four.
    std::uint32_t cp = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(s[pos + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(std::string_view s) {
    // Walks the text one sequence at a time; an empty text counts as valid.
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t n = utf8Length(s, pos);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

} // namespace

std::string asUtf8(std::string_view bytes) {
    // The check covers the whole text: one invalid byte makes every byte of 0x80 and above convert
    // as Latin-1, including bytes that were part of valid sequences.
    if (isUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // Each input byte becomes at most two output bytes.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // A Latin-1 byte is its own code point, so it becomes a two-byte sequence, e.g. 0xE9
            // (é) gives C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string fixedNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return {};
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A failed conversion gives an empty string. For example, -0.04 with one decimal is formatted
    // as "-0.0", and the check below drops the sign to give "0.0".
    std::string out = ec == std::errc() ? std::string(buffer, end) : std::string();
    // No "-0.0": it reads as a different value in some tools.
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

void CsvWriter::separator() {
    // `first_` is true only until the first cell of a record, so a record of n cells gets n-1
    // commas.
    if (!first_)
        line_ += ',';
    first_ = false;
}

bool looksLikeFormula(std::string_view text) {
    // Only the first character counts; "a=1" stays as it is, "=1" is written as "'=1" in
    // Neutralised mode.
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

CsvWriter& CsvWriter::text(std::string_view value) {
    // The prefixed text still goes through the quoting in `plainText()`, so "=a,b" becomes
    // "\"'=a,b\"".
    if (cells_ == CsvCells::Neutralised && looksLikeFormula(value)) {
        std::string quoted = "'";
        quoted += value;
        return plainText(quoted);
    }
    return plainText(value);
}

CsvWriter& CsvWriter::plainText(std::string_view value) {
    separator();
    bool plain = true;
    // Any byte that needs quoting or UTF-8 conversion sends the cell down the slow path.
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) >= 0x80)
            plain = false;
    if (plain) { // the common case: ASCII that needs no quotes
        line_.append(value);
        return *this;
    }
    // Non-ASCII bytes alone need no quotes, so the quoting characters are checked again after
    // conversion.
    const std::string utf8 = asUtf8(value);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        line_ += utf8;
        return *this;
    }
    line_ += '"';
    for (char c : utf8) {
        // A quote is doubled inside the quoted field: a"b is written as "a""b".
        if (c == '"')
            line_ += '"';
        line_ += c;
    }
    line_ += '"';
    return *this;
}

CsvWriter& CsvWriter::integer(long long value) {
    separator();
    char buffer[24];
    // 24 bytes hold the longest `long long`, which is 20 characters with its sign.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    line_.append(buffer, end);
    return *this;
}

CsvWriter& CsvWriter::number(std::optional<double> value, int decimals) {
    separator();
    // An absent or non-finite value still writes the separator and leaves the field empty, so
    // later columns keep their positions.
    if (value && std::isfinite(*value)) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value,
                                             std::chars_format::fixed, decimals);
        if (ec == std::errc()) {
            // Drops the sign of a negative zero in the same way `fixedNumber()` does.
            const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
            // No "-0.0": it reads as a different value in some tools.
            if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string_view::npos)
                line_.append(text.substr(1));
            else
                line_.append(text);
        }
    }
    return *this;
}

CsvWriter& CsvWriter::empty() {
    separator();
    return *this;
}

void CsvWriter::endRecord() {
    // CRLF ends every record. Resetting `first_` makes the next record start without a comma.
    line_ += "\r\n";
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
    first_ = true;
}

} // namespace loudnesslog
