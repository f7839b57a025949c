#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace loudnesslog {

// Writes CSV after RFC 4180: fields separated by commas, records ended by
// CRLF, a field quoted when it holds a comma, a quote, CR or LF, quotes
// doubled. Texts are written as UTF-8: bytes that are valid UTF-8 as they
// are, anything else taken as Latin-1 (the measuring system sends
// single-byte texts).
//
// Text cells come from the network (names, event ids, dates, sources). A
// spreadsheet takes a cell that starts with = + - @, a tab or a CR as a
// formula and runs it, so by default such a cell is written with a single
// quote in front, which spreadsheets show as text. Numbers are written by
// integer() and number() and are never changed: -23.0 stays a number.
enum class CsvCells {
    Neutralised, // formula-like text cells start with '
    Raw,         // text exactly as logged, for programs that read the CSV
};

class CsvWriter {
  public:
    explicit CsvWriter(std::ostream& out, CsvCells cells = CsvCells::Neutralised)
        : out_(out), cells_(cells) {}

    CsvWriter& text(std::string_view value);
    CsvWriter& integer(long long value);
    // Fixed decimals ("." always); empty field when absent.
    CsvWriter& number(std::optional<double> value, int decimals = 1);
    CsvWriter& empty();
    void endRecord();

  private:
    void separator();
    CsvWriter& plainText(std::string_view value);
    std::ostream& out_;
    CsvCells cells_;
    std::string line_; // one record, written whole at its end
    bool first_ = true;
};

// True when a spreadsheet would read a text cell as a formula.
bool looksLikeFormula(std::string_view text);
// The bytes as UTF-8 (unchanged when they already are).
std::string asUtf8(std::string_view bytes);
// "-23.4" with `decimals` places, independent of the locale.
std::string fixedNumber(double value, int decimals);

} // namespace loudnesslog
