/*
 * Cuts a stored plane down to few levels or colours and carries what a pixel lost to neighbours
 * not yet visited. DiffuseValues chooses how a pixel is quantized and whether its result is a byte
 * or a wider word; grey goes on to DiffuseLevels, colour and palette to the template Diffuse.
 * Diffuse walks the rows from the top and each row from the left, and hands a row to the sink in
 * pieces once its last pixel is settled. The plane has to be complete before the walk starts.
 */
#include "ink/value_diffusion.hpp"

#include "ink/diffusion.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "ink/values.hpp"

namespace dotwright::ink {
namespace {

using picture::kPiecePixels;

// One channel's levels: the level of a value (clamped to 0..255 first) and the value
// the display shows for it, looked up for every value.
class Levels {
public:
    // Both divisions round to the nearest, and maxLevel must be 1 to 255. With 31, a value of 5
    // gives (155 + 127) / 255 = level 1, shown as (255 + 15) / 31 = 8.
    explicit Levels(int maxLevel) {
        for (int v = 0; v < 256; ++v) {
            const int level = (v * maxLevel + 127) / 255;
            level_[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(level);
            shown_[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((level * 255 + maxLevel / 2) / maxLevel);
        }
    }
    std::uint8_t Level(int v) const { return level_[Index(v)]; }
    int Shown(int v) const { return shown_[Index(v)]; }

private:
    // Carried errors push values below 0 or above 255, so the tables are entered through this
    // clamp.
    static std::size_t Index(int v) { return static_cast<std::size_t>(std::clamp(v, 0, 255)); }
    std::array<std::uint8_t, 256> level_{};
    std::array<std::uint8_t, 256> shown_{};
};

// Diffuses the plane; `quantize(v, shown)` takes the C values a pixel would have (the
// stored ones plus their errors), sets the C values the display shows for the pixel's
// result, and returns the result. Errors waiting for the rows below are kept in three
// rows (this one, the next, the one after) with two columns of margin on each side, in
// sixteenths (Floyd-Steinberg) or eighths (Atkinson).
template <std::size_t C, class Value, class Quantize>
void Diffuse(const std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, Quantize quantize,
             ValueSink& sink) {
    const std::size_t span = (static_cast<std::size_t>(width) + 4) * C;
    std::vector<std::int32_t> store(3 * span, 0);
    // The pointers skip the left margin, so next[i - k] at the first pixel and here[i + 2 * k] at
    // the last stay inside the store without a test.
    std::int32_t* rows[3] = {store.data() + 2 * C, store.data() + span + 2 * C, store.data() + 2 * span + 2 * C};
    const int shift = atkinson ? 3 : 4;
    std::vector<Value> row(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * C;
        std::int32_t* here = rows[0];
        std::int32_t* next = rows[1];
        std::int32_t* after = rows[2];
        for (std::int32_t x = 0; x < width; ++x) {
            int v[C], shown[C];
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(C);
            // Errors are summed unscaled and divided only here, so no share is rounded on its own.
            for (std::size_t c = 0; c < C; ++c) v[c] = in[at + static_cast<std::ptrdiff_t>(c)] + (here[at + static_cast<std::ptrdiff_t>(c)] >> shift);
            row[static_cast<std::size_t>(x)] = quantize(v, shown);
            for (std::size_t c = 0; c < C; ++c) {
                // The error is taken from the unclamped value: 300 shown as 255 passes on 45, not
                // 0.
                const std::int32_t e = v[c] - shown[c];
                const std::ptrdiff_t i = at + static_cast<std::ptrdiff_t>(c);
                constexpr auto k = static_cast<std::ptrdiff_t>(C);
                // Atkinson hands on six shares of an eighth and drops the other quarter of the
                // error; Floyd-Steinberg's 7 + 3 + 5 + 1 sixteenths hand on the whole.
                if (atkinson) {
                    here[i + k] += e, here[i + 2 * k] += e;
                    next[i - k] += e, next[i] += e, next[i + k] += e;
                    after[i] += e;
                } else {
                    here[i + k] += 7 * e;
                    next[i - k] += 3 * e, next[i] += 5 * e, next[i + k] += e;
                }
            }
        }
        for (std::int32_t x0 = 0; x0 < width; x0 += kPiecePixels) {
            const std::int32_t n = std::min(kPiecePixels, width - x0);
            if constexpr (sizeof(Value) == 1) sink.PutValues(y, x0, row.data() + x0, n);
            else sink.PutWideValues(y, x0, row.data() + x0, n);
        }
        // This row's errors are spent: it becomes the row after next.
        std::fill(here - 2 * C, here - 2 * C + span, 0);
        // The row is cleared, margins included, before the rotation, or its old errors would be
        // added again two rows later.
        rows[0] = next, rows[1] = after, rows[2] = here;
    }
}

}  // namespace

void DiffuseValues(std::uint8_t* plane, std::int32_t width, std::int32_t height, const InkOptions& o,
                   ValueSink& sink) {
    const bool atkinson = o.rule == Rule::Atkinson;
    switch (o.values.kind) {
        case Values::Kind::Grey:
            DiffuseLevels(plane, width, height, atkinson, o.values.greyBits, o.invert, sink);
            return;
        case Values::Kind::Colour: {
            const ChannelBits b = ChannelBitsOf(o.values.colour);
            const Levels red((1 << b.red) - 1), green((1 << b.green) - 1), blue((1 << b.blue) - 1);
            const ColourFormat format = o.values.colour;
            auto quantize = [&](const int* v, int* shown) {
                shown[0] = red.Shown(v[0]), shown[1] = green.Shown(v[1]), shown[2] = blue.Shown(v[2]);
                return AssembleColour(red.Level(v[0]), green.Level(v[1]), blue.Level(v[2]), format);
            };
            // More than 8 bits needs PutWideValues; the same limit decides the buffers in
            // ValueConverter.
            if (b.red + b.green + b.blue > 8) {
                Diffuse<3, std::uint32_t>(plane, width, height, atkinson, quantize, sink);
            } else {
                // Three, three and two bits fill a byte exactly, so the cast loses nothing.
                Diffuse<3, std::uint8_t>(
                    plane, width, height, atkinson,
                    [&](const int* v, int* shown) { return static_cast<std::uint8_t>(quantize(v, shown)); }, sink);
            }
            return;
        }
        case Values::Kind::Palette: {
            const std::vector<picture::Rgba>& palette = o.values.palette;
            Diffuse<3, std::uint8_t>(
                plane, width, height, atkinson,
                [&](const int* v, int* shown) {
                    // Clamping serves only the search, since Rgba holds bytes; Diffuse still
                    // measures the error from v.
                    auto clamp = [](int c) { return static_cast<std::uint8_t>(std::clamp(c, 0, 255)); };
                    const std::uint8_t index = NearestColour(picture::Rgba{clamp(v[0]), clamp(v[1]), clamp(v[2]), 255}, palette);
                    const picture::Rgba p = palette[index];
                    shown[0] = p.r, shown[1] = p.g, shown[2] = p.b;
                    return index;
                },
                sink);
            return;
        }
        // Nothing is put for ink; ValueConverter refuses that kind in its constructor.
        case Values::Kind::Ink: break;
    }
}

}  // namespace dotwright::ink
