#include "output/writer.hpp"
#include "platform/cores.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace dotwright::output {
namespace {

using Entries = std::array<std::array<char, 6>, 256>;

// "0xHH, " for every byte value.
constexpr Entries MakeEntries(const char* hex) {
    Entries t{};
    for (std::size_t v = 0; v < 256; ++v) t[v] = {'0', 'x', hex[v >> 4], hex[v & 15], ',', ' '};
    return t;
}
constexpr Entries kUpper = MakeEntries("0123456789ABCDEF");
constexpr Entries kLower = MakeEntries("0123456789abcdef");

// Runs of at least this many bytes are written as lines in pieces, made beside.
constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;

// Copies a few bytes: calls of memcpy with sizes known only at run time would cost
// more than the line's entries.
char* Copy(char* p, std::string_view text) {
    for (char c : text) *p++ = c;
    return p;
}

}  // namespace

// The thread that writes the blocks handed to it, in order. Two blocks may wait or be
// in writing while the third is filled.
class BlockWriter::Beside {
public:
    explicit Beside(platform::ByteSink& sink) : sink_(sink) {
        for (int i = 0; i < 2; ++i) empty_.emplace_back(kBlock);
        thread_ = std::thread([this] { Run(); });
    }
    ~Beside() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            waiting_.clear();
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    // Queues the first `used` bytes of `block` and gives back an empty block in its place.
    void Hand(std::vector<char>& block, std::size_t used) {
        std::unique_lock lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        waiting_.emplace_back(std::move(block), used);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !empty_.empty() || error_; });
        if (error_) std::rethrow_exception(error_);
        block = std::move(empty_.back());
        empty_.pop_back();
    }
    // Waits for every queued block to be written, then ends the thread.
    void Finish() {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return (waiting_.empty() && !writing_) || error_; });
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || stop_; });
            if (waiting_.empty() || error_) return;
            auto [block, used] = std::move(waiting_.front());
            waiting_.pop_front();
            writing_ = true;
            lock.unlock();
            std::exception_ptr failed;
            try {
                sink_.Write(block.data(), used);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            writing_ = false;
            error_ = failed;
            empty_.push_back(std::move(block));
            changed_.notify_all();
        }
    }

    platform::ByteSink& sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::vector<char>, std::size_t>> waiting_;
    std::vector<std::vector<char>> empty_;
    bool writing_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

BlockWriter::BlockWriter(platform::ByteSink& sink, std::size_t expected)
    : sink_(sink), buffer_(std::clamp<std::size_t>(expected, 4096, kBlock)) {
    if (expected < kBesideFrom) return;
    try {
        beside_ = std::make_unique<Beside>(sink);
    } catch (const std::system_error&) {
        beside_.reset();  // no second thread: written in turn
    }
}

BlockWriter::~BlockWriter() = default;

void BlockWriter::Hand() {
    if (beside_ != nullptr) beside_->Hand(buffer_, used_);
    else sink_.Write(buffer_.data(), used_);
    used_ = 0;
}

void BlockWriter::Pieces(std::size_t count, const std::function<std::size_t(std::size_t, char*)>& fill) {
    const unsigned processors = beside_ == nullptr || count < 2 ? 1 : platform::UsableCores();
    if (processors < 3) {
        for (std::size_t j = 0; j < count; ++j) Commit(fill(j, Reserve(kBlock)));
        return;
    }
    // The pieces are made by up to three threads, each into a block of its own, and
    // handed to the writing in order; a block comes back to them once written.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::vector<char>> empty, made;
        std::vector<std::size_t> sizes;
        std::vector<bool> ready;
        std::size_t next = 0;
        bool stop = false;
    } shared;
    const std::size_t makers = std::min<std::size_t>(std::min(processors - 1, 3u), count);
    shared.made.resize(count);
    shared.sizes.resize(count);
    shared.ready.resize(count);
    for (std::size_t i = 0; i < makers + 1; ++i) shared.empty.emplace_back(kBlock);
    auto make = [&shared, &fill, count] {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.stop || shared.next == count || !shared.empty.empty(); });
            if (shared.stop || shared.next == count) return;
            const std::size_t j = shared.next++;
            std::vector<char> block = std::move(shared.empty.back());
            shared.empty.pop_back();
            lock.unlock();
            const std::size_t size = fill(j, block.data());
            lock.lock();
            shared.made[j] = std::move(block);
            shared.sizes[j] = size;
            shared.ready[j] = true;
            shared.changed.notify_all();
        }
    };
    // Stops and joins the makers on every way out, a failed write included.
    struct Makers {
        Shared& shared;
        std::vector<std::thread> threads;
        ~Makers() {
            {
                std::lock_guard lock(shared.mutex);
                shared.stop = true;
            }
            shared.changed.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } makersOn{shared, {}};
    try {
        for (std::size_t i = 0; i < makers; ++i) makersOn.threads.emplace_back(make);
    } catch (const std::system_error&) {
        if (makersOn.threads.empty()) {
            for (std::size_t j = 0; j < count; ++j) Commit(fill(j, Reserve(kBlock)));
            return;
        }
    }
    if (used_ != 0) Hand();  // what came before the pieces
    for (std::size_t j = 0; j < count; ++j) {
        std::vector<char> block;
        std::size_t size = 0;
        {
            std::unique_lock lock(shared.mutex);
            shared.changed.wait(lock, [&] { return shared.ready[j]; });
            block = std::move(shared.made[j]);
            size = shared.sizes[j];
        }
        beside_->Hand(block, size);
        {
            std::lock_guard lock(shared.mutex);
            shared.empty.push_back(std::move(block));
        }
        shared.changed.notify_all();
    }
}

void BlockWriter::Flush() {
    if (beside_ != nullptr) {
        if (used_ != 0) Hand();
        auto beside = std::move(beside_);
        beside->Finish();
    }
    if (used_ != 0) sink_.Write(buffer_.data(), used_);
    used_ = 0;
}

void TextWriter::Hex(const std::uint8_t* data, std::size_t n, const HexStyle& style) {
    if (n == 0) {
        Line();
        return;
    }
    if (sized_ != nullptr) {
        // "0xHH, " an entry; between lines the blank gives way to the line end and the
        // indent; the last line ends without ", " unless left open.
        const std::uint64_t lines = (n + style.perLine - 1) / style.perLine, last = n - (lines - 1) * style.perLine;
        const bool closed = !style.openPartialLine || last == style.perLine;
        sized_->size += style.indent.size() + (lines - 1) * (6 * style.perLine - 1 + end_.size() + style.indent.size()) +
                        6 * last - (closed ? 2 : 0) + style.afterLast.size() + end_.size();
        return;
    }
    const Entries& entries = style.upperCase ? kUpper : kLower;
    // What joins two lines, after the last entry's comma: the line end and the indent.
    // It is copied as one block of fixed size, of which the first jointLength bytes count.
    constexpr std::size_t kJoint = 16;
    std::array<char, kJoint> joint{};
    const std::size_t jointLength = end_.size() + style.indent.size();
    if (jointLength > kJoint) throw std::length_error("indent too long");
    Copy(Copy(joint.data(), end_), style.indent);
    const std::size_t lineMax = 6 * style.perLine + kJoint + style.afterLast.size() + end_.size();
    Copy(out_.Reserve(style.indent.size()), style.indent);
    out_.Commit(style.indent.size());
    // The lines from entry k0 up to entry k1 (a line's start, or n), from `p` on; the end.
    auto lines = [&, n, data](char* p, std::size_t k0, std::size_t k1) {
        for (std::size_t k = k0; k < k1; k += style.perLine) {
            const std::size_t count = std::min(style.perLine, n - k);
            for (std::size_t j = 0; j < count; ++j, p += 6) std::memcpy(p, entries[data[k + j]].data(), 6);
            if (k + count < n) {
                std::memcpy(p - 1, joint.data(), kJoint);  // the comma stays, the blank goes
                p += jointLength - 1;
            } else {
                if (!style.openPartialLine || count == style.perLine) p -= 2;
                p = Copy(Copy(p, style.afterLast), end_);
            }
        }
        return p;
    };
    // Long runs in pieces of whole lines, which other threads may make.
    const std::size_t perPiece = BlockWriter::kBlock / lineMax * style.perLine;
    if (n >= kPiecesFrom && perPiece != 0) {
        out_.Pieces((n + perPiece - 1) / perPiece, [&, n, perPiece](std::size_t j, char* room) {
            const std::size_t k0 = j * perPiece;
            return static_cast<std::size_t>(lines(room, k0, std::min(n, k0 + perPiece)) - room);
        });
        return;
    }
    for (std::size_t k = 0; k < n; k += style.perLine) {
        char* const start = out_.Reserve(lineMax);
        out_.Commit(static_cast<std::size_t>(lines(start, k, std::min(n, k + style.perLine)) - start));
    }
}

void TextWriter::PythonBytes(const std::uint8_t* data, std::size_t n, std::string_view indent) {
    constexpr std::size_t kPerLine = 16;
    if (sized_ != nullptr) {
        // indent b'\xhh...' a line; no bytes make one line of b''.
        const std::uint64_t lines = n == 0 ? 1 : (n + kPerLine - 1) / kPerLine;
        sized_->size += lines * (indent.size() + 3 + end_.size()) + 4 * std::uint64_t{n};
        return;
    }
    const std::size_t lineMax = indent.size() + 3 + 4 * kPerLine + end_.size();
    std::size_t k = 0;
    do {
        const std::size_t count = std::min(kPerLine, n - k);
        char* p = Copy(out_.Reserve(lineMax), indent);
        char* const start = p - indent.size();
        *p++ = 'b', *p++ = '\'';
        for (std::size_t j = 0; j < count; ++j, p += 4) {
            std::memcpy(p, kLower[data[k + j]].data(), 4);  // "0xhh", then "\xhh"
            *p = '\\';
        }
        *p++ = '\'';
        p = Copy(p, end_);
        out_.Commit(static_cast<std::size_t>(p - start));
        k += count;
    } while (k < n);
}

void TextWriter::HexWords(const std::uint8_t* data, std::size_t n, bool bigEndian, const HexStyle& style) {
    if (n == 0) {
        Line();
        return;
    }
    if (sized_ != nullptr) {
        // "0xHHLL, " a word; a line but the last keeps its comma.
        const std::uint64_t lines = (n + style.perLine - 1) / style.perLine, last = n - (lines - 1) * style.perLine;
        const bool closed = !style.openPartialLine || last == style.perLine;
        sized_->size += lines * (style.indent.size() + end_.size()) + 8 * std::uint64_t{n} - (lines - 1) -
                        (closed ? 2 : 0) + style.afterLast.size();
        return;
    }
    const Entries& entries = style.upperCase ? kUpper : kLower;
    const std::size_t lineMax = style.indent.size() + 8 * style.perLine + style.afterLast.size() + end_.size() + 8;
    const std::size_t high = bigEndian ? 0 : 1, low = 1 - high;
    for (std::size_t k = 0; k < n; k += style.perLine) {
        const std::size_t count = std::min(style.perLine, n - k);
        char* p = Copy(out_.Reserve(lineMax), style.indent);
        char* const start = p - style.indent.size();
        for (std::size_t j = 0; j < count; ++j, p += 8) {
            const std::uint8_t* word = data + 2 * (k + j);
            std::memcpy(p, entries[word[high]].data(), 4);      // "0xHH"
            std::memcpy(p + 4, entries[word[low]].data() + 2, 4);  // "LL, "
        }
        if (k + count < n) {
            p -= 1;
        } else {
            if (!style.openPartialLine || count == style.perLine) p -= 2;
            p = Copy(p, style.afterLast);
        }
        p = Copy(p, end_);
        out_.Commit(static_cast<std::size_t>(p - start));
    }
}

}  // namespace dotwright::output
