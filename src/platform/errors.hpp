#pragma once
#include <stdexcept>
#include <string>

namespace dotwright::platform {

// Every failure the platform reports carries the exact line shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Text that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A picture that is malformed, of an unknown or refused kind, or too large.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A file that ends before the data it must hold.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened, created or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

// Settings that the run cannot work with.
class ESettingsError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace dotwright::platform
