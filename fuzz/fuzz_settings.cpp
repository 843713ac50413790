// Any bytes as a settings file: the five keys are looked up and their values read as
// the run reads them. Nothing may escape; a value is never longer than the cut.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "classic/settings.hpp"
#include "classic/integer_text.hpp"
#include "classic/profile.hpp"

namespace {

using namespace dotwright;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    static constexpr const char* kKeys[] = {"PixelsPerByte", "Vertical", "IncludeSize", "LittleEndian", "BigEndian"};
    for (const char* key : kKeys) {
        std::istringstream in(text);
        const auto value = classic::FindProfileValue(in, "General", key);
        if (!value) continue;
        if (value->size() > classic::kMaxProfileValue) Finding("value longer than the cut");
        if (value->find('\n') != std::string::npos) Finding("value runs over a line end");
        // Two fallbacks tell a read value from the fallback itself.
        const std::int32_t a = classic::ReadSettingInteger(*value, 8);
        const std::int32_t b = classic::ReadSettingInteger(*value, -8);
        if (a != b && (a != 8 || b != -8)) Finding("fallback mixed into a read value");
        if (a == b && !classic::TryStrToInt(*value) &&
            !(value->size() >= 3 && (*value)[0] == '0' && ((*value)[1] == 'x' || (*value)[1] == 'X')))
            Finding("value read that is no integer");
    }
    return 0;
}
