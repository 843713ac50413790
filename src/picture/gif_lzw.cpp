// GIF's LZW: codes packed from the least significant bit, growing from
// minCodeSize + 1 bits to 12 as the table fills. A full table stays as it is until
// the next clear code (a deferred clear).
#include <algorithm>
#include <cstring>

#include "picture/gif.hpp"

namespace dotwright::picture {

void LzwDecoder::Start(int minCodeSize, int pastTable) {
    pastTable_ = pastTable;
    clear_ = 1 << minCodeSize;
    minWidth_ = minCodeSize + 1;
    width_ = minWidth_;
    next_ = clear_ + 2;
    prev_ = -1;
    status_ = Status::Reading;
    bits_ = 0;
    bitCount_ = 0;
    data_ = nullptr;
    size_ = 0;
    pending_ = kMaxCodes;
}

int LzwDecoder::NextCode(GifCodeBytes& bytes) {
    while (bitCount_ < width_) {
        if (size_ == 0) {
            if (!bytes.Next(data_, size_)) return -1;
            continue;
        }
        bits_ |= static_cast<std::uint32_t>(*data_++) << bitCount_;
        --size_;
        bitCount_ += 8;
    }
    const int code = static_cast<int>(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    bitCount_ -= width_;
    return code;
}

std::size_t LzwDecoder::Read(GifCodeBytes& bytes, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pending_ < kMaxCodes) {
            const std::size_t count = std::min(n - done, kMaxCodes - pending_);
            std::memcpy(out + done, stack_.data() + pending_, count);
            pending_ += count;
            done += count;
            continue;
        }
        if (status_ != Status::Reading) break;
        const int code = NextCode(bytes);
        if (code < 0 || code == clear_ + 1) {
            status_ = Status::Ended;
            break;
        }
        if (code == clear_) {
            width_ = minWidth_;
            next_ = clear_ + 2;
            prev_ = -1;
            continue;
        }
        if (prev_ < 0) {
            // Right after a clear only literals have strings.
            if (code >= clear_ || (code > 255 && pastTable_ < 0)) {
                status_ = Status::BadCode;
                break;
            }
            first_ = Literal(code);
            out[done++] = first_;
            prev_ = code;
            continue;
        }
        if (code > next_) {
            status_ = Status::BadCode;
            break;
        }
        // The string of `code`, or for the code about to be made, prev_'s string and
        // its own first pixel. The table only points to smaller codes, so the walk ends.
        std::size_t top = kMaxCodes;
        int c = code;
        if (code == next_) {
            stack_[--top] = first_;
            c = prev_;
        }
        while (c >= clear_) {
            stack_[--top] = suffix_[static_cast<std::size_t>(c)];
            c = prefix_[static_cast<std::size_t>(c)];
        }
        if (c > 255 && pastTable_ < 0) {
            status_ = Status::BadCode;
            break;
        }
        first_ = Literal(c);
        stack_[--top] = first_;
        if (next_ < kMaxCodes) {
            prefix_[static_cast<std::size_t>(next_)] = static_cast<std::uint16_t>(prev_);
            suffix_[static_cast<std::size_t>(next_)] = first_;
            // The encoder, one entry ahead, widened its codes on making the entry 2^width.
            if (++next_ == 1 << width_ && width_ < 12) ++width_;
        }
        prev_ = code;
        pending_ = top;
    }
    return done;
}

}  // namespace dotwright::picture
