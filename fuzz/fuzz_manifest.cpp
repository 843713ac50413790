// Any bytes as a manifest's text: read, or refused with a TomlError at a place inside
// the text. Nothing else may escape; every place is within the text's lines and every
// table but the first has a name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/toml.hpp"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

int Lines(std::string_view text) {
    int lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

void CheckPlace(const dotwright::cli::TextPlace& p, int lines, std::size_t size) {
    if (p.line < 1 || p.line > lines || p.column < 1 || static_cast<std::size_t>(p.column) > size + 1)
        Finding("a place outside the text");
}

void CheckValue(const dotwright::cli::TomlValue& v, int lines, std::size_t size) {
    CheckPlace(v.place, lines, size);
    for (const auto& item : v.items) {
        if (item.kind == dotwright::cli::TomlValue::Kind::Array) Finding("an array in an array was read");
        CheckValue(item, lines, size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = Lines(text);
    try {
        const auto tables = dotwright::cli::ParseToml(text);
        if (tables.empty() || !tables[0].path.empty()) Finding("no root table first");
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (i > 0 && tables[i].path.empty()) Finding("a table without a name");
            CheckPlace(tables[i].place, lines, size);
            for (const auto& e : tables[i].entries) {
                CheckPlace(e.place, lines, size);
                CheckValue(e.value, lines, size);
            }
        }
    } catch (const dotwright::cli::TomlError& e) {
        CheckPlace(e.place, lines, size);
    }
    return 0;
}
