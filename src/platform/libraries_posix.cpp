#include <dlfcn.h>

#include "errors.hpp"
#include "platform/libraries.hpp"

namespace dotwright::platform {

// Bound at once, as the programs themselves are (-z now), and never closed: the
// library's state lives as long as the process.
OpenedLibrary::OpenedLibrary(const std::string& file) : file_(file) {
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw FileError(why != nullptr ? why : file + ": cannot be opened");
    }
}

void* OpenedLibrary::Find(const char* symbol) const { return dlsym(handle_, symbol); }

}  // namespace dotwright::platform
