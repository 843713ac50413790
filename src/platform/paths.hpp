#pragma once
#include <string>
#include <string_view>

namespace dotwright::platform {

// The characters that end a directory in a path on this host.
std::string_view PathDelimiters();

// Everything after the last of `delimiters`; the whole text when there is none.
std::string_view FileNamePart(std::string_view path, std::string_view delimiters);

// Everything up to and including the last of `delimiters`; empty when there is none.
std::string_view DirectoryPart(std::string_view path, std::string_view delimiters);

// The text after the last "." of the file-name part, without the "."; empty when
// that part holds no ".".
std::string_view ExtensionOf(std::string_view path, std::string_view delimiters);

// The file-name part without its extension and its ".".
std::string_view StemOf(std::string_view path, std::string_view delimiters);

// The path made absolute against the current directory, as messages show it.
std::string FullPath(const std::string& path);

// `path` spelled from the folder that holds the file `from`, with "/" between the
// folders (as #include takes it): "../inc/img.h" for inc/img.h from src/img.c. A path
// on another drive stays whole.
std::string PathFrom(const std::string& from, const std::string& path);

// Full path of the running executable, from the process itself.
std::string ExecutablePath();

}  // namespace dotwright::platform
