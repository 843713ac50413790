/*
 * Loads a DLL by name, throwing FileError on failure, and looks up its symbols; nothing here frees
 * the module, so addresses from Find outlive the object.
 */
#include <windows.h>

#include "errors.hpp"
#include "platform/libraries.hpp"

namespace dotwright::platform {

OpenedLibrary::OpenedLibrary(const std::string& file) : file_(file) {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
    if (handle_ == nullptr)
        throw FileError(file + ": Windows error " + std::to_string(GetLastError()));
}

void* OpenedLibrary::Find(const char* symbol) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

}  // namespace dotwright::platform
