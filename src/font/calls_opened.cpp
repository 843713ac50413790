// FreeType and HarfBuzz opened from the system at the first font run that needs them.
#include "font/calls.hpp"

#include <cstring>
#include <optional>

#include "errors.hpp"
#include "platform/libraries.hpp"

#ifndef DOTWRIGHT_FREETYPE_FILE
#define DOTWRIGHT_FREETYPE_FILE "libfreetype.so.6"
#endif
#ifndef DOTWRIGHT_HARFBUZZ_FILE
#define DOTWRIGHT_HARFBUZZ_FILE "libharfbuzz.so.0"
#endif

namespace dotwright::font {
namespace {

#define DOTWRIGHT_TEXT(x) #x
#define DOTWRIGHT_VERSION(a, b, c) DOTWRIGHT_TEXT(a) "." DOTWRIGHT_TEXT(b) "." DOTWRIGHT_TEXT(c)

// A library and the table of its functions, kept for the rest of the process.
template <class Table>
struct Opened {
    platform::OpenedLibrary library;
    Table table{};
};

// Opens `file` and fills the table by the names of its functions; each missing one is
// refused with the library's name and the version the program was built for.
template <class Table, class Each>
Opened<Table> Open(const char* file, const char* what, const char* version, Each each) {
    std::optional<platform::OpenedLibrary> library;
    try {
        library.emplace(file);
    } catch (const FileError& e) {
        throw FileError(std::string("Fonts are read through ") + what + ", whose library cannot be opened (" + e.what() +
                        "): install " + what + " " + version + " or later");
    }
    Opened<Table> opened{*library};
    each(opened.table, [&](const char* name) {
        void* found = library->Find(name);
        if (found == nullptr)
            throw FileError("The library " + std::string(file) + " has no " + name + ": install " + what + " " + version +
                            " or later");
        return found;
    });
    return opened;
}

// A symbol's address as the function pointer of the table's member (POSIX promises
// that the two convert).
template <class Pointer>
void Set(Pointer& member, void* address) {
    static_assert(sizeof(Pointer) == sizeof(void*));
    std::memcpy(&member, &address, sizeof member);
}

}  // namespace

const FreeTypeCalls& FreeType() {
    static const Opened<FreeTypeCalls> opened = Open<FreeTypeCalls>(
        DOTWRIGHT_FREETYPE_FILE, "FreeType", DOTWRIGHT_VERSION(FREETYPE_MAJOR, FREETYPE_MINOR, FREETYPE_PATCH),
        [](FreeTypeCalls& t, const auto& find) {
#define DOTWRIGHT_CALL(name) Set(t.name, find(#name));
            DOTWRIGHT_FREETYPE_CALLS(DOTWRIGHT_CALL)
#undef DOTWRIGHT_CALL
        });
    return opened.table;
}

const HarfBuzzCalls& HarfBuzz() {
    static const Opened<HarfBuzzCalls> opened = Open<HarfBuzzCalls>(
        DOTWRIGHT_HARFBUZZ_FILE, "HarfBuzz", HB_VERSION_STRING, [](HarfBuzzCalls& t, const auto& find) {
#define DOTWRIGHT_CALL(name) Set(t.name, find(#name));
            DOTWRIGHT_HARFBUZZ_CALLS(DOTWRIGHT_CALL)
#undef DOTWRIGHT_CALL
        });
    return opened.table;
}

}  // namespace dotwright::font
