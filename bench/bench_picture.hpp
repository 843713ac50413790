#pragma once
// The benchmark's test picture: shapes, text-like strokes, noise and a dithered ramp in
// palette colours, encoded as Windows bitmaps of several depths. Every encoding shows
// the same black pixels, so all of them pack to the same array.

#include <cstdint>
#include <vector>

namespace dwbench {

enum class Depth { OneBit, EightBit, TwentyFourBit, Rle8 };

// Palette indexes of a size x size picture, row 0 = top row.
class Canvas {
public:
    explicit Canvas(int size);
    int Size() const { return n_; }
    std::uint8_t At(int x, int y) const { return px_[Index(x, y)]; }
    void Set(int x, int y, std::uint8_t v);
    void Rect(int x0, int y0, int w, int h, std::uint8_t v);
    // A disc, or a ring when `thickness` > 0.
    void Disc(int cx, int cy, int r, int thickness, std::uint8_t v);
    void Line(int x0, int y0, int x1, int y1, int width, std::uint8_t v);

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(x);
    }
    int n_;
    std::vector<std::uint8_t> px_;
};

// The test picture at `size` x `size`; the same size always gives the same picture.
Canvas MakePicture(int size);

// The bitmap file bytes (40-byte header, bottom-up rows).
std::vector<std::uint8_t> EncodeBitmap(const Canvas& c, Depth depth);

}  // namespace dwbench
