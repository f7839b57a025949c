// Arbitrary bytes as a settings file: read into the store, every value read
// back as text and number, and the store written and read again; the second
// read must hold only entries with a section and a key.
#include "core/settings/IniSystem.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CIniSystem ini;
    ini.parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const IniEntry& e : ini.entries()) {
        if (e.section.empty() || e.key.empty() || !ini.Has(e.section, e.key))
            __builtin_trap();
        (void)ini.GetInt(e.section, e.key, 0);
        (void)ini.GetString(e.section, e.key, "");
    }
    CIniSystem again;
    again.parse(ini.serialize());
    for (const IniEntry& e : again.entries())
        if (e.section.empty() || e.key.empty())
            __builtin_trap();
    return 0;
}
