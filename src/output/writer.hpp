#pragma once
// How the texts are written: whole blocks to the sink, lines, and lines of hex entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::output {

// Collects text and hands it to the sink in whole blocks: writes of 1 MiB cost the
// file system a third less time than writes of 64 KiB, and whole blocks keep every
// write at an aligned offset. The block is no larger than the text is expected to be,
// so a small picture costs a small buffer and one write. A long text is written by a
// second thread while the next blocks are made, where one can be had (its pieces, see
// Pieces, then go out a piece a write); a failed write then comes out of the next
// block handed over, or out of Flush. After Flush, every byte is with the sink and the
// second thread has ended.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    // Texts expected to be this long or longer are written beside the making.
    static constexpr std::size_t kBesideFrom = std::size_t{8} << 20;

    BlockWriter(platform::ByteSink& sink, std::size_t expected);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Put(const char* text, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text, take);
            used_ += take;
            text += take;
            n -= take;
            if (used_ == buffer_.size()) Hand();
        }
    }
    // Room for `n` more bytes at once; where the block has less, a side buffer whose
    // bytes Commit then splits over this block and the next.
    char* Reserve(std::size_t n) {
        spilled_ = n > buffer_.size() - used_;
        if (!spilled_) return buffer_.data() + used_;
        if (spill_.size() < n) spill_.resize(n);
        return spill_.data();
    }
    void Commit(std::size_t n) {
        if (spilled_) {
            Put(spill_.data(), n);
            return;
        }
        used_ += n;
        if (used_ == buffer_.size()) Hand();
    }
    void Flush();
    // `count` pieces of text, piece j being the bytes fill(j, room) puts at `room` (at
    // most kBlock) and counts, in order. Written beside, the pieces are made by several
    // threads at once: `fill` must depend on j alone.
    void Pieces(std::size_t count, const std::function<std::size_t(std::size_t, char*)>& fill);

private:
    class Beside;
    // Passes the full block on and takes an empty one.
    void Hand();

    platform::ByteSink& sink_;
    std::vector<char> buffer_;
    std::vector<char> spill_;
    std::size_t used_ = 0;
    bool spilled_ = false;
    std::unique_ptr<Beside> beside_;
};

// How a run of bytes is written as lines of hex entries: "0xHH" separated by ", ",
// each line but the last ended by ",", every line begun by `indent`.
struct HexStyle {
    std::size_t perLine = 16;
    std::string_view indent;
    bool upperCase = true;
    // The last line, when it holds fewer than perLine entries, ends in ", " (the
    // classic text's shape).
    bool openPartialLine = false;
    std::string_view afterLast;  // right after the last entry, on its line
};

// Counts the bytes of a text instead of keeping them. A TextWriter given one adds the
// lengths of its lines of hex from the counts of bytes, without making them.
class SizeSink final : public platform::ByteSink {
public:
    void Write(const char*, std::size_t n) override { size += n; }
    std::uint64_t size = 0;
};

// Lines of text with one kind of line end, written through a BlockWriter.
class TextWriter {
public:
    TextWriter(platform::ByteSink& sink, std::size_t expected, bool crlf)
        : sized_(dynamic_cast<SizeSink*>(&sink)), out_(sink, sized_ != nullptr ? 0 : expected), end_(crlf ? "\r\n" : "\n") {}
    void Line(std::string_view text = {}) {
        if (sized_ != nullptr) {
            sized_->size += text.size() + end_.size();
            return;
        }
        out_.Put(text.data(), text.size());
        out_.Put(end_.data(), end_.size());
    }
    // The bytes as lines of hex entries; no bytes make one empty line.
    void Hex(const std::uint8_t* data, std::size_t n, const HexStyle& style);
    // `n` 16-bit values, two bytes each in the given order, as lines of "0xHHHH" entries.
    void HexWords(const std::uint8_t* data, std::size_t n, bool bigEndian, const HexStyle& style);
    // The bytes as lines of a Python bytes literal, sixteen a line: indent b'\xhh...'.
    // No bytes make one line of b''.
    void PythonBytes(const std::uint8_t* data, std::size_t n, std::string_view indent);
    void Flush() { out_.Flush(); }

private:
    SizeSink* sized_;  // counting only
    BlockWriter out_;
    std::string_view end_;
};

}  // namespace dotwright::output
