/*
 * Decides which pixels get ink and hands the bits to a sink. Under pointwise rules PutPixels and
 * PutRun fill a window of one row, at most kPiecePixels wide, which Flush passes on when its end
 * is reached or another one opens. Error diffusion stores lumas instead, through LumasFor and then
 * Stored, and diffuses them block by block as rows complete, on a second thread where that pays.
 * Pixels out of order move the undiffused rows into a plane. The palette has to be set before
 * indexed pixels come, and Finish has to be called after the last piece.
 */
#include "ink/rules.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "ink/diffusion.hpp"
#include "ink/kernels.hpp"
#include "ink/pixels.hpp"
#include "platform/cores.hpp"

namespace dotwright::ink {
namespace {

using picture::PixelFormat;
using picture::Rgba;

// Ink is handed on in windows of one row of kPiecePixels pixels.
using picture::kPiecePixels;

// Stores the flags of pixels 0 to n - 1, eight to a byte, the first pixel in the most
// significant bit; the bits after the last pixel are 0. `ink` should capture plain
// pointers by value, so that stores through `bits` do not force it to reload them.
template <class Ink>
void PackFlags(std::size_t n, std::uint8_t* bits, Ink ink) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned acc = 0;
        for (std::size_t j = 0; j < 8; ++j) acc = acc << 1 | (ink(i + j) ? 1u : 0u);
        *bits++ = static_cast<std::uint8_t>(acc);
    }
    // When n is a multiple of 8, zero included, nothing more is written, so the target needs just
    // (n + 7) / 8 bytes.
    if (i == n) return;
    unsigned acc = 0;
    // With n = 11 the loop above stored one byte and rest is 3: the three remaining flags gather
    // in the low bits and are shifted left by 5 to the top of the second byte.
    const unsigned rest = static_cast<unsigned>(n - i);
    for (; i < n; ++i) acc = acc << 1 | (ink(i) ? 1u : 0u);
    *bits = static_cast<std::uint8_t>(acc << (8 - rest));
}

// Inverts the flags rather than the finished bytes, so that the bits after the last pixel stay 0
// either way.
template <class Ink>
void Pack(bool invert, std::size_t n, std::uint8_t* bits, Ink ink) {
    if (invert) PackFlags(n, bits, [=](std::size_t i) { return !ink(i); });
    else PackFlags(n, bits, ink);
}

// Sets bits from..to-1 of `bits`.
void FillBits(std::uint8_t* bits, std::int32_t from, std::int32_t to) {
    // An empty range has to leave here: with from = to = 8, `first` would be the byte after
    // `last`, and bits outside the range would be set.
    if (from >= to) return;
    std::uint8_t* first = bits + from / 8;
    std::uint8_t* last = bits + (to - 1) / 8;
    // For from = 3 and to = 12, head is 0x1F and tail is 0xF0. For from = 2 and to = 5 both fall
    // in one byte, and 0x3F & 0xF8 = 0x38 leaves bits 2 to 4.
    const auto head = static_cast<std::uint8_t>(0xFFu >> (from % 8));
    const auto tail = static_cast<std::uint8_t>(0xFF00u >> ((to - 1) % 8 + 1));
    if (first == last) {
        *first |= static_cast<std::uint8_t>(head & tail);
        return;
    }
    *first |= head;
    std::fill(first + 1, last, std::uint8_t{0xFF});
    *last |= tail;
}

// ORs `n` flags of `src` (from its top bit) into `dst` starting at bit `at`.
void OrBits(std::uint8_t* dst, std::int32_t at, const std::uint8_t* src, std::int32_t n) {
    // ORing cannot clear a bit, so the target bits must be 0 beforehand, and so must the bits of
    // `src` after its last flag, as PackFlags leaves them.
    const unsigned shift = static_cast<unsigned>(at % 8);
    std::uint8_t* out = dst + at / 8;
    const std::int32_t bytes = (n + 7) / 8;
    for (std::int32_t k = 0; k < bytes; ++k) {
        out[k] |= static_cast<std::uint8_t>(src[k] >> shift);
        // The next byte is touched only if flags spill into it. With at = 5, n = 3 ends exactly at
        // the byte's last bit (8 - 5 = 3) and out[1] is left alone; n = 4 puts one flag there.
        if (shift != 0 && 8 * k + 8 - static_cast<std::int32_t>(shift) < n)
            out[k + 1] |= static_cast<std::uint8_t>(src[k] << (8 - shift));
    }
}

}  // namespace

// Exact black looks at the stored channels alone, without alpha or background. The default branch
// is the Bayer rule; SetPalette also gets there under a diffusing rule, but that path reads
// lumaOf_ and not these verdicts. Inversion comes last, for all rules alike.
bool IsInk(Rgba c, std::int32_t x, std::int32_t y, const InkOptions& o) {
    bool ink = false;
    switch (o.rule) {
        case Rule::ExactBlack: ink = (c.r | c.g | c.b) == 0; break;
        case Rule::Threshold: ink = Luma(Compose(c, o.background)) < o.threshold; break;
        case Rule::Alpha: ink = c.a >= kOpaqueAlpha; break;
        default: ink = Luma(Compose(c, o.background)) < BayerLimit(x, y); break;
    }
    return ink != o.invert;
}

// Pictures of at least this many pixels are diffused beside the reading.
constexpr std::int64_t kBesideFrom = 1 << 16;

// Sets up only the buffers that the rule uses: lumas and a diffusion for the diffusing rules,
// windows of bits for the pointwise ones.
InkConverter::InkConverter(std::int32_t width, std::int32_t height, const InkOptions& options, InkSink& sink)
    : width_(width), height_(height), options_(options), sink_(sink),
      diffuse_(Diffuses(options.rule)) {
    if (diffuse_) {
        // Pictures of many rows are diffused beside the reading, where a second thread
        // can be had and has a processor to run on; rows of more than a mebipixel are
        // not held twice more for it.
        const bool beside = width > 0 && width <= (1 << 20) && height >= 4 &&
                            static_cast<std::int64_t>(width) * height >= kBesideFrom && platform::UsableCores() > 1;
        // With one lane the factor below is 8 + 11 = 19 bytes a column: 2 for the rows of lumas,
        // 16 for four rows of errors at 4 bytes each, and 1 for the bits.
        const DiffusionPlan plan = beside ? PlanDiffusion(width, height) : DiffusionPlan{1, 2};
        // Two rows of lumas, the errors (2 x lanes + 2 rows) and one of bits.
        memory_ = WorkingMemory(MemoryProduct(8 * static_cast<std::uint64_t>(plan.lanes) + 11,
                                              static_cast<std::uint64_t>(std::max(width, 0)) + 2),
                                Doing());
        diffusion_ = std::make_unique<InkDiffusion>(width, options.rule == Rule::Atkinson, options.invert, sink,
                                                    plan.lanes);
        if (beside) {
            // Failing to get the thread is not fatal. std::system_error, which std::thread throws
            // when it cannot start, leaves beside_ empty, and rows are then diffused in pairs on
            // this thread.
            try {
                beside_ = std::make_unique<DiffusionBeside>(*diffusion_, width, plan.rows);
            } catch (const std::system_error&) {
                beside_.reset();
            }
        }
        if (beside_ == nullptr) pair_.resize(2 * static_cast<std::size_t>(width));
    } else {
        // The extra byte makes up for the division rounding down, so that (kPiecePixels + 7) / 8
        // bytes fit.
        bits_.resize(kPiecePixels / 8 + 1);
        scratch_.resize(kPiecePixels / 8 + 1);
        if (options.rule == Rule::Threshold) lumas_.resize(static_cast<std::size_t>(std::min(width, kPiecePixels)));
    }
}

// Defined here because unique_ptr needs the complete types InkDiffusion and DiffusionBeside to
// delete them, and the header only declares them.
InkConverter::~InkConverter() = default;

std::string InkConverter::Doing() const {
    return "Dithering a picture of " + std::to_string(width_) + " x " + std::to_string(height_) + " pixels";
}

// Judges each entry once, so that indexed pixels cost a table lookup. The place (0, 0) will do
// because inkOf_ is read only under rules that ignore the place; Bayer compares lumaOf_ with the
// limit at each pixel. `colours` must hold kPaletteSize entries.
void InkConverter::SetPalette(const Rgba* colours) {
    for (std::size_t i = 0; i < picture::kPaletteSize; ++i) {
        inkOf_[i] = IsInk(colours[i], 0, 0, options_) ? 1 : 0;
        lumaOf_[i] = static_cast<std::uint8_t>(Luma(Compose(colours[i], options_.background)));
    }
}

// Starts the window of row y at x0, which the callers round down to a multiple of kPiecePixels. A
// window still open is handed on first. The bytes in use are cleared because OrBits and FillBits
// only ever add bits.
void InkConverter::Open(std::int32_t y, std::int32_t x0) {
    if (y_ >= 0) Flush();
    y_ = y;
    x0_ = x0;
    const std::int32_t count = std::min(kPiecePixels, width_ - x0);
    std::fill(bits_.begin(), bits_.begin() + (count + 7) / 8, std::uint8_t{0});
}

// A window that received nothing but runs without ink is dropped, since dirty_ is still false;
// PutPixels and Bayer runs mark it even if no bit came out set. A y_ of -1 means that no window is
// open.
void InkConverter::Flush() {
    if (dirty_) sink_.PutSegment(y_, x0_, bits_.data(), std::min(kPiecePixels, width_ - x0_));
    dirty_ = false;
    y_ = -1;
}

// Writes the verdicts of `count` pixels, starting at pixel `first` of `data`, to `bits` from its
// top bit on, overwriting whole bytes. x and y are the first pixel's place in the picture and
// matter to Bayer only. Diffusing rules never get here, so the default branches below stand for
// Bayer.
void InkConverter::Classify(std::int32_t y, std::int32_t x, std::int32_t count, PixelFormat format,
                            const std::uint8_t* data, std::int32_t first, std::uint8_t* bits) const {
    const auto n = static_cast<std::size_t>(count);
    const auto at = static_cast<std::size_t>(first);
    const bool invert = options_.invert;
    const bool bayer = options_.rule == Rule::Bayer;
    const std::uint8_t* inkOf = inkOf_;
    const std::uint8_t* lumaOf = lumaOf_;
    // inkOf already includes the inversion, through IsInk, and is packed as it is; the Bayer
    // comparison starts from plain lumas and has to be inverted here.
    auto indexed = [&](auto index) {
        if (bayer) Pack(invert, n, bits, [=](std::size_t i) { return lumaOf[index(i)] < BayerLimit(x + static_cast<std::int32_t>(i), y); });
        else PackFlags(n, bits, [=](std::size_t i) { return inkOf[index(i)] != 0; });
    };
    switch (format) {
        case PixelFormat::Index1:
            if (!bayer && at % 8 == 0) {
                // Eight pixels a byte through a table of the two entries' verdicts.
                const std::uint8_t* src = data + at / 8;
                // With entry 0 inked and entry 1 not, `zero` is 0xFF and `one` is 0x00, so a
                // source byte 0xF0 becomes 0x0F.
                const std::uint8_t zero = inkOf[0] ? 0xFF : 0x00, one = inkOf[1] ? 0xFF : 0x00;
                const std::size_t bytes = (n + 7) / 8;
                for (std::size_t i = 0; i < bytes; ++i)
                    bits[i] = static_cast<std::uint8_t>((src[i] & one) | (~src[i] & zero));
                // Source bits after the last pixel were translated too and have to go, since
                // OrBits would carry them into neighbouring pixels. For n = 11 the mask is 0xE0,
                // which keeps three bits of the second byte.
                if (n % 8 != 0) bits[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (n % 8));
                return;
            }
            indexed([=](std::size_t i) { return IndexAt<1>(data, at + i); });
            return;
        case PixelFormat::Index2: indexed([=](std::size_t i) { return IndexAt<2>(data, at + i); }); return;
        case PixelFormat::Index4: indexed([=](std::size_t i) { return IndexAt<4>(data, at + i); }); return;
        case PixelFormat::Index8: indexed([src = data + at](std::size_t i) { return src[i]; }); return;
        case PixelFormat::Bgr8: {
            const std::uint8_t* src = data + 3 * at;
            switch (options_.rule) {
                case Rule::ExactBlack: BlackRowBgr(src, n, invert, bits); return;
                // lumas_ must hold n bytes: the constructor sizes it for one window of the row,
                // and PutRows enlarges it before it classifies several rows as one run. As it is
                // shared scratch, two calls on one converter must not overlap in time.
                case Rule::Threshold: {
                    // The lumas by the dispatched loop first, then each against the threshold.
                    std::uint8_t* lumas = lumas_.data();
                    LumaRowBgr(src, n, lumas);
                    const int threshold = options_.threshold;
                    Pack(invert, n, bits, [=](std::size_t i) { return lumas[i] < threshold; });
                    return;
                }
                // BGR pixels count as opaque, so all of them are ink before inversion.
                case Rule::Alpha: Pack(invert, n, bits, [](std::size_t) { return true; }); return;
                default:
                    Pack(invert, n, bits, [=](std::size_t i) {
                        return Luma(Rgba{src[3 * i + 2], src[3 * i + 1], src[3 * i], 255}) <
                               BayerLimit(x + static_cast<std::int32_t>(i), y);
                    });
                    return;
            }
        }
        case PixelFormat::Rgba8: {
            const std::uint8_t* src = data + 4 * at;
            const Background background = options_.background;
            switch (options_.rule) {
                // As in IsInk, alpha plays no part: a fully transparent pixel stored as 0, 0, 0 is
                // ink.
                case Rule::ExactBlack:
                    Pack(invert, n, bits, [=](std::size_t i) { return (src[4 * i] | src[4 * i + 1] | src[4 * i + 2]) == 0; });
                    return;
                case Rule::Threshold: {
                    const int threshold = options_.threshold;
                    Pack(invert, n, bits, [=](std::size_t i) { return Luma(Compose(RgbaAt(src + 4 * i), background)) < threshold; });
                    return;
                }
                case Rule::Alpha: Pack(invert, n, bits, [=](std::size_t i) { return src[4 * i + 3] >= kOpaqueAlpha; }); return;
                default:
                    Pack(invert, n, bits, [=](std::size_t i) {
                        return Luma(Compose(RgbaAt(src + 4 * i), background)) < BayerLimit(x + static_cast<std::int32_t>(i), y);
                    });
                    return;
            }
        }
    }
}

// Comparing count with width_ - x0 avoids the sum x0 + count, which could overflow. An empty piece
// at x0 = width_ passes.
void InkConverter::Check(std::int32_t y, std::int32_t x0, std::int32_t count) const {
    if (y < 0 || y >= height_ || x0 < 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixels outside the picture");
}

void InkConverter::PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                             const std::uint8_t* data) {
    Check(y, x0, count);
    if (diffuse_) {
        StoreLumas(format, data, static_cast<std::size_t>(count), lumaOf_, options_.background, LumasFor(y, x0, count));
        // Comes after the lumas are written, because it may hand the completed rows to the
        // diffusion.
        Stored();
        return;
    }
    std::int32_t first = 0;
    // A piece that crosses a window's edge is split. If it starts 10 pixels before the edge and
    // has 30, the first round takes 10 and flushes, and the second opens the next window for the
    // other 20, with `first` moved on by 10 in `data`.
    while (count > 0) {
        if (y != y_ || x0 < x0_ || x0 >= x0_ + kPiecePixels) Open(y, x0 - x0 % kPiecePixels);
        const std::int32_t at = x0 - x0_;
        const std::int32_t n = std::min(count, kPiecePixels - at);
        // On a byte boundary the flags go straight into the window, overwriting whole bytes, so
        // pieces that share a byte have to come from left to right. Elsewhere they are made in
        // scratch_ and shifted into place.
        if (at % 8 == 0) {
            Classify(y, x0, n, format, data, first, bits_.data() + at / 8);
        } else {
            Classify(y, x0, n, format, data, first, scratch_.data());
            OrBits(bits_.data(), at, scratch_.data(), n);
        }
        dirty_ = true;
        x0 += n, first += n, count -= n;
        if (x0 == width_ || x0 - x0_ == kPiecePixels) Flush();
    }
}

void InkConverter::PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) {
    Check(y, x0, count);
    if (diffuse_) {
        std::fill_n(LumasFor(y, x0, count), count, lumaOf_[index]);
        Stored();
        return;
    }
    const bool bayer = options_.rule == Rule::Bayer;
    while (count > 0) {
        if (y != y_ || x0 < x0_ || x0 >= x0_ + kPiecePixels) Open(y, x0 - x0 % kPiecePixels);
        const std::int32_t at = x0 - x0_;
        const std::int32_t n = std::min(count, kPiecePixels - at);
        // One luma still meets limits that change with the place: luma 100 on row 0 meets 8, 136,
        // 40 and 168, so of x = 0 to 3 only 1 and 3 are below the limit.
        if (bayer) {
            const std::uint8_t luma = lumaOf_[index];
            const std::int32_t row = y;
            const std::int32_t x = x0;
            Pack(options_.invert, static_cast<std::size_t>(n), scratch_.data(),
                 [=](std::size_t i) { return luma < BayerLimit(x + static_cast<std::int32_t>(i), row); });
            OrBits(bits_.data(), at, scratch_.data(), n);
            dirty_ = true;
        } else if (inkOf_[index] != 0) {
            // A run without ink changes neither the bits, which Open cleared, nor dirty_.
            FillBits(bits_.data(), at, at + n);
            dirty_ = true;
        }
        x0 += n, count -= n;
        if (x0 == width_ || x0 - x0_ == kPiecePixels) Flush();
    }
}

// Packs several rows of a narrow picture into band_, bit after bit with no padding between rows,
// and hands them on in one call. Diffusion and wider pictures take the base class's way.
void InkConverter::PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, PixelFormat format,
                           const std::uint8_t* data, std::size_t stride) {
    if (rows <= 0) return;
    if (width != width_ || y0 < 0 || y0 >= height_ || rows > height_ - y0)
        throw std::out_of_range("pixels outside the picture");
    // Rows of more than an eighth of a window gain nothing from going together.
    if (diffuse_ || width > kPiecePixels / 8) return RowSink::PutRows(y0, rows, width, format, data, stride);
    // The open window goes out before the band, so that the sink gets the pieces in the order they
    // were given.
    if (y_ >= 0) Flush();
    const std::int32_t per = kPiecePixels / width;
    band_.resize(kPiecePixels / 8 + 1);
    if (options_.rule == Rule::Threshold) lumas_.resize(static_cast<std::size_t>(kPiecePixels));
    // Rows stored one after another, with a rule that does not look at the place, are
    // one run of pixels.
    const bool run = options_.rule != Rule::Bayer &&
                     static_cast<std::uint64_t>(picture::PixelBits(format)) * static_cast<std::uint64_t>(width) ==
                         std::uint64_t{8} * stride;
    // One-bit rows of 16 pixels with a stride of 2 bytes form a run, as 16 = 8 x 2. With 10 pixels
    // the rows end in padding, which the second branch leaves out by taking each row by itself.
    for (std::int32_t r0 = 0; r0 < rows; r0 += per) {
        const std::int32_t n = std::min(per, rows - r0);
        const std::uint8_t* first = data + static_cast<std::size_t>(r0) * stride;
        if (run) {
            Classify(y0 + r0, 0, n * width, format, first, 0, band_.data());
        } else {
            // Row i starts at bit i * width, often inside a byte, so rows share bytes and are ORed
            // into a cleared band.
            std::fill_n(band_.data(), (n * width + 7) / 8, std::uint8_t{0});
            for (std::int32_t i = 0; i < n; ++i) {
                Classify(y0 + r0 + i, 0, width, format, first + static_cast<std::size_t>(i) * stride, 0,
                         scratch_.data());
                OrBits(band_.data(), i * width, scratch_.data(), width);
            }
        }
        sink_.PutRows(y0 + r0, n, band_.data(), width);
    }
}

// While plane_ is empty, pixels that continue exactly at (nextX_, nextY_) go to the current block,
// at row y - diffused_ of it. The first piece from anywhere else brings in the plane, and all
// later pieces go there.
std::uint8_t* InkConverter::LumasFor(std::int32_t y, std::int32_t x0, std::int32_t count) {
    if (plane_.data() == nullptr) {
        if (y == nextY_ && x0 == nextX_) {
            nextX_ += count;
            return (beside_ != nullptr ? beside_->Block() : pair_.data()) +
                   static_cast<std::size_t>(y - diffused_) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x0);
        }
        HoldRest();
    }
    // The plane begins at row diffused_, so an earlier row has no place in it, and its ink is
    // already decided.
    if (y < diffused_) throw std::out_of_range("pixels of a row already diffused");
    return plane_.data() + static_cast<std::size_t>(y - diffused_) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x0);
}

// Counts completed rows and diffuses a block when it is full. Once the plane is in use there is
// nothing to do until Finish.
void InkConverter::Stored() {
    if (plane_.data() != nullptr || nextX_ < width_) return;
    nextX_ = 0;
    ++nextY_;
    // The last row ends a block even if it is not full: with pairs and a height of 5, row 4 is
    // diffused alone, with nullptr for the second row.
    if (nextY_ - diffused_ < (beside_ != nullptr ? beside_->Rows() : 2) && nextY_ < height_) return;
    const std::size_t w = static_cast<std::size_t>(width_);
    if (beside_ != nullptr) beside_->Hand(diffused_, nextY_ - diffused_);
    else diffusion_->Rows(pair_.data(), nextY_ - diffused_ == 2 ? pair_.data() + w : nullptr, diffused_);
    diffused_ = nextY_;
}

// Afterwards plane_ holds rows diffused_ to height_ - 1, and the block buffers are given up.
void InkConverter::HoldRest() {
    // Not cleared: every pixel is given before the plane is read.
    const std::size_t w = static_cast<std::size_t>(width_);
    held_ = WorkingMemory(MemoryProduct(w, static_cast<std::uint64_t>(height_ - diffused_)), Doing());
    plane_ = platform::LargeBuffer(w * static_cast<std::size_t>(height_ - diffused_));
    if (beside_ != nullptr) {
        // The rows before this block are diffused first, and on this thread from now on.
        beside_->Drain();
        // The block is copied whole, rows not yet filled included, as later pieces overwrite
        // those. The minimum matters near the bottom, where a block can have more rows than the
        // picture has left. The copy must precede the reset, since the block belongs to beside_.
        std::copy_n(beside_->Block(), std::min(static_cast<std::size_t>(beside_->Rows()) * w, plane_.size()),
                    plane_.data());
        beside_.reset();
    } else {
        std::copy_n(pair_.data(), std::min(pair_.size(), plane_.size()), plane_.data());
    }
    pair_ = {};
}


// Under pointwise rules only an open window can be left. Under diffusion the blocks handed over
// are completed first, then the rows from diffused_ down are diffused from the plane. A second
// call finds nothing left to do.
void InkConverter::Finish() {
    if (!diffuse_) {
        if (y_ >= 0) Flush();
        return;
    }
    if (beside_ != nullptr) {
        beside_->Drain();
        if (diffused_ >= height_) {
            beside_.reset();
            return;
        }
    }
    if (width_ <= 0 || diffused_ >= height_) return;
    if (plane_.data() == nullptr) HoldRest();  // rows missing: diffused as the plane holds them
    diffusion_->Plane(plane_.data(), diffused_, height_ - diffused_);
    diffused_ = height_;
}

namespace {

// Hands every piece to the converter and shows it to a watcher.
class Watched final : public picture::RowSink {
public:
    // Holds references only, so both sinks must outlive it. The first sink gets each piece before
    // the second; if it throws, the second does not see that piece.
    Watched(picture::RowSink& first, picture::RowSink& second) : first_(first), second_(second) {}
    void SetPalette(const Rgba* colours) override {
        first_.SetPalette(colours);
        second_.SetPalette(colours);
    }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        first_.PutPixels(y, x0, count, format, data);
        second_.PutPixels(y, x0, count, format, data);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        first_.PutRun(y, x0, count, index);
        second_.PutRun(y, x0, count, index);
    }
    // Passed on whole, so that each sink can use its own way of taking rows together.
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, PixelFormat format, const std::uint8_t* data,
                 std::size_t stride) override {
        first_.PutRows(y0, rows, width, format, data, stride);
        second_.PutRows(y0, rows, width, format, data, stride);
    }

private:
    picture::RowSink& first_;
    picture::RowSink& second_;
};

}  // namespace

// Uses a fresh converter for each frame, so no window, palette or diffusion state carries over. If
// reading throws, Finish is not reached and what was held back is not handed on.
void ConvertFrame(picture::Picture& picture, std::int32_t frame, const InkOptions& options, InkSink& sink,
                  picture::RowSink* watch) {
    InkConverter converter(picture.Width(), picture.Height(), options, sink);
    if (watch == nullptr) {
        picture.ReadFrame(frame, converter);
    } else {
        Watched both(converter, *watch);
        picture.ReadFrame(frame, both);
    }
    converter.Finish();
}

}  // namespace dotwright::ink
