#pragma once
// Byte sinks that keep what is written, for tests of the texts and the programs' runs.
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dwtest {

class StringSink : public dotwright::platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override { text.append(data, n); }
    std::string text;
};

// Keeps every write apart, to check how a text is cut.
class PiecesSink : public dotwright::platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override { pieces.emplace_back(data, n); }
    std::vector<std::string> pieces;
};

}  // namespace dwtest
