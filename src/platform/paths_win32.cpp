// Paths as Windows spells them, and the running program's own.
// windows.h comes with the shared text conversions, set up once there.
#include "platform/text_win32.hpp"

#include <string>
#include <string_view>

#include "platform/paths.hpp"

namespace dotwright::platform {

std::string_view PathDelimiters() { return "\\/:"; }

std::string FullPath(const std::string& path) {
    // An empty path names the current directory itself, as on other hosts.
    const std::wstring wide = path.empty() ? std::wstring(L".\\") : Widen(path);
    if (wide.empty()) return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) return Narrow(full.data(), length);
        full.resize(length);  // the length asked for counts the terminating zero
    }
}

std::string ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::string();
        if (length < name.size()) return Narrow(name.data(), length);
        if (name.size() >= 32768) return std::string();  // longer than any Windows path
        name.resize(name.size() * 2);
    }
}

}  // namespace dotwright::platform
