#pragma once
// Error diffusion, for the ink converter.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ink/ink.hpp"

namespace dotwright::ink {

// Error diffusion to one bit of ink (Floyd-Steinberg, or Atkinson, which drops a
// quarter of the error), fed two rows of lumas at a time from the top row down. It
// keeps only the errors waiting for the rows below, so a picture whose rows arrive in
// order never needs more than the two rows in hand.
class InkDiffusion {
public:
    InkDiffusion(std::int32_t width, bool atkinson, bool invert, InkSink& sink);
    // Diffuses rows y and y + 1 (rowB null when y is the last row), the rows after the
    // ones given before, and hands their ink to the sink; the lumas are used up.
    void Rows(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y);

private:
    std::int32_t width_;
    bool atkinson_;
    unsigned flip_;
    InkSink& sink_;
    std::vector<std::int32_t> errors_;
    std::int32_t* r_[4];
    std::vector<std::uint8_t> bits_;
};

// Runs an InkDiffusion on a second thread, a block of rows behind the rows being read:
// the reader fills one block while the other is diffused. The diffusion and its sink
// are used by that thread alone until Drain returns.
class DiffusionBeside {
public:
    // Blocks of `rows` rows, an even number.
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

    InkDiffusion& diffusion_;
    std::size_t width_;
    std::int32_t rows_;
    std::vector<std::uint8_t> blocks_[2];
    int fill_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false, stop_ = false;
    std::int32_t y_ = 0, count_ = 0;
    std::exception_ptr error_;
    std::thread worker_;
};

// Diffuses a plane of width x height lumas from the top row down, as InkDiffusion does,
// to levels of grey of `bits` bits: each pixel takes the nearest level (of ink, or of
// brightness when `invert`), and the rows go to `sink` as values. The plane is used up.
void DiffuseLevels(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, int bits, bool invert,
                   ValueSink& sink);

}  // namespace dotwright::ink
