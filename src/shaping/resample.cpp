// Scaling by a whole factor and resizing, streaming: each source row, once whole, is
// resampled across. Shrinking down the picture, it is added with its weight into the
// accumulator rows of the result rows it reaches; growing (or keeping the height), it
// is kept until the result rows that take it are made. Either way a result row is
// handed on as soon as its last source row is in, and readers that give rows in order
// keep only two or three rows of the result's width at a time.
#include "shaping/resample.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "errors.hpp"
#include "shaping/rows.hpp"
#include "working_memory.hpp"

namespace dotwright::shaping {
namespace {

using picture::Picture;
using picture::Rgba;
using picture::RowSink;

// The source pixels one result pixel takes along an axis, first to last, the first and
// last with their own weights and those between with `middle`.
struct Taps {
    std::int64_t first, last;
    std::uint64_t firstWeight, lastWeight, middle;
    std::uint64_t Weight(std::int64_t k) const { return k == first ? firstWeight : k == last ? lastWeight : middle; }
};

// One direction of the resampling, from `source` pixels to `result` ones; the weights
// of every result pixel add up to Total().
class Axis {
public:
    enum class Kind : std::uint8_t { Nearest, Area, Linear };
    Axis(std::int64_t source, std::int64_t result, Kind kind) : source_(source), result_(result), kind_(kind) {}

    std::uint64_t Total() const {
        switch (kind_) {
            case Kind::Area: return static_cast<std::uint64_t>(source_);
            case Kind::Linear: return 2 * static_cast<std::uint64_t>(result_);
            case Kind::Nearest: break;
        }
        return 1;
    }

    Taps At(std::int64_t i) const {
        switch (kind_) {
            case Kind::Nearest: {
                const std::int64_t k = i * source_ / result_;
                return {k, k, 1, 1, 1};
            }
            case Kind::Area: {
                // In units of 1 / result source pixels: result pixel i covers [i * source,
                // (i + 1) * source), source pixel k covers [k * result, (k + 1) * result).
                const std::int64_t begin = i * source_, end = begin + source_;
                Taps t{begin / result_, (end - 1) / result_, 0, 0, static_cast<std::uint64_t>(result_)};
                t.firstWeight = static_cast<std::uint64_t>(std::min((t.first + 1) * result_, end) - begin);
                t.lastWeight = t.last == t.first ? t.firstWeight : static_cast<std::uint64_t>(end - t.last * result_);
                return t;
            }
            case Kind::Linear: break;
        }
        // The centre of result pixel i, (i + 1/2) x source / result - 1/2 source pixels,
        // in units of 1 / (2 x result).
        const std::int64_t unit = 2 * result_, at = (2 * i + 1) * source_ - result_;
        const auto total = static_cast<std::uint64_t>(unit);
        if (at <= 0) return {0, 0, total, total, 0};
        const std::int64_t k = at / unit, part = at - k * unit;
        if (k >= source_ - 1) return {source_ - 1, source_ - 1, total, total, 0};
        return {k, k + 1, static_cast<std::uint64_t>(unit - part), static_cast<std::uint64_t>(part), 0};
    }

    // The result pixels that source pixel k is among the taps of: [low, high], found by
    // halving, as the first and last taps only grow with i.
    std::pair<std::int64_t, std::int64_t> Reach(std::int64_t k) const {
        std::int64_t lo = 0, hi = result_;  // the first i whose last tap is k or more
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (At(mid).last >= k) hi = mid; else lo = mid + 1;
        }
        std::int64_t lo2 = lo, hi2 = result_;  // the first i whose first tap is past k
        while (lo2 < hi2) {
            const std::int64_t mid = lo2 + (hi2 - lo2) / 2;
            if (At(mid).first > k) hi2 = mid; else lo2 = mid + 1;
        }
        return {lo, lo2 - 1};
    }

private:
    std::int64_t source_, result_;
    Kind kind_;
};

Axis::Kind KindFor(std::int64_t source, std::int64_t result, bool nearest) {
    if (nearest || source == result) return Axis::Kind::Nearest;
    return result < source ? Axis::Kind::Area : Axis::Kind::Linear;
}

// Sums a result pixel keeps: alpha, colour times alpha, and the plain colour.
constexpr std::size_t kSums = 7;

// The sum of the weights of taps a to b, all within t.
std::uint64_t WeightSum(const Taps& t, std::int64_t a, std::int64_t b) {
    if (t.first == t.last) return t.firstWeight;
    std::uint64_t sum = static_cast<std::uint64_t>(b - a + 1) * t.middle;
    if (a == t.first) sum = sum - t.middle + t.firstWeight;
    if (b == t.last) sum = sum - t.middle + t.lastWeight;
    return sum;
}

class ResampledPicture final : public ShapedPicture {
public:
    ResampledPicture(Picture& source, Size size, bool nearest)
        : ShapedPicture(source),
          size_(size),
          across_(source.Width(), size.width, KindFor(source.Width(), size.width, nearest)),
          down_(source.Height(), size.height, KindFor(source.Height(), size.height, nearest)),
          shrinksDown_(KindFor(source.Height(), size.height, nearest) == Axis::Kind::Area) {}

    std::int32_t Width() const override { return size_.width; }
    std::int32_t Height() const override { return size_.height; }

    // Only the result pixels in `area` are made, from the source pixels their taps reach.
    void ReadArea(std::int32_t frame, const picture::Area& area, RowSink& sink) override {
        if (size_.width <= 0 || size_.height <= 0) return;
        const std::int64_t x0 = across_.At(area.x).first, x1 = across_.At(std::int64_t{area.x} + area.width - 1).last + 1;
        const std::int64_t y0 = down_.At(area.y).first, y1 = down_.At(std::int64_t{area.y} + area.height - 1).last + 1;
        const picture::Area from{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                                 static_cast<std::int32_t>(y1 - y0)};
        Accumulator accumulator(*this, area, from, sink);
        source_.ReadArea(frame, from, accumulator);
    }

private:
    class Accumulator final : public ColourPieces {
    public:
        Accumulator(const ResampledPicture& r, const picture::Area& area, const picture::Area& from, RowSink& next)
            : r_(r),
              area_(area),
              from_(from),
              next_(next),
              sums_(static_cast<std::size_t>(area.width) * kSums),
              held_(MemoryProduct(static_cast<std::uint64_t>(area.width), (r.shrinksDown_ ? 1 : 2) * kSums * 8 + 4), What()),
              across_(sums_),
              out_(static_cast<std::size_t>(area.width)),
              total_(r.across_.Total() * r.down_.Total()),
              row_(r.shrinksDown_ ? 0 : across_.size()) {}

    private:
        struct Pending {
            WorkingMemory counted;
            std::vector<std::uint64_t> sums;
            std::int64_t missing;  // source rows still to come
        };
        struct Held {
            WorkingMemory counted;
            std::vector<std::uint64_t> sums;
            std::int64_t uses;  // result rows still to be made of it
        };

        std::string What() const { return "Resampling rows of " + std::to_string(area_.width) + " pixels"; }
        std::uint64_t RowBytes() const { return sums_ * sizeof(std::uint64_t); }

        // The part of a piece of source row k that the area's taps reach, and the row's
        // sums cleared when it begins.
        Span Begin(std::int32_t k, std::int32_t x0, std::int32_t count) {
            if (k < from_.y || k - from_.y >= from_.height) return Span{};
            const Span s = Within(x0, count, from_.x, std::int64_t{from_.x} + from_.width);
            if (s.count != 0 && k != rowNumber_) {
                rowNumber_ = k;
                filled_ = 0;
                cursor_ = area_.x;
                std::fill(across_.begin(), across_.end(), 0);
            }
            return s;
        }

        // Adds source pixels [a, b] of the row, each weighed by `add`, to the result
        // pixels whose taps take them.
        template <class Add>
        void Across(std::int64_t a, std::int64_t b, Add&& add) {
            const std::int64_t end = std::int64_t{area_.x} + area_.width;
            for (std::int64_t i = cursor_; i < end; ++i) {
                const Taps t = r_.across_.At(i);
                if (t.first > b) break;
                const std::int64_t from = std::max(t.first, a), to = std::min(t.last, b);
                if (from <= to) add(&across_[static_cast<std::size_t>(i - area_.x) * kSums], t, from, to);
                // Taps only move right: a pixel whose last tap has come is done.
                if (t.last <= b && i == cursor_) cursor_ = i + 1;
            }
        }

        void Pixels(std::int32_t k, std::int32_t x0, const Rgba* pixels, std::int32_t count) override {
            const Span s = Begin(k, x0, count);
            if (s.count == 0) return;
            Across(s.x, std::int64_t{s.x} + s.count - 1, [&](std::uint64_t* sum, const Taps& t, std::int64_t from, std::int64_t to) {
                for (std::int64_t x = from; x <= to; ++x) {
                    const Rgba p = pixels[x - x0];
                    const std::uint64_t weight = t.Weight(x), alpha = p.a * weight;
                    sum[0] += alpha;
                    sum[1] += p.r * alpha, sum[2] += p.g * alpha, sum[3] += p.b * alpha;
                    sum[4] += p.r * weight, sum[5] += p.g * weight, sum[6] += p.b * weight;
                }
            });
            Done(k, s.count);
        }

        void Run(std::int32_t k, std::int32_t x0, std::int32_t count, Rgba p) override {
            const Span s = Begin(k, x0, count);
            if (s.count == 0) return;
            Across(s.x, std::int64_t{s.x} + s.count - 1, [&](std::uint64_t* sum, const Taps& t, std::int64_t from, std::int64_t to) {
                const std::uint64_t weight = WeightSum(t, from, to), alpha = p.a * weight;
                sum[0] += alpha;
                sum[1] += p.r * alpha, sum[2] += p.g * alpha, sum[3] += p.b * alpha;
                sum[4] += p.r * weight, sum[5] += p.g * weight, sum[6] += p.b * weight;
            });
            Done(k, s.count);
        }

        void Done(std::int32_t k, std::int32_t count) {
            filled_ += count;
            if (filled_ == from_.width) Row(k);
        }

        // Source row k, resampled across, into the result rows it reaches.
        void Row(std::int32_t k) {
            auto [low, high] = r_.down_.Reach(k);
            low = std::max<std::int64_t>(low, area_.y);
            high = std::min<std::int64_t>(high, std::int64_t{area_.y} + area_.height - 1);
            if (!r_.shrinksDown_) return Hold(k, low, high);
            for (std::int64_t j = low; j <= high; ++j) {
                auto found = pending_.find(j);
                if (found == pending_.end()) {
                    const Taps t = r_.down_.At(j);
                    WorkingMemory counted(RowBytes(), What());
                    found = pending_.emplace(j, Pending{std::move(counted), std::vector<std::uint64_t>(sums_), t.last - t.first + 1}).first;
                }
                const std::uint64_t weight = r_.down_.At(j).Weight(k);
                std::vector<std::uint64_t>& sums = found->second.sums;
                for (std::size_t n = 0; n < sums.size(); ++n) sums[n] += across_[n] * weight;
                if (--found->second.missing == 0) {
                    Emit(static_cast<std::int32_t>(j), sums);
                    pending_.erase(found);
                }
            }
        }

        // Keeps source row k, resampled across, for result rows low to high (two taps
        // at most each), and makes those whose taps are all in.
        void Hold(std::int64_t k, std::int64_t low, std::int64_t high) {
            if (low > high) return;
            held_rows_.emplace(k, Held{WorkingMemory(RowBytes(), What()), across_, high - low + 1});
            for (std::int64_t j = low; j <= high; ++j) {
                const Taps t = r_.down_.At(j);
                bool ready = true;
                for (std::int64_t kk = t.first; kk <= t.last; ++kk) ready = ready && held_rows_.count(kk) != 0;
                if (!ready) continue;
                std::fill(row_.begin(), row_.end(), 0);
                for (std::int64_t kk = t.first; kk <= t.last; ++kk) {
                    const std::vector<std::uint64_t>& sums = held_rows_.at(kk).sums;
                    const std::uint64_t weight = t.Weight(kk);
                    for (std::size_t n = 0; n < row_.size(); ++n) row_[n] += sums[n] * weight;
                }
                Emit(static_cast<std::int32_t>(j), row_);
                for (std::int64_t kk = t.first; kk <= t.last; ++kk) {
                    const auto found = held_rows_.find(kk);
                    if (--found->second.uses == 0) held_rows_.erase(found);
                }
            }
        }

        void Emit(std::int32_t y, const std::vector<std::uint64_t>& sums) {
            auto mean = [](std::uint64_t sum, std::uint64_t weight) {
                return static_cast<std::uint8_t>((sum + weight / 2) / weight);
            };
            for (std::size_t i = 0; i < out_.size(); ++i) {
                const std::uint64_t* s = &sums[i * kSums];
                if (s[0] != 0) {
                    out_[i] = Rgba{mean(s[1], s[0]), mean(s[2], s[0]), mean(s[3], s[0]), mean(s[0], total_)};
                } else {
                    // Nothing but transparent pixels: the plain mean of their colours.
                    out_[i] = Rgba{mean(s[4], total_), mean(s[5], total_), mean(s[6], total_), 0};
                }
            }
            PutColours(next_, y, area_.x, out_.data(), static_cast<std::int32_t>(out_.size()));
        }

        const ResampledPicture& r_;
        picture::Area area_, from_;  // asked of this step; asked of the source
        RowSink& next_;
        std::size_t sums_;                   // of one row of the area
        WorkingMemory held_;                 // the rows below, checked before they are allocated
        std::vector<std::uint64_t> across_;  // the source row resampled across
        std::vector<Rgba> out_;
        std::uint64_t total_;
        std::map<std::int64_t, Pending> pending_;  // shrinking: result rows by number
        std::map<std::int64_t, Held> held_rows_;   // growing: source rows by number
        std::vector<std::uint64_t> row_;           // growing: the sums of one result row
        std::int32_t rowNumber_ = -1, filled_ = 0;
        std::int64_t cursor_ = 0;  // the first result pixel of the row still taking pixels
    };

    Size size_;
    Axis across_, down_;
    bool shrinksDown_;
};

// Keeps every sum below 2^64: colour times alpha times weight.
void CheckWeights(const Picture& source, Size size, bool nearest) {
    const Axis across(source.Width(), size.width, KindFor(source.Width(), size.width, nearest));
    const Axis down(source.Height(), size.height, KindFor(source.Height(), size.height, nearest));
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / (255u * 255u);
    if (across.Total() > limit / down.Total())
        throw SettingsError("Cannot resize " + std::to_string(source.Width()) + " x " +
                            std::to_string(source.Height()) + " pixels to " + std::to_string(size.width) + " x " +
                            std::to_string(size.height) + " in one step: change the size less");
}

}  // namespace

std::unique_ptr<Picture> ScalePicture(Picture& source, std::int32_t factor) {
    if (factor < 1 || factor > 64)
        throw SettingsError("Invalid scale " + std::to_string(factor) + ": it must be a whole number from 1 to 64");
    const std::int64_t w = std::int64_t{source.Width()} * factor, h = std::int64_t{source.Height()} * factor;
    picture::CheckPictureSize(w, h);
    const Size size{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    return std::make_unique<ResampledPicture>(source, size, true);
}

std::unique_ptr<Picture> ResizePicture(Picture& source, Size size) {
    if (size.width < 0 || size.height < 0 || (size.width == 0 && size.height == 0))
        throw SettingsError("Invalid size " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                            ": give both sides, or one and 0 for the other");
    const std::int64_t sw = source.Width(), sh = source.Height();
    if (sw <= 0 || sh <= 0) return std::make_unique<ResampledPicture>(source, Size{0, 0}, false);
    std::int64_t w = size.width, h = size.height;
    if (w == 0) w = std::max<std::int64_t>(1, (sw * h + sh / 2) / sh);
    if (h == 0) h = std::max<std::int64_t>(1, (sh * w + sw / 2) / sw);
    picture::CheckPictureSize(w, h);
    const Size result{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    CheckWeights(source, result, false);
    return std::make_unique<ResampledPicture>(source, result, false);
}

}  // namespace dotwright::shaping
