/*
 * Converts text between the ANSI code page and UTF-16, and turns system error codes into messages.
 * Both conversions call Windows twice, first without a buffer to learn the length, then to fill a
 * string of that size. Input that is empty, too long for an int or not convertible gives an empty
 * string.
 */
#include "platform/text_win32.hpp"

#include <limits>

namespace dotwright::platform {

std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::wstring();
    const int length = static_cast<int>(text.size());
    // The length is passed, so no terminator is needed or counted, and zeros inside the text are
    // converted too.
    const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wide <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), wide);
    return out;
}

std::string Narrow(const wchar_t* text, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::string();
    const int length = static_cast<int>(size);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string Reason(DWORD error) {
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    // Windows allocated this buffer, so it goes back through LocalFree, after text has taken its
    // copy.
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "System error " + std::to_string(error) + ".";
    return text;
}

}  // namespace dotwright::platform
