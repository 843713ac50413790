// Error diffusion: Floyd-Steinberg and Atkinson over a plane of lumas.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "ink/diffusion.hpp"
#include "ink/kernels.hpp"
#include "platform/cores.hpp"

namespace dotwright::ink {
namespace {

using picture::kPiecePixels;

// Packs `n` flags of one byte each (0 or 1) into bits, first pixel in the top bit,
// flipped where `flip` is 0xFF; the bits after the last pixel are 0. True when any
// bit is set.
bool PackFlagBytes(const std::uint8_t* flags, std::int32_t n, unsigned flip, std::uint8_t* bits) {
    unsigned any = 0;
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, flags + i, 8);
        // Byte k of v (0 or 1) lands in bit 7 - k of the top byte, with no carries.
        const unsigned b = static_cast<unsigned>((v * 0x8040201008040201ull) >> 56) ^ flip;
        bits[i / 8] = static_cast<std::uint8_t>(b);
        any |= b;
    }
    if (i < n) {
        // The last flags one by one: the bytes after them are not flags.
        unsigned b = 0;
        for (std::int32_t k = i; k < n; ++k) b |= static_cast<unsigned>(flags[k]) << (7 - (k - i));
        b = (b ^ flip) & (0xFF00u >> (n - i));
        bits[i / 8] = static_cast<std::uint8_t>(b);
        any |= b;
    }
    return any != 0;
}

// One pixel of error diffusion. Errors are kept in sixteenths (Floyd-Steinberg) or
// eighths (Atkinson), so a pixel's error splits without rounding and costs one shift.
// What a row carries along in registers: the errors for the pixels to the right, and
// the shares of next-row entries that are not complete yet; an entry of the next row
// is complete once the pixel down and to its right has added its share.
// One bit of ink: what a pixel becomes and the luma that shows for it.
struct OneBit {
    // White where v >= 128, chosen by a select (a conditional move) rather than a
    // branch, as dithered pixels are as good as random, and one that is the whole
    // step from the luma to its error, which the next pixel waits for. The ink flag
    // (0 or 1) is left in `out`; returns the pixel's error.
    std::int32_t Error(std::int32_t v, std::uint8_t& out) const {
        out = static_cast<std::uint8_t>(v < 128);
        return v >= 128 ? v - 255 : v;
    }
};

// Levels of grey: the nearest level of a luma and the luma that level shows, in two
// tables of 1024 entries indexed by the luma's low ten bits, entry i standing for i
// below 512 and for i - 1024 above. A luma with its error stays within -128 to 383
// (no error exceeds half the distance between black and white), so every value has
// its own entry; the mask only keeps the index inside the tables. The error's chain
// from pixel to pixel then costs one load.
struct NearestLevel {
    const std::uint8_t* level;
    const std::int32_t* shown;
    std::int32_t Error(std::int32_t v, std::uint8_t& out) const {
        const std::uint32_t i = static_cast<std::uint32_t>(v) & 1023u;
        out = level[i];
        return v - shown[i];
    }
};

template <bool Atkinson, class Quantize>
struct Diffuser {
    Quantize quantize;
    std::int32_t right = 0, right2 = 0, c1 = 0, c2 = 0;

    // Diffuses pixel x of a row whose lumas are in `row`, leaving its result there in
    // place of the luma, which is no longer needed.
    void Step(std::uint8_t* row, const std::int32_t* here, std::int32_t* next, std::int32_t* after, std::int32_t x) {
        constexpr int kShift = Atkinson ? 3 : 4;
        const std::int32_t v = row[x] + ((here[x] + right) >> kShift);
        const std::int32_t e = quantize.Error(v, row[x]);
        if constexpr (Atkinson) {
            right = right2 + e;
            right2 = e;
            next[x - 1] += c2 + c1 + e;
            c2 = c1, c1 = e;
            after[x] = e;
        } else {
            right = 7 * e;
            next[x - 1] = c1 + 3 * e;
            c1 = c2 + 5 * e;
            c2 = e;
        }
    }
    // The last pixel's shares for the next row; those past its end are lost.
    void End(std::int32_t* next, std::int32_t width) const {
        if constexpr (Atkinson) next[width - 1] += c2 + c1;
        else next[width - 1] = c1;
    }
};

// Diffuses row A and, when given, row B below it in one pass: B's pixel x - 1 goes
// right after A's pixel x, whose step completes the error B needs there, so the two
// rows' chains of errors run side by side. Floyd-Steinberg's rows each write the next
// row's entries once (`a` of A is `here` of B); Atkinson's also add to `afterA` (two
// rows below A, which is B's next) and set `afterB`.
template <bool Atkinson, class Quantize>
[[gnu::noinline]] void DiffuseRows(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t width, const std::int32_t* hereA,
                                   std::int32_t* nextA, std::int32_t* afterA, std::int32_t* afterB, Quantize q) {
    Diffuser<Atkinson, Quantize> a{q}, b{q};
    if (rowB == nullptr) {
        for (std::int32_t x = 0; x < width; ++x) a.Step(rowA, hereA, nextA, afterA, x);
        a.End(nextA, width);
        return;
    }
    a.Step(rowA, hereA, nextA, afterA, 0);
    for (std::int32_t x = 1; x < width; ++x) {
        a.Step(rowA, hereA, nextA, afterA, x);
        b.Step(rowB, nextA, afterA, afterB, x - 1);
    }
    a.End(nextA, width);
    b.Step(rowB, nextA, afterA, afterB, width - 1);
    b.End(afterA, width);
}

// A row's progress as the row below sees it: the pixels of the row done, then kDone
// once the shares past its last pixel are in too.
constexpr std::int32_t kDone = INT32_MAX;
// The pixels diffused between two looks at the row above.
constexpr std::int32_t kStretch = 256;

// Where threads that wait long for a pair sleep: one place for all, as sleeping is
// rare. Not std::atomic's wait, which can miss a wake-up where it has no futex.
std::mutex& BedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& Bed() {
    static std::condition_variable bed;
    return bed;
}

// Waits until `at` reaches `need`: spinning for a while, as the pair awaited is
// usually a stretch or a pair away (some microseconds), then asleep until told, for a
// thread that is not running (on a busy machine) or a long wait.
std::int32_t Await(PairProgress& at, std::int32_t need) {
    std::int32_t seen = at.pixels.load(std::memory_order_acquire);
    for (int spins = 0; seen < need && spins < 4096; ++spins) {
        SpinPause();
        seen = at.pixels.load(std::memory_order_acquire);
    }
    if (seen >= need) return seen;
    // Counted before looking again, and the teller stores before it looks at the
    // count, so that one of the two sees the other; the teller takes the mutex before
    // waking, so the wake-up cannot fall between a look and the sleep.
    std::unique_lock<std::mutex> lock(BedMutex());
    at.sleepers.fetch_add(1, std::memory_order_seq_cst);
    Bed().wait(lock, [&] { return (seen = at.pixels.load(std::memory_order_seq_cst)) >= need; });
    at.sleepers.fetch_sub(1, std::memory_order_relaxed);
    return seen;
}

void Tell(PairProgress& at, std::int32_t pixels) {
    at.pixels.store(pixels, std::memory_order_seq_cst);
    if (at.sleepers.load(std::memory_order_seq_cst) != 0) {
        { const std::lock_guard<std::mutex> lock(BedMutex()); }
        Bed().notify_all();
    }
}

// What DiffuseRows does, a stretch of pixels at a time, each stretch once the row
// above has done the pixels it needs (`above` null: all are done), telling `done` how
// far the last row is (the next pair's row above).
struct Gate {
    PairProgress* above;
    PairProgress* done;
    std::int32_t seen = above == nullptr ? kDone : 0;
    void Wait(std::int32_t need) {
        if (seen < need) seen = Await(*above, need);
    }
    void Tell(std::int32_t pixels) const { ink::Tell(*done, pixels); }
};

template <bool Atkinson, class Quantize>
[[gnu::noinline]] void DiffuseRowsGated(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t width,
                                        const std::int32_t* hereA, std::int32_t* nextA, std::int32_t* afterA,
                                        std::int32_t* afterB, Quantize q, Gate gate) {
    Diffuser<Atkinson, Quantize> a{q}, b{q};
    for (std::int32_t x0 = 0; x0 < width;) {
        const std::int32_t x1 = width - x0 > kStretch ? x0 + kStretch : width;
        // Pixel x of row A needs pixel x + 1 of the row above done; the last two need
        // the whole row, with the shares past its end.
        gate.Wait(x1 >= width - 1 ? kDone : x1 + 1);
        std::int32_t x = x0;
        if (rowB == nullptr) {
            for (; x < x1; ++x) a.Step(rowA, hereA, nextA, afterA, x);
            gate.Tell(x1);
        } else {
            if (x == 0) a.Step(rowA, hereA, nextA, afterA, x++);
            for (; x < x1; ++x) {
                a.Step(rowA, hereA, nextA, afterA, x);
                b.Step(rowB, nextA, afterA, afterB, x - 1);
            }
            gate.Tell(x1 - 1);
        }
        x0 = x1;
    }
    a.End(nextA, width);
    if (rowB != nullptr) {
        b.Step(rowB, nextA, afterA, afterB, width - 1);
        b.End(afterA, width);
    }
    gate.Tell(kDone);
}

// Packs a row of ink flags into windows of bits and hands on those with ink.
void EmitFlags(const std::uint8_t* flags, std::int32_t y, std::int32_t width, unsigned flip, std::uint8_t* bits,
               InkSink& sink) {
    for (std::int32_t x0 = 0; x0 < width; x0 += kPiecePixels) {
        const std::int32_t count = std::min(kPiecePixels, width - x0);
        if (PackFlagBytes(flags + x0, count, flip, bits)) sink.PutSegment(y, x0, bits, count);
    }
}

// Diffuses rows y and y + 1 (rowB null for a last single row) with the errors in the
// ring, waiting for the pair above and telling how far this one is when `gate` says
// where (null: the pair above is done and nobody waits for this one).
template <bool Atkinson, class Quantize>
void DiffusePair(ErrorRing& ring, std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t width, std::int32_t y,
                 Quantize q, const Gate* gate) {
    // Errors for y (read), y + 1, y + 2 and, Atkinson only, y + 3 (set here).
    std::int32_t* r0 = ring.Row(y);
    std::int32_t* r1 = ring.Row(y + 1);
    std::int32_t* r2 = ring.Row(y + 2);
    std::int32_t* r3 = Atkinson ? ring.Row(y + 3) : nullptr;
    if (gate == nullptr) DiffuseRows<Atkinson>(rowA, rowB, width, r0, r1, r2, r3, q);
    else DiffuseRowsGated<Atkinson>(rowA, rowB, width, r0, r1, r2, r3, q, *gate);
}

// Runs pair(j, above, done) for the pairs j of rows 0 to pairs - 1 on `lanes` threads,
// this one among them, lane k taking pairs k, k + lanes, ...; above is the progress of
// pair j - 1 (null for the first), done pair j's. False, with nothing run, when the
// threads cannot be had.
template <class Pair>
bool RunLanes(std::int32_t lanes, std::int32_t pairs, Pair pair) {
    const auto progress = std::make_unique<PairProgress[]>(static_cast<std::size_t>(pairs));
    auto lane = [&](std::int32_t k) {
        for (std::int32_t j = k; j < pairs; j += lanes)
            pair(j, j > 0 ? &progress[static_cast<std::size_t>(j) - 1] : nullptr, &progress[static_cast<std::size_t>(j)]);
    };
    // The threads start once all are there: a lane missing would leave the pairs after
    // its first waiting forever.
    std::mutex mutex;
    std::condition_variable changed;
    int state = 0;  // 1: go; 2: give up
    std::vector<std::thread> threads;
    auto begin = [&](int to) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            state = to;
        }
        changed.notify_all();
    };
    try {
        for (std::int32_t k = 1; k < lanes; ++k)
            threads.emplace_back([&, k] {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return state != 0; });
                const bool go = state == 1;
                lock.unlock();
                if (go) lane(k);
            });
    } catch (const std::system_error&) {
        begin(2);
        for (std::thread& t : threads) t.join();
        return false;
    }
    begin(1);
    lane(0);
    for (std::thread& t : threads) t.join();
    return true;
}

// Error diffusion over a plane of lumas, from row y0 down, two rows at a time, with
// the errors in `ring`, the results left in the plane and each row handed to
// emit(row, y) once it is done; on the ring's lanes where it has more than one.
template <bool Atkinson, class Quantize, class Emit>
void DiffuseFrame(ErrorRing& ring, std::int32_t lanes, std::uint8_t* plane, std::int32_t width, std::int32_t y0,
                  std::int32_t height, Quantize q, Emit emit) {
    const std::size_t w = static_cast<std::size_t>(width);
    auto rowOf = [&](std::int32_t k) { return plane + static_cast<std::size_t>(k) * w; };
    const std::int32_t pairs = height / 2 + height % 2;
    if (lanes > 1 && RunLanes(lanes, pairs, [&](std::int32_t j, PairProgress* above, PairProgress* done) {
            const Gate gate{above, done};
            DiffusePair<Atkinson>(ring, rowOf(2 * j), 2 * j + 1 < height ? rowOf(2 * j + 1) : nullptr, width,
                                  y0 + 2 * j, q, &gate);
        })) {
        for (std::int32_t k = 0; k < height; ++k) emit(rowOf(k), y0 + k);
        return;
    }
    for (std::int32_t k = 0; k < height; k += 2) {
        std::uint8_t* rowB = k + 1 < height ? rowOf(k + 1) : nullptr;
        DiffusePair<Atkinson>(ring, rowOf(k), rowB, width, y0 + k, q, nullptr);
        emit(rowOf(k), y0 + k);
        if (rowB != nullptr) emit(rowB, y0 + k + 1);
    }
}

}  // namespace

InkDiffusion::InkDiffusion(std::int32_t width, bool atkinson, bool invert, InkSink& sink, std::int32_t lanes)
    : width_(width), atkinson_(atkinson), flip_(invert ? 0xFFu : 0u), sink_(sink), lanes_(std::max(lanes, 1)),
      errors_(width, lanes_), bits_(kPiecePixels / 8 + 1) {}

void InkDiffusion::Diffuse(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y, PairProgress* above,
                           PairProgress* done) {
    const Gate gate{above, done};
    const Gate* g = done != nullptr ? &gate : nullptr;
    if (atkinson_) DiffusePair<true>(errors_, rowA, rowB, width_, y, OneBit{}, g);
    else DiffusePair<false>(errors_, rowA, rowB, width_, y, OneBit{}, g);
}

void InkDiffusion::Plane(std::uint8_t* plane, std::int32_t y, std::int32_t count) {
    auto emit = [&](const std::uint8_t* flags, std::int32_t row) { Emit(flags, row); };
    if (atkinson_) DiffuseFrame<true>(errors_, lanes_, plane, width_, y, count, OneBit{}, emit);
    else DiffuseFrame<false>(errors_, lanes_, plane, width_, y, count, OneBit{}, emit);
}

void InkDiffusion::Emit(const std::uint8_t* flags, std::int32_t y) {
    EmitFlags(flags, y, width_, flip_, bits_.data(), sink_);
}

void InkDiffusion::Rows(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y) {
    Diffuse(rowA, rowB, y, nullptr, nullptr);
    Emit(rowA, y);
    if (rowB != nullptr) Emit(rowB, y + 1);
}

namespace {

// Pictures of fewer pixels, and any on fewer than kLanesOnCores processors, are diffused
// in one lane: threads cost more to start, or to wait for each other, than they save.
// Narrow rows leave the pairs too little room to run side by side, and rows wider than
// 64 Ki pixels would make the errors kept for every lane large.
constexpr std::int64_t kLanesFrom = 1 << 20;
constexpr std::int32_t kLaneWidth = 4 * kStretch;
constexpr std::int32_t kWidestLanes = 1 << 16;
constexpr std::int32_t kMostLanes = 4;
constexpr std::int32_t kLanesOnCores = 8;
constexpr std::int32_t kBlockBytes = 256 * 1024;

}  // namespace

DiffusionPlan PlanDiffusion(std::int32_t width, std::int32_t height) {
    const bool lanesMayPay = static_cast<std::int64_t>(width) * height >= kLanesFrom;
    return PlanDiffusion(width, height, lanesMayPay ? platform::UsableCores() : 1);
}

DiffusionPlan PlanDiffusion(std::int32_t width, std::int32_t height, unsigned cores) {
    std::int32_t lanes = 1;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    const auto processors = static_cast<std::int32_t>(std::min(cores, 64u));
    if (pixels >= kLanesFrom && width >= 2 * kLaneWidth && width <= kWidestLanes && processors >= kLanesOnCores) {
        // Half the processors: the others read, hand the ink on and write, and a lane
        // that waits for its processor holds up every lane below it.
        lanes = std::clamp(std::min(processors / 2, width / kLaneWidth), 1, kMostLanes);
    }
    // Blocks of up to 256 KiB, an even number of rows, so that handing one over is rare
    // beside the work in it.
    const std::int32_t rows = std::clamp<std::int32_t>((kBlockBytes / std::max(width, 1)) & ~1, 2, height + (height & 1));
    return {lanes, rows};
}

DiffusionBeside::DiffusionBeside(InkDiffusion& diffusion, std::int32_t width, std::int32_t rows)
    : diffusion_(diffusion), width_(static_cast<std::size_t>(width)), rows_(rows), lanes_(diffusion.Lanes()) {
    for (auto& block : blocks_) block.resize(static_cast<std::size_t>(rows) * width_);
    if (lanes_ > 1) progress_ = std::make_unique<PairProgress[]>(static_cast<std::size_t>(rows) / 2 + 1);
    try {
        if (lanes_ > 1)
            for (std::int32_t lane = 0; lane < lanes_; ++lane) threads_.emplace_back([this, lane] { Lane(lane); });
        worker_ = std::thread([this] { Work(); });
    } catch (...) {
        Stop();
        throw;
    }
}

DiffusionBeside::~DiffusionBeside() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !pending_; });
    }
    Stop();
}

void DiffusionBeside::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    started_.notify_all();
    if (worker_.joinable()) worker_.join();
    for (std::thread& t : threads_) t.join();
}

void DiffusionBeside::Lane(std::int32_t lane) {
    std::uint64_t seen = 0;
    for (;;) {
        std::uint8_t* rows = nullptr;
        std::int32_t y = 0, count = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.wait(lock, [&] { return stop_ || job_ != seen; });
            if (stop_) return;
            seen = job_, rows = jobRows_, y = jobY_, count = jobCount_;
        }
        // Pairs lane, lane + lanes, ... of the block; the one above each is another
        // lane's, or the last of the block before, done.
        for (std::int32_t j = lane; 2 * j < count; j += lanes_) {
            std::uint8_t* rowA = rows + 2 * static_cast<std::size_t>(j) * width_;
            diffusion_.Diffuse(rowA, 2 * j + 1 < count ? rowA + width_ : nullptr, y + 2 * j,
                               j > 0 ? &progress_[static_cast<std::size_t>(j) - 1] : nullptr,
                               &progress_[static_cast<std::size_t>(j)]);
        }
    }
}

void DiffusionBeside::Work() {
    for (;;) {
        std::uint8_t* rows = nullptr;
        std::int32_t y = 0, count = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return pending_ || stop_; });
            if (!pending_) return;
            rows = blocks_[fill_ ^ 1].data(), y = y_, count = count_;
        }
        std::exception_ptr error;
        if (lanes_ == 1) {
            try {
                for (std::int32_t k = 0; k < count; k += 2, rows += 2 * width_)
                    diffusion_.Rows(rows, k + 1 < count ? rows + width_ : nullptr, y + k);
            } catch (...) {
                error = std::current_exception();
            }
        } else {
            const std::int32_t pairs = count / 2 + count % 2;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                for (std::int32_t j = 0; j < pairs; ++j)
                    progress_[static_cast<std::size_t>(j)].pixels.store(0, std::memory_order_relaxed);
                jobRows_ = rows, jobY_ = y, jobCount_ = count;
                ++job_;
            }
            started_.notify_all();
            // The ink goes on in order, each pair once it is diffused; the block is not
            // given back before every lane is done with it, even when the sink fails.
            std::int32_t j = 0;
            try {
                for (; j < pairs; ++j) {
                    Await(progress_[static_cast<std::size_t>(j)], kDone);
                    const std::uint8_t* rowA = rows + 2 * static_cast<std::size_t>(j) * width_;
                    diffusion_.Emit(rowA, y + 2 * j);
                    if (2 * j + 1 < count) diffusion_.Emit(rowA + width_, y + 2 * j + 1);
                }
            } catch (...) {
                error = std::current_exception();
            }
            for (; j < pairs; ++j) Await(progress_[static_cast<std::size_t>(j)], kDone);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (error) error_ = error;
            pending_ = false;
        }
        changed_.notify_all();
    }
}

void DiffusionBeside::Hand(std::int32_t y, std::int32_t count) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !pending_; });
        if (error_) std::rethrow_exception(error_);
        // The block just filled goes to the thread; the one it has done is filled next.
        fill_ ^= 1;
        pending_ = true, y_ = y, count_ = count;
    }
    changed_.notify_all();
}

void DiffusionBeside::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !pending_; });
    if (error_) std::rethrow_exception(error_);
}

void DiffuseLevels(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, int bits, bool invert,
                   ValueSink& sink) {
    const int top = (1 << bits) - 1;
    std::uint8_t level[1024];
    std::int32_t shown[1024];
    for (int i = 0; i < 1024; ++i) {
        const int bright = (std::clamp(i < 512 ? i : i - 1024, 0, 255) * top + 127) / 255;
        level[i] = static_cast<std::uint8_t>(invert ? bright : top - bright);
        shown[i] = bright * 255 / top;
    }
    auto emit = [&](const std::uint8_t* levels, std::int32_t y) {
        for (std::int32_t x0 = 0; x0 < width; x0 += kPiecePixels)
            sink.PutValues(y, x0, levels + x0, std::min(kPiecePixels, width - x0));
    };
    const NearestLevel nearest{level, shown};
    // Wide planes of a mebipixel or more in lanes, as the ink is.
    const std::int32_t lanes = width > 0 && height > 0 ? PlanDiffusion(width, height).lanes : 1;
    ErrorRing ring(width, lanes);
    if (atkinson) DiffuseFrame<true>(ring, lanes, plane, width, 0, height, nearest, emit);
    else DiffuseFrame<false>(ring, lanes, plane, width, 0, height, nearest, emit);
}

}  // namespace dotwright::ink
