#pragma once

#include "core/files/TextNumbers.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
};

// An in-memory store for an INI-style text file. Sections are kept in
// ascending byte-wise order of their names, entries within a section in the
// order of their first insertion. Every comparison is byte-wise and
// case-sensitive.
class CIniSystem {
  public:
    // The load error of a file that is not a settings text (see isIniText).
    static constexpr int kNotIniText = -2;
    // No control characters but tab, line feed, carriage return, form feed.
    static bool isIniText(std::string_view text);
    // fileErrorText, and the words for kNotIniText.
    static std::string errorText(int error);

    virtual ~CIniSystem() = default;

    // Replaces the content with the file's entries (lines of any length).
    // False when the file cannot be opened or read or is not a settings text
    // (kNotIniText); the store is then left as it was.
    bool Load(const std::string& path);
    // The same, with the errno value (ENOENT: no file), kNotRegularFile or kNotIniText.
    bool Load(const std::string& path, int& error);
    // Replaces the file with the whole store (LF line ends), atomically. False
    // when the file cannot be written; the old file then stays.
    bool Save(const std::string& path) const;
    bool Save(const std::string& path, int& error) const;
    // The text Save writes, also used to parse from memory. A value never
    // carries a line break into the file: it is written up to its first CR or
    // LF, which is what a reader takes of it (the rest would become a line
    // of its own, possibly another key or section).
    std::string serialize() const;
    void parse(const std::string& text);

    // Whether a value reads back as written: a CR or LF would end its line,
    // and a "[" (with or without a later "]") would turn the line into a
    // section line or make the reader skip it.
    static bool valueReadsBack(std::string_view value);

    const IniEntry* Find(const std::string& section, const std::string& key) const;
    bool Has(const std::string& section, const std::string& key) const;
    bool Update(const std::string& section, const std::string& key, const std::string& value);
    void SetString(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, std::int32_t value);
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
    std::int32_t GetInt(const std::string& section, const std::string& key,
                        std::int32_t defaultValue) const;

    // Every entry in the store's order.
    std::vector<IniEntry> entries() const;

  private:
    struct Section {
        std::vector<IniEntry> entries;
        std::unordered_map<std::string, std::size_t> keyIndex; // key -> position in entries
    };
    static bool isCommentLine(std::string_view line);
    void handleLine(const std::string& line, std::string& currentSection);

    std::map<std::string, Section> sections_; // std::less<std::string> is byte-wise
};
