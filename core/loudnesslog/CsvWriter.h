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
class CsvWriter {
  public:
    explicit CsvWriter(std::ostream& out) : out_(out) {}

    CsvWriter& text(std::string_view value);
    CsvWriter& integer(long long value);
    // Fixed decimals ("." always); empty field when absent.
    CsvWriter& number(std::optional<double> value, int decimals = 1);
    CsvWriter& empty();
    void endRecord();

  private:
    void separator();
    std::ostream& out_;
    std::string line_; // one record, written whole at its end
    bool first_ = true;
};

// The bytes as UTF-8 (unchanged when they already are).
std::string asUtf8(std::string_view bytes);
// "-23.4" with `decimals` places, independent of the locale.
std::string fixedNumber(double value, int decimals);

} // namespace loudnesslog
