/*
 * Turns a picture's file name into an identifier by two separate rules, and answers questions
 * about keywords and prefixes. Both rules take the stem from platform::StemOf, replace what cannot
 * stand in an identifier, and then deal in turn with an empty result, a leading digit and a
 * keyword. They differ in strictness: DeriveArrayName keeps every "_" and knows the keywords of C
 * and C++ alone, while IdentifierName also folds and trims "_" and avoids those of Python and
 * Rust.
 */
#include "output/array_name.hpp"

#include <algorithm>
#include <array>

#include "platform/paths.hpp"

namespace dotwright::output {
namespace {

// Keywords of C (up to C23) and C++ (up to C++20), as the classic rule knows them.
constexpr std::array<std::string_view, 112> kKeywords = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128", "_Decimal32", "_Decimal64",
    "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local", "alignas", "alignof", "and",
    "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char", "char16_t", "char32_t",
    "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept", "const", "const_cast", "consteval",
    "constexpr", "constinit", "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast", "else",
    "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private",
    "protected", "public", "register", "reinterpret_cast", "requires", "restrict", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union", "unsigned",
    "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq", "_Pragma"};

// And those of the other languages the texts are written in: Python and Rust.
constexpr std::array<std::string_view, 52> kOtherKeywords = {
    "False", "None",  "True",   "as",     "assert",   "async", "await",   "def",   "del",  "elif",  "except",
    "finally", "from", "global", "import", "in",      "is",    "lambda",  "nonlocal", "pass", "raise", "with",
    "yield", "abstract", "become", "box",  "crate",   "dyn",   "final",   "fn",    "gen",  "impl",  "let",
    "loop",  "macro", "match",  "mod",    "move",     "mut",   "override", "priv", "pub",  "ref",   "self",
    "Self",  "super", "trait",  "type",   "unsafe",   "unsized", "use",   "where"};

// The search is linear and case-sensitive, so the list needs no order; "_Pragma" stands out of
// order at its end.
bool IsKeyword(std::string_view name) {
    return std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end();
}

bool IsAnyKeyword(std::string_view name) {
    return IsKeyword(name) || std::find(kOtherKeywords.begin(), kOtherKeywords.end(), name) != kOtherKeywords.end();
}

// Plain ASCII ranges, so neither the locale nor a negative char matters. Each byte of a multi-byte
// UTF-8 character fails on its own.
bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string DeriveArrayName(std::string_view imageFileName) {
    // Windows delimiters everywhere, plus "/" for the hosts that use it.
    std::string name(platform::StemOf(imageFileName, "\\:/"));
    for (char& c : name)
        if (!IsIdentifierChar(c)) c = '_';
    if (name.empty()) return "image";
    // "2-bit" has become "2_bit" by now and ends as "_2_bit".
    if (name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
    if (IsKeyword(name)) name += '_';
    return name;
}

std::string IdentifierName(std::string_view imageFileName) {
    std::string name;
    for (char c : platform::StemOf(imageFileName, "\\:/")) {
        const char k = IsIdentifierChar(c) ? c : '_';
        // A "_" of the file name itself is folded like a replaced character: "__a--b" gives "a_b".
        // At most one "_" can then be left at the end.
        if (k == '_' && (name.empty() || name.back() == '_')) continue;  // no run of "_", none in front
        name += k;
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    if (name.empty()) return "image";
    if (name[0] >= '0' && name[0] <= '9') name.insert(0, "image_");
    // This comes after the trimming, which would take the added "_" away again: "type" becomes
    // "type_".
    if (IsAnyKeyword(name)) name += '_';
    return name;
}

bool IsIdentifierPrefix(std::string_view prefix) {
    // The empty test must come first, since an empty view has no first character to read.
    if (prefix.empty() || !((prefix[0] >= 'A' && prefix[0] <= 'Z') || (prefix[0] >= 'a' && prefix[0] <= 'z')))
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!IsIdentifierChar(prefix[i])) return false;
        // A single "_" at the end passes, as in "ui_": names from IdentifierName begin with a
        // letter, so joining them makes no "__".
        if (prefix[i] == '_' && i + 1 < prefix.size() && prefix[i + 1] == '_') return false;
    }
    return true;
}

bool IsNameKeyword(std::string_view name) { return IsAnyKeyword(name); }

}  // namespace dotwright::output
