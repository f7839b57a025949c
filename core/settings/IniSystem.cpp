#include "core/settings/IniSystem.h"

#include "core/files/FileSystem.h"
#include "core/oplog/OperationalLog.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool CIniSystem::Load(const std::string& path) {
    int error = 0;
    return Load(path, error);
}

bool CIniSystem::Load(const std::string& path, int& error) {
    std::string text;
    if (!readWholeFile(path, text, error))
        return false;
    if (!isIniText(text)) {
        error = kNotIniText;
        return false;
    }
    parse(text);
    return true;
}

// Zero bytes and other control characters never stand in a settings file
// someone wrote; a file holding them (a disk block of zeros after a crash, a
// binary put in its place) is no settings file, and reading it as one would
// save its garbage back as sections.
bool CIniSystem::isIniText(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F)
            return false;
    return true;
}

std::string CIniSystem::errorText(int error) {
    return error == kNotIniText ? "it is not a settings text (it holds zero bytes or other "
                                  "control characters)"
                                : fileErrorText(error);
}

void CIniSystem::parse(const std::string& text) {
    sections_.clear();
    std::string currentSection;
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // One line, whatever its length, taken whole (not byte by byte: a
        // 10 MB value once took seconds). A CR directly before the LF belongs
        // to the line end (files written on Windows); it is dropped, as that
        // platform's text mode drops it.
        const std::size_t newline = text.find('\n', pos);
        std::size_t end = newline == std::string::npos ? text.size() : newline;
        if (newline != std::string::npos && end > pos && text[end - 1] == '\r')
            --end;
        line.assign(text, pos, end - pos);
        pos = newline == std::string::npos ? text.size() : newline + 1;
        handleLine(line, currentSection);
    }
}

// A line whose first non-blank character is ';' or '#' is a note for people:
// its brackets never open a section (a comment "see [Remote]" once moved the
// keys after it), nor is it a key.
bool CIniSystem::isCommentLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && (line[first] == ';' || line[first] == '#');
}

void CIniSystem::handleLine(const std::string& line, std::string& currentSection) {
    if (isCommentLine(line))
        return;
    std::size_t open = line.find('[');
    if (open != std::string::npos) {
        std::size_t close = line.rfind(']');
        if (close == std::string::npos)
            return;
        currentSection = close > open + 1 ? line.substr(open + 1, close - open - 1) : std::string();
        return;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    std::string key = line.substr(0, equals);
    if (!currentSection.empty() && !key.empty())
        SetString(currentSection, key, line.substr(equals + 1));
}

std::string CIniSystem::serialize() const {
    std::string text;
    for (const auto& [name, section] : sections_) {
        text += '[';
        text += name;
        text += "]\n";
        for (const IniEntry& entry : section.entries) {
            text += entry.key;
            text += '=';
            text.append(entry.value, 0, entry.value.find_first_of("\r\n"));
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

bool CIniSystem::Save(const std::string& path) const {
    int error = 0;
    return Save(path, error);
}

bool CIniSystem::Save(const std::string& path, int& error) const {
    struct stat before {};
    const bool existed = ::stat(path.c_str(), &before) == 0;
    if (!writeFileAtomically(path, serialize(), error))
        return false;
    // The new file is made by this user; only a privileged one may hand it
    // back to another owner. Said, not hidden, when it could not be.
    struct stat after {};
    if (existed && ::stat(path.c_str(), &after) == 0 && after.st_uid != before.st_uid)
        oplog::warning(oplog::Area::Messages,
                       path + " was owned by user " + std::to_string(before.st_uid) +
                           "; saved by user " + std::to_string(::geteuid()) +
                           ", who may not keep that owner, it is now owned by user " +
                           std::to_string(after.st_uid));
    return true;
}

bool CIniSystem::valueReadsBack(std::string_view value) {
    return value.find_first_of("\r\n[]") == std::string_view::npos;
}

const IniEntry* CIniSystem::Find(const std::string& section, const std::string& key) const {
    auto s = sections_.find(section);
    if (s == sections_.end())
        return nullptr;
    auto k = s->second.keyIndex.find(key);
    return k == s->second.keyIndex.end() ? nullptr : &s->second.entries[k->second];
}

bool CIniSystem::Has(const std::string& section, const std::string& key) const {
    return Find(section, key) != nullptr;
}

bool CIniSystem::Update(const std::string& section, const std::string& key,
                        const std::string& value) {
    IniEntry* entry = const_cast<IniEntry*>(Find(section, key));
    if (!entry)
        return false;
    entry->value = value;
    return true;
}

void CIniSystem::SetString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (Update(section, key, value))
        return;
    Section& s = sections_[section];
    s.keyIndex.emplace(key, s.entries.size());
    s.entries.push_back(IniEntry{section, key, value});
}

void CIniSystem::SetInt(const std::string& section, const std::string& key, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetString(section, key, text);
}

std::string CIniSystem::GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) const {
    const IniEntry* entry = Find(section, key);
    return entry ? entry->value : defaultValue;
}

std::int32_t CIniSystem::GetInt(const std::string& section, const std::string& key,
                                std::int32_t defaultValue) const {
    const IniEntry* entry = Find(section, key);
    return entry ? textToInt(entry->value) : defaultValue;
}

std::vector<IniEntry> CIniSystem::entries() const {
    std::vector<IniEntry> all;
    for (const auto& [name, section] : sections_)
        all.insert(all.end(), section.entries.begin(), section.entries.end());
    return all;
}
