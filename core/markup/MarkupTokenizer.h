#pragma once

#include <cstddef>
#include <string_view>

// Splits markup text into nodes, one per call. Shared by the document's parse
// and by the text of an element that holds markup.
class MarkupTokenizer {
  public:
    enum class Kind {
        StartTag,
        EmptyElementTag,
        EndTag,
        Text, // character data; may consist of white space only
        ProcessingInstruction,
        Comment,
        CData,
        DocumentType,
        Declaration,
    };
    enum class Error {
        None,
        Incorrect,    // "Incorrect <what> at offset N": the "<" is taken as text
        Unterminated, // "<what> at offset N unterminated": the rest of the text is this node
    };
    struct Node {
        Kind kind = Kind::Text;
        std::size_t begin = 0; // offsets into the text
        std::size_t end = 0;   // one past the node's last byte
        Error error = Error::None;
        const char* what = ""; // the node description of an error
    };

    explicit MarkupTokenizer(std::string_view text) : text_(text) {}

    // False at the end of the text.
    bool next(Node& node);

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // The tag name's length at `nameStart`: up to white space or one of "<>=\/?!".
    static std::size_t nameLength(std::string_view text, std::size_t nameStart);

  private:
    void text(Node& node, std::size_t from);
    void tagUpTo(Node& node, Kind kind, std::string_view terminator, std::size_t searchFrom,
                 const char* what);
    void startTag(Node& node);
    void bang(Node& node);
    void documentType(Node& node);
    void incorrect(Node& node, const char* what);
    void unterminated(Node& node, Kind kind, const char* what);

    std::string_view text_;
    std::size_t pos_ = 0;
};
