// Bitmap files built to hurt the reader: headers that claim more than the file holds,
// run-length data that leaves the picture or never ends, and pictures far larger than
// their files. The reader must refuse them with the exact messages, never read past
// the file, and need no memory or time the file does not justify.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "errors.hpp"
#include "ink/rules.hpp"
#include "picture/formats.hpp"
#include "platform/files.hpp"
#include "ink/ink.hpp"
#include "picture/bitmap.hpp"
#include "picture/picture.hpp"
#include "support/watched_file.hpp"
#include "support/allocation_watch.hpp"
#include "support/bmp_writer.hpp"
#include "support/gif_writer.hpp"
#include "support/jpeg_writer.hpp"
#include "support/png_writer.hpp"
#include "support/pnm_writer.hpp"
#include "support/program.hpp"
#include "support/sinks.hpp"
#include "working_memory.hpp"

namespace dotwright::platform {
namespace {

using dwtest::AllocationWatch;
using dwtest::WatchedFile;
using picture::LoadBitmap;

using Bytes = std::vector<std::uint8_t>;
using dwtest::RawBmp;

const std::string kNotValid = "Bitmap image is not valid";
const std::string kReadError = "Stream read error";
constexpr std::int32_t kWindow = 32768;  // pixels per segment at most, as the reader hands them over

// Checks the segment contract and counts; keeps the pixels when the picture is small.
class RecordingSink : public ink::InkSink {
public:
    RecordingSink(std::int32_t w, std::int32_t h, bool keep) : w_(w), h_(h) {
        if (keep) pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), '.');
    }
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        ++segments;
        ASSERT_TRUE(y >= 0 && y < h_ && x0 >= 0 && x0 % 8 == 0 && count > 0 && count <= kWindow && x0 + count <= w_)
            << "segment y " << y << " x0 " << x0 << " count " << count;
        if (count % 8 != 0) {
            ASSERT_EQ(bits[count / 8] & (0xFF >> (count % 8)), 0) << "bits after the last pixel";
        }
        for (std::int32_t i = 0; i < count; i += 8) black += static_cast<std::uint64_t>(std::popcount(bits[i / 8]));
        if (pixels.empty()) return;
        for (std::int32_t i = 0; i < count; ++i) {
            char& cell = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x0 + i)];
            ASSERT_NE(cell, 'd') << "pixel " << x0 + i << "," << y << " delivered twice";
            cell = (bits[i / 8] >> (7 - i % 8)) & 1 ? '#' : 'd';
        }
    }
    // Rows from the top, "/" after each; "." for pixels that are not black.
    std::string Rows() const {
        std::string s;
        for (std::int32_t y = 0; y < h_; ++y) {
            for (std::int32_t x = 0; x < w_; ++x)
                s += pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)] == '#' ? '#' : '.';
            s += '/';
        }
        return s;
    }
    std::uint64_t segments = 0;
    std::uint64_t black = 0;
    std::string pixels;

private:
    std::int32_t w_, h_;
};

// Counts segments and looks at nothing else, for timing.
class CountingSink : public ink::InkSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t) override { ++segments; }
    std::uint64_t segments = 0;
};

// A run-length file with palette entry 0 white (or black) and entry 1 the other.
Bytes Rle(int bpp, std::int32_t w, std::int32_t h, const Bytes& codes, bool zeroBlack = false) {
    RawBmp r;
    r.width = w, r.height = h, r.bpp = static_cast<std::uint16_t>(bpp), r.compression = bpp == 8 ? 1 : 2;
    r.clrUsed = 2;
    r.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    if (zeroBlack) std::swap(r.palette[0], r.palette[1]);
    r.pixels = codes;
    return r.Bytes();
}

// Every pixel of the picture as black flags, as the classic conversion sees them.
void ReadInk(picture::Picture& picture, ink::InkSink& sink) {
    ink::InkOptions exactBlack;
    exactBlack.rule = ink::Rule::ExactBlack;
    ink::ConvertFrame(picture, 0, exactBlack, sink);
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

template <class E>
void ExpectLoadFails(const Bytes& file, const std::string& message) {
    WatchedFile::Log log;
    try {
        LoadBitmap(std::make_unique<WatchedFile>(file, log));
        ADD_FAILURE() << "loaded";
    } catch (const E& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_FALSE(log.pastEnd);
}

TEST(HostileInput, HeadersClaimingMoreThanTheFileAreRefusedBeforeAnyLargeAllocation) {
    auto raw = [](std::int32_t w, std::int32_t h, std::uint16_t bpp) {
        RawBmp r;
        r.width = w, r.height = h, r.bpp = bpp;
        if (bpp <= 8) r.palette.assign(std::size_t{1} << bpp, {255, 255, 255, 0});
        r.pixels.assign(16, 0);
        return r;
    };
    auto with = [](RawBmp r, auto change) {
        change(r);
        return r.Bytes();
    };
    Bytes noOffset = with(raw(1, 1, 24), [](RawBmp& r) { r.clrUsed = 0xFFFFFFFFu; });
    dwtest::PutLE32(noOffset, 10, 0);  // the pixels follow the colour table
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"46000 x 46000 at 24 bits", raw(46000, 46000, 24).Bytes()},
        {"46000 x 46000 at 1 bit", raw(46000, 46000, 1).Bytes()},
        {"46000 x 46000 at 8 bits", raw(46000, 46000, 8).Bytes()},
        {"46000 x 46000 at 32 bits, top-down", raw(46000, -46000, 32).Bytes()},
        {"40000 x 40000 bit fields", with(raw(40000, 40000, 16),
                                          [](RawBmp& r) {
                                              r.compression = 3;
                                              r.masks[0] = 0xF800, r.masks[1] = 0x07E0, r.masks[2] = 0x001F;
                                          })},
        {"core header 46000 x 46000", with(raw(46000, 46000, 24), [](RawBmp& r) { r.headerSize = 12; })},
        {"colour table of 2^32 - 1 entries", with(raw(1, 1, 8),
                                                  [](RawBmp& r) {
                                                      r.clrUsed = 0xFFFFFFFFu;
                                                      r.palette.clear();
                                                  })},
        {"24 bits after a colour table of 2^32 - 1 entries", noOffset},
        {"pixels past the end", with(raw(1, 1, 1), [](RawBmp& r) { r.dataOffset = 0xFFFFFFF0u; })},
    };

    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        ASSERT_LE(file.size(), 1200u);
        WatchedFile::Log log;
        auto input = std::make_unique<WatchedFile>(file, log);
        std::string message;
        std::size_t largest = 0;
        {
            AllocationWatch watch;
            try {
                LoadBitmap(std::move(input));
            } catch (const TruncatedFile& e) {
                message = e.what();
            }
            largest = watch.Largest();
        }
        EXPECT_EQ(message, kReadError);
        EXPECT_LE(largest, 4096u);
        EXPECT_FALSE(log.pastEnd);
        EXPECT_LE(log.bytes, file.size() + 18);  // the start of the header is read twice
    }
}

TEST(HostileInput, PicturesBeyondTheSignedRangeAreTooLarge) {
    RawBmp r;
    r.width = 65536, r.height = 32768, r.bpp = 24;
    AllocationWatch watch;
    ExpectLoadFails<UnsupportedPicture>(r.Bytes(), "Picture is too large: 65536 x 32768 pixels");
    EXPECT_LE(watch.Largest(), 4096u);
}

// Huge run-length pictures in files of a few bytes: loading and reading every pixel
// needs one fixed read buffer and one window of bits, nothing that grows with W x H.
TEST(HostileInput, LargeRunLengthPicturesNeedNoPictureSizedMemory) {
    const struct {
        const char* name;
        int bpp;
        std::int32_t w, h;
        Bytes codes;
        bool zeroBlack;
        std::uint64_t segments, black;
    } cases[] = {
        {"20000 x 20000, two runs", 8, 20000, 20000, {255, 1, 0, 0, 100, 1, 0, 1}, false, 2, 355},
        {"46000 x 46000 with deltas", 4, 46000, 46000, {0, 2, 255, 255, 10, 0x11, 0, 2, 255, 255, 10, 0x11, 0, 1}, false,
         2, 20},
        // Every row of a black background is delivered, window by window.
        {"70000 x 3000 on black", 8, 70000, 3000, {0, 1}, true, 3000 * 3, std::uint64_t{70000} * 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Rle(c.bpp, c.w, c.h, c.codes, c.zeroBlack);
        WatchedFile::Log log;
        auto input = std::make_unique<WatchedFile>(file, log);
        RecordingSink sink(c.w, c.h, false);
        std::size_t largest = 0;
        {
            AllocationWatch watch;
            auto picture = LoadBitmap(std::move(input));
            ReadInk(*picture, sink);
            largest = watch.Largest();
        }
        EXPECT_LE(largest, std::size_t{512} * 1024);
        EXPECT_EQ(sink.segments, c.segments);
        EXPECT_EQ(sink.black, c.black);
        EXPECT_FALSE(log.pastEnd);
    }
}

// A small picture costs a small read buffer: the buffer is no larger than the pixel data.
TEST(HostileInput, SmallPicturesNeedSmallBuffers) {
    RawBmp r;
    r.width = 32, r.height = 16, r.bpp = 1;
    r.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    r.pixels.assign(4 * 16, 0x5A);
    WatchedFile::Log log;
    RecordingSink sink(32, 16, false);
    std::size_t largest = 0;
    {
        AllocationWatch watch;
        auto picture = LoadBitmap(std::make_unique<WatchedFile>(r.Bytes(), log));
        ReadInk(*picture, sink);
        largest = watch.Largest();
    }
    EXPECT_EQ(sink.black, 32u * 16u / 2u);
    EXPECT_LT(largest, 8192u);  // the window of 32768 pixels' bits; the read buffer holds 64 bytes
    EXPECT_FALSE(log.pastEnd);
}

// Many end-of-line and delta codes: each code costs a constant, each row its windows.
TEST(HostileInput, RunLengthWorkIsLinearInFileAndPicture) {
    constexpr std::int32_t w = 100000, h = 3000;  // four windows per row
    Bytes codes;
    for (std::int32_t row = 0; row < h; ++row) {
        Append(codes, {1, 1});
        for (int i = 0; i < 392; ++i) Append(codes, {0, 2, 255, 0});  // to x = 99961
        Append(codes, {1, 1, 0, 0});
    }
    Append(codes, {0, 1});
    for (bool zeroBlack : {false, true}) {
        SCOPED_TRACE(zeroBlack ? "black background" : "white background");
        const Bytes file = Rle(8, w, h, codes, zeroBlack);
        WatchedFile::Log log;
        auto input = std::make_unique<WatchedFile>(file, log);
        auto picture = LoadBitmap(std::move(input));
        const WatchedFile::Log loaded = log;
        RecordingSink sink(w, h, false);
        ReadInk(*picture, sink);
        // White: only the first and the last window of each row hold black pixels.
        // Black: every window of every row, once.
        EXPECT_EQ(sink.segments, std::uint64_t{h} * (zeroBlack ? 4 : 2));
        EXPECT_EQ(sink.black, zeroBlack ? std::uint64_t{w - 2} * h : std::uint64_t{2} * h);
        EXPECT_LE(loaded.bytes, file.size() + 18);
        EXPECT_LE(log.bytes - loaded.bytes, file.size());  // each data byte read once
        EXPECT_LE(log.reads - loaded.reads, file.size() / (256 * 1024) + 2);
        EXPECT_FALSE(log.pastEnd);
    }
}

TEST(HostileInput, TallRunLengthPictureIsCheckedWithoutVisitingEveryRow) {
    // 1 x 2147483647 pixels in 64 bytes: loading used to step through every row.
    const Bytes file = Rle(8, 1, std::numeric_limits<std::int32_t>::max(), {0, 1});
    const auto start = std::chrono::steady_clock::now();
    auto picture = LoadBitmap(MemoryInputFile(file));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(picture->Height(), std::numeric_limits<std::int32_t>::max());
    EXPECT_LT(seconds, 0.5);
}

TEST(HostileInput, RunPastTheRowEndIsCutThereAndLeavesTheNextRowAlone) {
    const struct {
        const char* name;
        int bpp;
        std::int32_t w, h;
        Bytes codes;
        const char* rows;  // top row first
    } cases[] = {
        {"run of 200", 8, 5, 2, {200, 1, 0, 0, 2, 1, 0, 1}, "##.../#####/"},
        {"run of 255 without end of line", 8, 5, 2, {255, 1, 255, 1, 0, 1}, "...../#####/"},
        {"run after a delta", 8, 5, 2, {0, 2, 3, 0, 255, 1, 0, 0, 0, 1}, "...../...##/"},
        {"literal of 6", 8, 4, 2, {0, 6, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1}, "#.../#.##/"},
        {"rle4 run of alternating nibbles", 4, 5, 2, {9, 0x10, 0, 0, 1, 0x11, 0, 1}, "#..../#.#.#/"},
        {"rle4 literal of 7", 4, 3, 2, {0, 7, 0x11, 0x11, 0x11, 0x10, 0, 1}, ".../###/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = LoadBitmap(MemoryInputFile(Rle(c.bpp, c.w, c.h, c.codes)));
        RecordingSink sink(c.w, c.h, true);
        ReadInk(*picture, sink);
        EXPECT_EQ(sink.Rows(), c.rows);
    }
}

TEST(HostileInput, RunPastTheRowEndInTheLastWindowIsCutThere) {
    // A row of two windows; the run starts ten pixels before its end.
    constexpr std::int32_t w = kWindow + 2;
    Bytes all;
    for (int i = 0; i < 128; ++i) Append(all, {0, 2, 255, 0});  // x = 32640
    Append(all, {0, 2, 120, 0, 255, 1, 255, 1, 0, 0, 0, 1});    // x = 32760, run of 255 twice
    auto picture = LoadBitmap(MemoryInputFile(Rle(8, w, 2, all)));
    RecordingSink sink(w, 2, true);
    ReadInk(*picture, sink);
    EXPECT_EQ(sink.black, 10u);
    EXPECT_EQ(sink.segments, 2u);  // the bottom row's two windows, nothing of the top row
    const std::string rows = sink.Rows();
    EXPECT_EQ(rows.substr(0, w + 1), std::string(w, '.') + "/");
    EXPECT_EQ(rows.substr(w + 1 + kWindow - 16), "........##########/");
}

// Every way run-length data can leave the picture or stop short, found while loading.
TEST(HostileInput, RunLengthErrors) {
    const struct {
        const char* name;
        int bpp;
        std::int32_t w, h;
        Bytes codes;
        bool readError;  // data that ends early, rather than codes that leave the picture
    } cases[] = {
        {"run after the last row", 8, 4, 1, {4, 1, 0, 0, 1, 1, 0, 1}, false},
        {"literal after the last row", 8, 4, 1, {0, 0, 0, 3, 1, 1, 1, 0, 0, 1}, false},
        {"run after a delta onto the row past the last", 8, 4, 2, {0, 2, 0, 2, 1, 1, 0, 1}, false},
        {"delta below the last row", 8, 4, 2, {0, 2, 0, 3, 0, 1}, false},
        {"delta below the last row from the last row", 8, 4, 2, {0, 0, 0, 2, 0, 2, 0, 1}, false},
        {"delta past the row's end", 8, 4, 2, {0, 2, 5, 0, 0, 1}, false},
        {"delta past the row's end after a run", 8, 4, 2, {3, 1, 0, 2, 2, 0, 0, 1}, false},
        {"delta far past a tall picture", 8, 1, 1000000, {0, 2, 255, 255}, false},
        {"rle4 run after the last row", 4, 4, 1, {0, 0, 2, 0x11, 0, 1}, false},
        {"rle4 delta past the row's end", 4, 4, 2, {0, 2, 1, 0, 0, 2, 4, 0, 0, 1}, false},
        {"no data at all", 8, 4, 3, {}, true},
        {"one row and its end of line", 8, 4, 3, {4, 1, 0, 0}, true},
        {"two of three rows", 8, 4, 3, {4, 1, 0, 0, 4, 1, 0, 0}, true},
        {"the last row unfinished", 8, 4, 3, {0, 0, 0, 0, 3, 1}, true},
        {"inside a delta", 8, 4, 3, {0, 2, 1}, true},
        {"inside a literal", 8, 8, 3, {0, 6, 1, 1}, true},
        {"half a code", 8, 4, 3, {4, 1, 0}, true},
        {"a delta to the last row, then nothing", 8, 4, 3, {0, 2, 0, 2}, true},
        {"rle4 one row", 4, 4, 2, {4, 0x11, 0, 0}, true},
        {"rle4 inside a literal", 4, 8, 1, {0, 8, 0x11}, true},
        {"a tall picture", 8, 1, 1000000, {1, 1, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readError) ExpectLoadFails<TruncatedFile>(Rle(c.bpp, c.w, c.h, c.codes), kReadError);
        else ExpectLoadFails<InvalidPicture>(Rle(c.bpp, c.w, c.h, c.codes), kNotValid);
    }
    // The data may end without end of bitmap once the last row is complete.
    for (const Bytes& codes : {Bytes{4, 1, 0, 0, 4, 1}, Bytes{4, 1, 0, 0, 4, 1, 0, 0}}) {
        auto picture = LoadBitmap(MemoryInputFile(Rle(8, 4, 2, codes)));
        RecordingSink sink(4, 2, true);
        ReadInk(*picture, sink);
        EXPECT_EQ(sink.Rows(), "####/####/");
    }
}

TEST(HostileInput, AFileCutShortAfterLoadingFailsToReadItsPixels) {
    RawBmp u;
    u.width = 40, u.height = 30, u.bpp = 24;
    u.pixels.assign(120 * 30, 0);
    Bytes rle;
    for (int row = 0; row < 30; ++row) Append(rle, {40, 1, 0, 0});
    for (const Bytes& file : {u.Bytes(), Rle(8, 40, 30, rle)}) {
        WatchedFile::Log log;
        auto input = std::make_unique<WatchedFile>(file, log);
        WatchedFile* cut = input.get();
        auto picture = LoadBitmap(std::move(input));
        cut->Truncate(file.size() / 2);
        RecordingSink sink(40, 30, true);
        try {
            ReadInk(*picture, sink);
            ADD_FAILURE() << "read all pixels of a file cut in half";
        } catch (const TruncatedFile& e) {
            EXPECT_EQ(e.what(), kReadError);
        }
        EXPECT_FALSE(log.pastEnd);
    }
}

// --- Streams: what a pipe gives is held only while the reader may come back for it,
// and what is held is counted.

// The run's working-memory limit while it lives.
class MemoryLimit {
public:
    explicit MemoryLimit(std::uint64_t bytes) { SetWorkingMemoryLimit(bytes, "--max-memory"); }
    ~MemoryLimit() { SetWorkingMemoryLimit(0, "--max-memory"); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

// A stream of `head`, then `unit` again and again up to `most` bytes in all; `given`
// counts what it gave.
std::unique_ptr<InputFile> Endless(Bytes head, Bytes unit, std::uint64_t most, std::shared_ptr<std::uint64_t> given) {
    return StreamInputFile([head = std::move(head), unit = std::move(unit), most, given](void* dst, std::size_t n) {
        auto* out = static_cast<std::uint8_t*>(dst);
        std::size_t done = 0;
        for (; done < n && *given < most; ++done, ++*given) {
            const std::uint64_t at = *given;
            out[done] = at < head.size() ? head[static_cast<std::size_t>(at)] : unit[static_cast<std::size_t>((at - head.size()) % unit.size())];
        }
        return done;
    });
}

// The bytes of `bytes` as a stream, read from where they lie.
std::unique_ptr<InputFile> StreamOf(const Bytes& bytes) {
    auto at = std::make_shared<std::size_t>(0);
    return StreamInputFile([&bytes, at](void* dst, std::size_t n) {
        const std::size_t count = std::min(n, bytes.size() - *at);
        std::memcpy(dst, bytes.data() + *at, count);
        *at += count;
        return count;
    });
}

// The bytes of `bytes` as a file, read from where they lie (no copy to count).
class FileOf final : public InputFile {
public:
    explicit FileOf(const Bytes& bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(dst, bytes_.data() + offset, count);
        return count;
    }

private:
    const Bytes& bytes_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(HostileStream, DataThatNeverEndsIsRefusedAtTheMemoryLimit) {
    // Chunks, segments and blocks that readers pass over, one after another for ever.
    const Bytes pngHead = dwtest::PngFile({{"IHDR", dwtest::PngHeaderData(1, 1, 8, 0), std::nullopt, false}});
    Bytes text = dwtest::PngFile({{"tEXt", Bytes(65536, 'a'), std::nullopt, false}});
    text.erase(text.begin(), text.begin() + 8);  // the chunk without the signature
    Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(2 + 65535, 'c');
    Bytes gifComment = {0xFF};
    gifComment.resize(256, 'g');
    const struct {
        const char* what;
        Bytes head, unit;
    } cases[] = {
        {"PNG text chunks", pngHead, text},
        {"JPEG comments", {0xFF, 0xD8}, comment},
        {"JPEG zeros after its start", {0xFF, 0xD8, 0xFF}, {0}},
        {"GIF comment blocks", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x21, 0xFE}, gifComment},
    };
    const MemoryLimit limit(std::uint64_t{1} << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto given = std::make_shared<std::uint64_t>(0);
        try {
            picture::LoadPicture(Endless(c.head, c.unit, std::uint64_t{64} << 20, given));
            ADD_FAILURE() << "loaded";
        } catch (const MemoryLimitExceeded& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Keeping the bytes read from a stream needs 2 MiB of working memory, more than --max-memory 1 MiB: "
                      "give --max-memory 1G if the machine has that much, or a smaller picture");
        } catch (const Failure& e) {
            ADD_FAILURE() << e.what();
        }
        // Refused once the limit is reached, not at the end of what the stream could give.
        EXPECT_LE(*given, std::uint64_t{5} << 18);
    }
}

TEST(HostileStream, APictureThroughAPipeHoldsNoMoreThanFromAFile) {
    // Pictures of several MiB in the readers that move forward through their file: a
    // pipe must not hold what has been read past. Bitmaps stored from the bottom are read
    // so from a stream, rather than from the top, which would hold the whole file.
    std::vector<std::uint8_t> grey(2048 * 2048), colour(1024 * 1024 * 3);
    std::uint32_t seed = 5;
    for (auto* samples : {&grey, &colour})
        for (std::uint8_t& v : *samples) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    dwtest::JpegImage jpeg;
    jpeg.width = jpeg.height = 1024;
    jpeg.samples = colour;
    jpeg.quality = 100;
    jpeg.fullChroma = true;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"PGM", Concat({Bytes{'P', '5', '\n', '2', '0', '4', '8', ' ', '2', '0', '4', '8', '\n', '2', '5', '5', '\n'}, grey})},
        {"bitmap from the bottom", dwtest::WriteBmp(dwtest::RandomGrid(2048, 2048, 3), dwtest::BmpOptions{.bpp = 24})},
        {"bitmap from the top", dwtest::WriteBmp(dwtest::RandomGrid(2048, 2048, 3), dwtest::BmpOptions{.bpp = 24, .topDown = true})},
        {"JPEG", dwtest::WriteJpeg(jpeg)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.bytes.size(), std::size_t{3} << 20);
        std::string texts[2];
        std::size_t peaks[2] = {};
        for (const bool stream : {false, true}) {
            dwtest::StringSink out, err;
            const cli::Console console{[&]() -> std::unique_ptr<InputFile> {
                                           if (stream) return StreamOf(c.bytes);
                                           return std::make_unique<FileOf>(c.bytes);
                                       },
                                       out, err, false, 0, false, nullptr, nullptr};
            {
                const AllocationWatch watch;
                EXPECT_EQ(cli::Run({"--fit", "64x32", "-"}, console), 0) << err.text;
                peaks[stream] = watch.Peak();
            }
            SetWorkingMemoryLimit(0, "--max-memory");
            texts[stream] = out.text;
        }
        EXPECT_EQ(texts[1], texts[0]);
        EXPECT_LE(peaks[1], peaks[0] + (std::size_t{1} << 20)) << "from a file " << peaks[0];
    }
}

// --- Output: a text past --max-output is refused before anything is written.

TEST(HostileOutput, TheTextsLengthIsKnownToTheByteBeforeItIsWritten) {
    // Every format and the options that change its lines, at sizes past the least limit
    // (1 MiB): each is refused under a limit one byte short of the text it writes, with
    // nothing written, and the refusal names the text's length to the byte.
    const std::filesystem::path dir = dwtest::TestFolder("dotwright-output");
    std::vector<dwtest::Rgba8> pixels;
    std::uint32_t seed = 9;
    for (int i = 0; i < 400 * 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        pixels.push_back({static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                          static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
    }
    dwtest::WriteFile(dir / "photo.png", dwtest::WritePng(dwtest::ImageFromColours(400, 400, pixels, 6, 8)));
    dwtest::WriteFile(dir / "ink.bmp", dwtest::PlainBmp(dwtest::RandomGrid(1600, 1500, 4)));
    dwtest::WriteFile(dir / "large.bmp", dwtest::PlainBmp(dwtest::RandomGrid(3000, 3000, 5)));
    dwtest::GifFile gif;
    gif.width = 800, gif.height = 800;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        dwtest::GifFrame f;
        f.width = 800, f.height = 800;
        for (int i = 0; i < 800 * 800; ++i) f.indexes.push_back(static_cast<std::uint8_t>((i * 7 + k) % 5 < 2));
        gif.frames.push_back(f);
    }
    dwtest::WriteFile(dir / "spin.gif", dwtest::WriteGif(gif));
    const std::string photo = (dir / "photo.png").string(), ink = (dir / "ink.bmp").string(),
                      large = (dir / "large.bmp").string(), spin = (dir / "spin.gif").string();
    using Args = std::vector<std::string>;
    const struct {
        Args args;
    } cases[] = {
        {{"-f", "c", ink}},
        {{"-f", "c", "--crlf", "--vertical", "-p", "6", ink}},
        {{"-f", "c", "--grey", "4", "--mask", "--scale", "2", photo}},
        {{"-f", "c", "--colour", "rgb565", photo}},
        {{"-f", "c", "--colour", "rgb888", "--byte-order", "le", photo}},
        {{"-f", "c", "--palette", "white,black,red", "--planes", "--fit", "1600x1200", photo}},
        {{"-f", "c", "--frames", spin, photo}},
        {{"-f", "c", "--table", "all", ink, photo}},
        {{"-f", "arduino", "--colour", "rgb565", "--mask", photo}},
        {{"-f", "u8g2", "--frames", spin}},
        {{"-f", "u8x8", ink}},
        {{"-f", "lvgl", "--grey", "2", "--scale", "3", photo}},
        {{"-f", "lvgl8", "--colour", "rgb565", photo}},
        {{"-f", "lvgl8", "--colour", "rgb565", "--key", "#FF00FF", photo}},
        {{"-f", "lvgl", "--colour", "rgb565a8", photo}},
        // Compressed: frames packed already are measured as their bytes compress.
        {{"-f", "lvgl", "--colour", "rgb565", "--compress", "auto", photo}},
        {{"-f", "lvgl", "--grey", "4", "--compress", "rle", "--scale", "3", photo}},
        {{"-f", "lvgl", "--colour", "rgb565a8", "--compress", "lz4", photo}},
        {{"-f", "c", "--colour", "rgb444", "--key", "#FF00FF", photo}},
        {{"-f", "micropython", "--colour", "rgb565-swapped", "--key", "blue", photo}},
        {{"-f", "micropython", "--frames", "--scale", "2", spin}},
        {{"-f", "micropython", "--colour", "rgb565", photo}},
        {{"-f", "rust", "--grey", "8", "--scale", "2", photo}},
        {{"-f", "xbm", ink}},
        {{"-f", "raw", large}},
        {{"-f", "classic", "--size-prefix", "both", ink}},
    };
    const auto run = [](const Args& args, std::string& out, std::string& err) {
        dwtest::StringSink o, e;
        const cli::Console console{nullptr, o, e, false, 0, false, nullptr, nullptr};
        const int status = cli::Run(args, console);
        out = o.text, err = e.text;
        return status;
    };
    const auto mib = [](std::uint64_t n) { return std::to_string((n + (1u << 20) - 1) >> 20); };
    for (const auto& c : cases) {
        const Args& args = c.args;
        SCOPED_TRACE(dwtest::CommandLine("", "dotwright", args));
        std::string text, err;
        Args unbounded = args;
        unbounded.insert(unbounded.begin(), {"--max-output", "1T"});
        ASSERT_EQ(run(unbounded, text, err), 0) << err;
        const std::uint64_t length = text.size();
        ASSERT_GT(length, std::uint64_t{1} << 20);
        // Refused one byte short, naming the length to the byte: a limit of the text's
        // own length takes it.
        Args short_ = args;
        short_.insert(short_.begin(), {"--max-output", std::to_string(length - 1)});
        std::string out, said;
        EXPECT_EQ(run(short_, out, said), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(said, "dotwright: standard output: The text would take " + std::to_string(length) +
                            " bytes, more than --max-output " + std::to_string(length - 1) + " bytes: give --max-output " +
                            mib(length) + "M to write it, or shape the picture smaller\n");
    }
    // Frames packed on demand are measured before they are packed: what their bytes would
    // compress to is taken at its most, so the text written is never longer than measured,
    // even where the stand-in frames would compress to nothing.
    dwtest::GifFile noisy = gif;
    for (auto& f : noisy.frames)
        for (auto& index : f.indexes) seed = seed * 1103515245u + 12345u, index = static_cast<std::uint8_t>(seed >> 31);
    dwtest::WriteFile(dir / "noise.gif", dwtest::WriteGif(noisy));
    for (const char* method : {"rle", "lz4", "auto"}) {
        SCOPED_TRACE(method);
        const Args args = {"-f", "lvgl", "--frames", "--compress", method, (dir / "noise.gif").string()};
        std::string text, err;
        ASSERT_EQ(run(args, text, err), 0) << err;
        Args short_ = args;
        short_.insert(short_.begin(), {"--max-output", std::to_string(text.size() - 1)});
        std::string out, said;
        EXPECT_EQ(run(short_, out, said), 1);
        EXPECT_EQ(out, "");
        const std::string figure = said.substr(said.find("would take ") + 11);
        EXPECT_GE(std::stoull(figure), text.size()) << said;
    }
    SetWorkingMemoryLimit(0, "--max-memory");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::platform
