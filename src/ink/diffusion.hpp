#pragma once
// Error diffusion, for the ink converter.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ink/ink.hpp"

namespace dotwright::ink {

// The errors waiting for the rows below: one row each for 2 x lanes + 2 rows, with a
// column of margin on each side; row y's errors are in row y mod that. A pair of rows
// writes the next three rows' once every row that used them before is done, as a pair
// begins only once the pair `lanes` above it is done.
struct ErrorRing {
    std::size_t span, rows;
    std::vector<std::int32_t> store;
    ErrorRing(std::int32_t width, std::int32_t lanes)
        : span(static_cast<std::size_t>(width) + 2), rows(2 * static_cast<std::size_t>(lanes) + 2), store(rows * span, 0) {}
    std::int32_t* Row(std::int32_t y) { return store.data() + (static_cast<std::size_t>(y) % rows) * span + 1; }
};

// How far a pair of rows is diffused, on a cache line of its own, and how many
// threads sleep until it gets further.
struct alignas(64) PairProgress {
    std::atomic<std::int32_t> pixels{0};
    std::atomic<std::int32_t> sleepers{0};
};

// Error diffusion to one bit of ink (Floyd-Steinberg, or Atkinson, which drops a
// quarter of the error), fed two rows of lumas at a time from the top row down. It
// keeps only the errors waiting for the rows below, so a picture whose rows arrive in
// order never needs more than the two rows in hand.
class InkDiffusion {
public:
    // `lanes` pairs of rows may be diffused at once (by DiffusionBeside's threads):
    // the errors are kept for 2 x lanes + 2 rows, one row each.
    InkDiffusion(std::int32_t width, bool atkinson, bool invert, InkSink& sink, std::int32_t lanes = 1);
    // Diffuses rows y and y + 1 (rowB null when y is the last row), the rows after the
    // ones given before, and hands their ink to the sink; the lumas are used up.
    void Rows(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y);

    std::int32_t Lanes() const { return lanes_; }
    // Rows without the sink: what Rows does to the lumas and errors. Each pair of rows
    // waits on `above` for the pixels of the row above it that it needs, and tells
    // `done` how far its last row is (see DiffusionBeside); the pair above must be
    // diffused or on its way, and no more than Lanes() pairs at once.
    void Diffuse(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y, PairProgress* above, PairProgress* done);
    // Hands a diffused row's ink to the sink.
    void Emit(const std::uint8_t* flags, std::int32_t y);
    // Rows y to y + count - 1 held in a plane, the rows after the ones given before: as
    // Rows does, on Lanes() threads when they can be had.
    void Plane(std::uint8_t* plane, std::int32_t y, std::int32_t count);

private:
    std::int32_t width_;
    bool atkinson_;
    unsigned flip_;
    InkSink& sink_;
    std::int32_t lanes_;
    ErrorRing errors_;
    std::vector<std::uint8_t> bits_;
};


// How a large picture is diffused: the pairs of rows diffused at once (threads of
// their own when more than one) and the rows of a block handed over.
struct DiffusionPlan {
    std::int32_t lanes, rows;
};
// On the processors this process can keep busy (platform::UsableCores), or on `cores`.
DiffusionPlan PlanDiffusion(std::int32_t width, std::int32_t height);
DiffusionPlan PlanDiffusion(std::int32_t width, std::int32_t height, unsigned cores);

// Runs an InkDiffusion on other threads, a block of rows behind the rows being read:
// the reader fills one block while the other is diffused. With one lane a second
// thread diffuses each pair of rows in turn; with more, that thread hands the ink on
// while the lanes' threads diffuse pairs of rows side by side, each pair a little
// behind the one above it. The diffusion and its sink are used by those threads alone
// until Drain returns.
class DiffusionBeside {
public:
    // Blocks of `rows` rows, an even number; up to diffusion.Lanes() pairs at once.
    DiffusionBeside(InkDiffusion& diffusion, std::int32_t width, std::int32_t rows);
    // Finishes the block handed over, then stops.
    ~DiffusionBeside();
    DiffusionBeside(const DiffusionBeside&) = delete;
    DiffusionBeside& operator=(const DiffusionBeside&) = delete;

    std::int32_t Rows() const { return rows_; }
    // The block to fill next.
    std::uint8_t* Block() { return blocks_[fill_].data(); }
    // Hands over the block filled: `count` rows from row y. Throws what the diffusion
    // of an earlier block threw.
    void Hand(std::int32_t y, std::int32_t count);
    // Waits for the block handed over to be diffused; throws what its diffusion threw.
    void Drain();

private:
    void Work();
    void Lane(std::int32_t lane);
    void Stop();

    InkDiffusion& diffusion_;
    std::size_t width_;
    std::int32_t rows_;
    std::int32_t lanes_;
    std::vector<std::uint8_t> blocks_[2];
    int fill_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false, stop_ = false;
    std::int32_t y_ = 0, count_ = 0;
    std::exception_ptr error_;
    // The block the lanes diffuse, numbered so that each lane takes each block once.
    std::condition_variable started_;
    std::uint64_t job_ = 0;
    std::uint8_t* jobRows_ = nullptr;
    std::int32_t jobY_ = 0, jobCount_ = 0;
    std::unique_ptr<PairProgress[]> progress_;
    std::vector<std::thread> threads_;
    std::thread worker_;
};

// Diffuses a plane of width x height lumas from the top row down, as InkDiffusion does,
// to levels of grey of `bits` bits: each pixel takes the nearest level (of ink, or of
// brightness when `invert`), and the rows go to `sink` as values. The plane is used up.
// Large planes are diffused in PlanDiffusion's lanes.
void DiffuseLevels(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, int bits, bool invert,
                   ValueSink& sink);

}  // namespace dotwright::ink
