// Turns a manual page kept as plain text with light Markdown marks into roff
// for man(1). The first line names the page: "NAME SECTION Title of the section".
// Then:
//   # HEADING          a section (.SH)
//   blank line         a new paragraph
//   - text             a bulleted item
//   **term** *ARG*     a term line followed by a line starting ":   " is a
//   :   description    tagged paragraph (.TP), as options are listed
//   ```                a block shown as typed (.nf ... .fi)
// Inline: **bold**, *italic*, `code` (bold). Usage: make-man-page SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Escapes roff's special characters in plain text.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// Inline marks to font changes; unmatched marks stay as they are.
std::string inlineMarks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const bool strong = text.compare(i, 2, "**") == 0;
        const char mark = text[i];
        if (strong || mark == '*' || mark == '`') {
            const std::string closing = strong ? "**" : std::string(1, mark);
            const size_t begin = i + closing.size();
            const size_t end = text.find(closing, begin);
            if (end != std::string::npos && end > begin) {
                const char* font = (strong || mark == '`') ? "\\fB" : "\\fI";
                out += font + escape(text.substr(begin, end - begin)) + "\\fR";
                i = end + closing.size();
                continue;
            }
        }
        out += escape(std::string(1, text[i]));
        ++i;
    }
    return out;
}

// A text line must not start with roff's control characters.
std::string textLine(const std::string& text) {
    std::string line = inlineMarks(text);
    if (!line.empty() && (line[0] == '.' || line[0] == '\''))
        line = "\\&" + line;
    return line;
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string toRoff(std::istream& in, const std::string& date, std::string& error) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.empty()) {
        error = "empty source";
        return {};
    }
    std::istringstream head(lines[0]);
    std::string name, section, title;
    head >> name >> section;
    std::getline(head, title);
    if (name.empty() || section.empty()) {
        error = "the first line must be \"NAME SECTION Title\"";
        return {};
    }
    std::string out = ".TH \"" + name + "\" \"" + section + "\" \"" + date + "\" \"" + trimmed(title) + "\"\n";
    bool verbatim = false;
    bool paragraph = false; // a paragraph is open, so the next text continues it
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("```", 0) == 0) {
            out += verbatim ? ".fi\n.RE\n" : ".PP\n.RS 4\n.nf\n";
            verbatim = !verbatim;
            paragraph = false;
            continue;
        }
        if (verbatim) {
            out += "\\&" + escape(line) + "\n";
            continue;
        }
        const std::string text = trimmed(line);
        if (text.empty()) {
            paragraph = false;
        } else if (line.rfind("# ", 0) == 0) {
            out += ".SH \"" + escape(text.substr(2)) + "\"\n";
            paragraph = false;
        } else if (line.rfind("- ", 0) == 0) {
            out += ".IP \\(bu 2\n" + textLine(text.substr(2)) + "\n";
            paragraph = true;
        } else if (i + 1 < lines.size() && lines[i + 1].rfind(":   ", 0) == 0) {
            out +=
                ".TP\n" + textLine(text) + "\n" + textLine(trimmed(lines[i + 1].substr(4))) + "\n";
            ++i;
            paragraph = true;
        } else {
            if (!paragraph)
                out += ".PP\n";
            out += textLine(text) + "\n";
            paragraph = true;
        }
    }
    if (verbatim) {
        error = "a ``` block is not closed";
        return {};
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT DATE\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    const std::string roff = toRoff(in, argv[3], error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << roff;
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
