#pragma once
// The failures that every stage reports. Each carries the exact line the user sees;
// the programs add only their own prefix and choose the status.
#include <stdexcept>
#include <string>

namespace dotwright {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Not a picture, or a picture that breaks its format's rules.
class InvalidPicture : public Failure {
public:
    using Failure::Failure;
};

// A well-formed picture of a kind or size that the readers do not convert.
class UnsupportedPicture : public Failure {
public:
    using Failure::Failure;
};

// A file that ends before the data its headers promise.
class TruncatedFile : public Failure {
public:
    using Failure::Failure;
};

// A file that cannot be opened, created, read or written.
class FileError : public Failure {
public:
    using Failure::Failure;
};

// Settings or options that the run cannot work with.
class SettingsError : public Failure {
public:
    using Failure::Failure;
};

// The line that reports the exception being handled: a Failure's own message, "Out of
// memory", or "Internal error: ..." for anything else. Call it inside a catch block.
std::string CurrentFailureMessage();

}  // namespace dotwright
