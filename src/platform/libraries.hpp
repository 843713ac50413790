#pragma once
// Libraries opened at run time, for the parts of the program that only some runs need
// (fonts): the programs start without them, and a run that needs one opens it then.
#include <string>

namespace dotwright::platform {

// A library opened by its file name ("libfreetype.so.6"), kept open for the rest of the
// process. Throws FileError with the system's reason (its own line, which names
// the file) where it cannot be opened.
class OpenedLibrary {
public:
    explicit OpenedLibrary(const std::string& file);
    // The address of a function or object of the library, or null where it has none.
    void* Find(const char* symbol) const;
    const std::string& File() const { return file_; }

private:
    std::string file_;
    void* handle_ = nullptr;
};

}  // namespace dotwright::platform
