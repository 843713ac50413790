// GIF frames as a viewer shows them. The first frame goes straight to the sink; later
// ones are drawn on a canvas kept between calls, each over what the one before left
// once its disposal is done. The canvas holds indexes into one palette of every colour
// the frames can draw when those fit 256 entries with the blank canvas, and colours
// otherwise.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "picture/gif.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

static_assert(sizeof(Rgba) == 4, "canvas rows are handed over as Rgba8");

// The data sub-blocks of one image, as spans for the decoder.
class DataBlocks final : public GifCodeBytes {
public:
    DataBlocks(InputFile& file, std::uint64_t offset, std::int32_t frame) : in_(file, offset, file.Size(), kGifReadBuffer), frame_(frame) {}
    bool Next(const std::uint8_t*& data, std::size_t& size) override {
        if (ended_) return false;
        const std::uint8_t* n = in_.Take(1);
        if (n == nullptr) DataEndsEarly();
        if (*n == 0) {
            ended_ = true;
            return false;
        }
        size = *n;
        data = in_.Take(size);
        if (data == nullptr) DataEndsEarly();
        return true;
    }

private:
    // The file was whole at load: it has been cut since.
    [[noreturn]] void DataEndsEarly() const { EndsEarly("GIF", "in the image data of frame " + std::to_string(frame_ + 1)); }

    picture::ByteReader in_;
    std::int32_t frame_;
    bool ended_ = false;
};

// Fully transparent pixels, for pieces of rows no frame has drawn.
const std::uint8_t* TransparentPixels(std::int32_t& count) {
    static const std::array<Rgba, 1024> pixels = [] {
        std::array<Rgba, 1024> a;
        a.fill(kGifTransparent);
        return a;
    }();
    count = static_cast<std::int32_t>(pixels.size());
    return reinterpret_cast<const std::uint8_t*>(pixels.data());
}

// Where a frame meets the canvas.
struct Clip {
    std::int32_t x0, x1, y0, y1;
};

// The colours of a canvas of indexes: entry 0 the blank canvas (where it is ever
// shown), then every colour a frame can draw, each once, so that a frame's indexes map
// through 256 bytes.
class MergedPalette {
public:
    MergedPalette() { Clear(true); }
    void Clear(bool blank) {
        slots_.fill(kEmpty);
        colours_.fill(kGifTransparent);
        size_ = 0;
        if (blank) Add(kGifTransparent);
    }
    // The entry of `c`, made if new; -1 when all 256 are taken by other colours.
    int Add(Rgba c) {
        std::size_t s = Slot(c);
        if (slots_[s] != kEmpty) return slots_[s];
        if (size_ == kPaletteSize) return -1;
        colours_[size_] = c;
        slots_[s] = static_cast<std::int16_t>(size_);
        return static_cast<int>(size_++);
    }
    // The entry of `c`, -1 for a colour never added.
    int Find(Rgba c) const { return slots_[Slot(c)]; }
    const Rgba* Colours() const { return colours_.data(); }

private:
    static constexpr std::int16_t kEmpty = -1;
    static constexpr std::size_t kSlots = 1024;  // four times the entries: probes stay short

    static std::uint32_t Key(Rgba c) {
        return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
    }
    // Where `c` is, or the empty slot where it would go.
    std::size_t Slot(Rgba c) const {
        std::size_t s = (Key(c) * 2654435761u) >> 22;
        while (slots_[s] != kEmpty && !(colours_[static_cast<std::size_t>(slots_[s])] == c)) s = (s + 1) % kSlots;
        return s;
    }

    std::array<std::int16_t, kSlots> slots_;
    std::array<Rgba, kPaletteSize> colours_;
    std::size_t size_ = 0;
};

class GifPicture final : public Picture {
public:
    GifPicture(std::unique_ptr<InputFile> file, GifLayout layout) : file_(std::move(file)), layout_(std::move(layout)) {}

    const char* FormatName() const override { return "GIF"; }
    std::int32_t Width() const override { return layout_.width; }
    std::int32_t Height() const override { return layout_.height; }
    std::int32_t FrameCount() const override { return static_cast<std::int32_t>(layout_.frames.size()); }
    std::int32_t FrameDelay(std::int32_t frame) const override {
        if (frame < 0 || frame >= FrameCount()) return 0;
        // Chromium and Firefox show 0 and 1 hundredth as 10, the pace such animations
        // were made to be seen at; the firmware shows them as the browsers do.
        const std::int32_t delay = layout_.frames[static_cast<std::size_t>(frame)].delay;
        return 10 * (delay <= 1 ? 10 : delay);
    }

    void ReadFrame(std::int32_t frame, RowSink& sink) override { ReadArea(frame, Area{0, 0, Width(), Height()}, sink); }

    // Every frame is decoded whole; only the area's rows and columns are handed over, so
    // that a huge screen shown in part costs what is shown.
    void ReadArea(std::int32_t frame, const Area& area, RowSink& sink) override {
        if (frame < 0 || frame >= FrameCount()) throw std::out_of_range("GIF frame " + std::to_string(frame));
        if (!lzw_) lzw_ = std::make_unique<LzwDecoder>();
        const Clip shown{area.x, area.x + area.width, area.y, area.y + area.height};
        if (frame == 0) return StreamFirst(sink, shown);
        Compose(frame);
        PutCanvas(sink, shown);
    }

    // The first frame streams; later ones are drawn on the canvas, of indexes or colours.
    std::uint64_t ReadingMemory(std::int32_t frames) const override { return frames > 1 ? CanvasMemory() : 0; }
    bool RowsFromTheTop() const override { return layout_.frames.empty() || !layout_.frames[0].interlaced; }

private:
    // Where any frame draws.
    Clip Box() const {
        Clip box{layout_.width, 0, layout_.height, 0};
        for (const GifFrame& f : layout_.frames) {
            const Clip c = ClipOf(f);
            if (c.x1 <= c.x0 || c.y1 <= c.y0) continue;
            box = Clip{std::min(box.x0, c.x0), std::max(box.x1, c.x1), std::min(box.y0, c.y0), std::max(box.y1, c.y1)};
        }
        return box.x1 <= box.x0 || box.y1 <= box.y0 ? Clip{0, 0, 0, 0} : box;
    }

    // The canvas over the box, and what a frame that puts back what it covered saves: a
    // byte a pixel when the frames' colours fit one palette, else four.
    std::uint64_t CanvasMemory() const {
        Plan();
        const Clip& b = box_;
        std::uint64_t pixels = static_cast<std::uint64_t>(b.x1 - b.x0) * static_cast<std::uint64_t>(b.y1 - b.y0), saved = 0;
        for (const GifFrame& f : layout_.frames) {
            const Clip c = ClipOf(f);
            if (f.disposal == 3 && c.x1 > c.x0 && c.y1 > c.y0)
                saved = std::max(saved, static_cast<std::uint64_t>(c.x1 - c.x0) * static_cast<std::uint64_t>(c.y1 - c.y0));
        }
        return (pixels + saved) * (indexed_ ? 1 : sizeof(Rgba));
    }

    // The box, and whether the canvas can hold indexes: every colour that a frame's codes
    // can give (indexes below 2^code size, at most 256) and the blank canvas in one
    // palette; without the blank canvas where it is never shown (so that a full table
    // fits). Frames wholly off the screen draw nothing and bring no colour.
    void Plan() const {
        if (planned_) return;
        box_ = Box();
        if (!merged_) merged_ = std::make_unique<MergedPalette>();
        blankEntry_ = true;
        opaque_ = false;
        indexed_ = Merge();
        if (!indexed_ && BlankNeverShown()) {
            // Nor is any transparent pixel when the first frame has none: a transparent
            // pixel only shows over one, so later frames' transparent indexes draw nothing.
            blankEntry_ = false;
            opaque_ = layout_.frames[0].transparent < 0;
            indexed_ = Merge();
        }
        planned_ = true;
    }

    // Whether the first frame covers the box and no frame clears a place again: then each
    // composed frame has every pixel of the box drawn.
    bool BlankNeverShown() const {
        const Clip c = ClipOf(layout_.frames[0]);
        const Clip& b = box_;
        if (c.x0 != b.x0 || c.x1 != b.x1 || c.y0 != b.y0 || c.y1 != b.y1 || b.x1 <= b.x0 || b.y1 <= b.y0) return false;
        for (std::size_t k = 0; k + 1 < layout_.frames.size(); ++k) {
            const std::uint8_t d = layout_.frames[k].disposal;
            if (d == 2 || (d == 3 && k == 0)) return false;
        }
        return true;
    }

    bool Merge() const {
        merged_->Clear(blankEntry_);
        bool fits = true;
        std::array<std::array<bool, 9>, kPaletteSize + 1> seen{};  // global-table frames by transparent index and code size
        for (std::size_t k = 0; k < layout_.frames.size() && fits; ++k) {
            const GifFrame& f = layout_.frames[k];
            const Clip c = ClipOf(f);
            if (c.x1 <= c.x0 || c.y1 <= c.y0) continue;
            if (f.localColours == 0) {
                bool& done = seen[static_cast<std::size_t>(f.transparent + 1)][static_cast<std::size_t>(std::min(f.codeSize, 8))];
                if (done) continue;
                done = true;
            }
            const std::array<Rgba, kPaletteSize> palette = Palette(static_cast<std::int32_t>(k));
            for (std::size_t i = 0; i < Indexes(f) && fits; ++i)
                if (!Unseen(f, i)) fits = merged_->Add(palette[i]) >= 0;
        }
        return fits;
    }

    // Whether index `i` of frame `f` never reaches the canvas.
    bool Unseen(const GifFrame& f, std::size_t i) const { return opaque_ && static_cast<std::int32_t>(i) == f.transparent; }

    // How many indexes the frame's codes can give.
    static std::size_t Indexes(const GifFrame& f) { return f.codeSize >= 8 ? kPaletteSize : std::size_t{1} << f.codeSize; }

    Clip ClipOf(const GifFrame& f) const {
        return Clip{std::min(f.left, layout_.width), std::min(f.left + f.width, layout_.width),
                    std::min(f.top, layout_.height), std::min(f.top + f.height, layout_.height)};
    }

    // The frame's colours, past the table opaque black, its transparent index its own
    // colour with alpha 0 (so that a rule reading colours alone sees what the file holds).
    std::array<Rgba, kPaletteSize> Palette(std::int32_t index) const {
        const GifFrame& f = layout_.frames[static_cast<std::size_t>(index)];
        std::array<Rgba, kPaletteSize> palette;
        palette.fill(Rgba{0, 0, 0, 255});
        if (f.localColours == 0 && layout_.globalColours == 0) {
            for (std::size_t i = 0; i < kPaletteSize; ++i) {
                const auto v = static_cast<std::uint8_t>(i);
                palette[i] = Rgba{v, v, v, 255};
            }
        } else if (f.localColours == 0) {
            std::copy_n(layout_.global.begin(), layout_.globalColours, palette.begin());
        } else {
            picture::ByteReader in(*file_, f.localTable, file_->Size(), kGifReadBuffer);
            const std::uint8_t* p = in.Take(3 * std::size_t{f.localColours});
            if (p == nullptr) EndsEarly("GIF", "in the local colour table of frame " + std::to_string(index + 1));
            for (std::size_t i = 0; i < f.localColours; ++i) palette[i] = Rgba{p[3 * i], p[3 * i + 1], p[3 * i + 2], 255};
        }
        if (f.transparent >= 0) palette[static_cast<std::size_t>(f.transparent)].a = 0;
        return palette;
    }

    // An index that no colour of the frame's table has, for literals of more than 8
    // bits; -1 when all 256 are colours.
    int PastTable(const GifFrame& f) const {
        const std::uint32_t colours = f.localColours != 0 ? f.localColours : layout_.globalColours != 0 ? layout_.globalColours : 256;
        return colours < kPaletteSize ? static_cast<int>(colours) : -1;
    }

    // Decodes frame `index` and hands each of its rows to onRow(y within the frame,
    // indexes), in the order they are stored.
    template <class OnRow>
    void Decode(std::int32_t index, OnRow&& onRow) {
        const GifFrame& f = layout_.frames[static_cast<std::size_t>(index)];
        row_.resize(static_cast<std::size_t>(f.width));
        DataBlocks blocks(*file_, f.data, index);
        lzw_->Start(f.codeSize, PastTable(f));
        static constexpr std::int32_t kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        const int passes = f.interlaced ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const std::int32_t step = f.interlaced ? kPasses[pass][1] : 1;
            for (std::int32_t y = f.interlaced ? kPasses[pass][0] : 0; y < f.height; y += step) {
                if (lzw_->Read(blocks, row_.data(), row_.size()) != row_.size()) {
                    const std::string number = std::to_string(index + 1);
                    if (lzw_->State() == LzwDecoder::Status::BadCode) Malformed("GIF", "bad LZW code in frame " + number);
                    Truncated("GIF", "the image data of frame " + number + " ends before its last pixel");
                }
                onRow(y, row_.data());
            }
        }
    }

    // The first frame over a transparent canvas, without one: its rows as indexes,
    // the rest of the canvas as a palette entry no pixel uses, if there is one.
    void StreamFirst(RowSink& sink, const Clip& shown) {
        const GifFrame& f = layout_.frames[0];
        std::array<Rgba, kPaletteSize> palette = Palette(0);
        // Below 8 bits no code gives index 255.
        const int spare = f.codeSize < 8 ? 255 : -1;
        if (spare >= 0) palette[static_cast<std::size_t>(spare)] = kGifTransparent;
        const Clip c = ClipOf(f);
        if (spare < 0) {
            // Every index may be a colour: the rows the frame misses take a palette of
            // their own, so that an empty screen costs runs, not pixels.
            BlankRows(sink, c.y0, c.y1, shown);
        }
        sink.SetPalette(palette.data());
        const auto transparent = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
            x0 = std::max(x0, shown.x0), x1 = std::min(x1, shown.x1);
            if (x1 <= x0) return;
            if (spare >= 0) {
                if (x1 > x0) sink.PutRun(y, x0, x1 - x0, static_cast<std::uint8_t>(spare));
                return;
            }
            std::int32_t chunk = 0;
            const std::uint8_t* pixels = TransparentPixels(chunk);
            for (std::int32_t x = x0; x < x1; x += chunk) sink.PutPixels(y, x, std::min(chunk, x1 - x), PixelFormat::Rgba8, pixels);
        };
        const std::int32_t x0 = std::max(c.x0, shown.x0), x1 = std::min(c.x1, shown.x1);
        Decode(0, [&](std::int32_t y, const std::uint8_t* indexes) {
            const std::int32_t cy = f.top + y;
            if (cy >= layout_.height || cy < shown.y0 || cy >= shown.y1) return;
            transparent(cy, shown.x0, c.x0);
            if (x1 > x0) sink.PutPixels(cy, x0, x1 - x0, PixelFormat::Index8, indexes + (x0 - f.left));
            transparent(cy, c.x1, shown.x1);
        });
        if (spare >= 0)
            for (std::int32_t y = shown.y0; y < shown.y1; ++y)
                if (y < c.y0 || y >= c.y1) transparent(y, shown.x0, shown.x1);
    }

    // The rows of `shown` outside [y0, y1), wholly transparent, as runs of a palette that is.
    void BlankRows(RowSink& sink, std::int32_t y0, std::int32_t y1, const Clip& shown) const {
        std::array<Rgba, kPaletteSize> blank;
        blank.fill(kGifTransparent);
        sink.SetPalette(blank.data());
        if (shown.x1 <= shown.x0) return;
        for (std::int32_t y = shown.y0; y < shown.y1; ++y)
            if (y < y0 || y >= y1) sink.PutRun(y, shown.x0, shown.x1 - shown.x0, 0);
    }

    // The canvas, which covers the frames' bounding box: outside it every later frame is
    // blank. Rows come from the top, so that nothing downstream has to hold them.
    void PutCanvas(RowSink& sink, const Clip& shown) {
        const Clip& b = box_;
        std::array<Rgba, kPaletteSize> blank;
        blank.fill(kGifTransparent);
        // Entry 0 is the blank canvas in both palettes, unless the merged one has none:
        // the screen around the box then takes the blank palette.
        const Rgba* inside = indexed_ ? merged_->Colours() : blank.data();
        const Rgba* around = indexed_ && !blankEntry_ ? blank.data() : inside;
        const Rgba* current = nullptr;
        const auto use = [&](const Rgba* palette) {
            if (palette != current) sink.SetPalette(current = palette);
        };
        const auto blankRun = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
            x0 = std::max(x0, shown.x0), x1 = std::min(x1, shown.x1);
            if (x1 <= x0) return;
            use(around);
            sink.PutRun(y, x0, x1 - x0, 0);
        };
        const auto span = static_cast<std::size_t>(b.x1 - b.x0);
        const std::int32_t left = std::max(b.x0, shown.x0), right = std::min(b.x1, shown.x1);
        use(inside);
        for (std::int32_t y = shown.y0; y < shown.y1; ++y) {
            if (y < b.y0 || y >= b.y1) {
                blankRun(y, shown.x0, shown.x1);
                continue;
            }
            blankRun(y, shown.x0, b.x0);
            use(inside);
            const std::size_t at = span * static_cast<std::size_t>(y - b.y0);
            for (std::int32_t x = left; x < right; x += kPiecePixels) {
                const std::int32_t n = std::min(kPiecePixels, right - x);
                const auto from = at + static_cast<std::size_t>(x - b.x0);
                if (!indexed_) {
                    sink.PutPixels(y, x, n, PixelFormat::Rgba8, reinterpret_cast<const std::uint8_t*>(colours_.data() + from));
                    continue;
                }
                const std::uint8_t* p = indexes_.data() + from;
                // A piece of one index (as a cleared rectangle is) goes as a run.
                if (std::memcmp(p, p + 1, static_cast<std::size_t>(n - 1)) == 0) sink.PutRun(y, x, n, p[0]);
                else sink.PutPixels(y, x, n, PixelFormat::Index8, p);
            }
            blankRun(y, b.x1, shown.x1);
        }
    }

    // Brings the canvas to frame `frame` (1 or later), from the first frame if it
    // holds a later one.
    void Compose(std::int32_t frame) {
        if (!boxed_) {
            Plan();
            const auto boxW = static_cast<std::uint64_t>(box_.x1 - box_.x0), boxH = static_cast<std::uint64_t>(box_.y1 - box_.y0);
            held_ = WorkingMemory(CanvasMemory(), "Composing GIF frames of " + std::to_string(boxW) + " x " + std::to_string(boxH) + " pixels");
            if (boxW * boxH > colours_.max_size()) throw std::bad_alloc();
            if (indexed_) indexes_.resize(static_cast<std::size_t>(boxW * boxH));
            else colours_.resize(static_cast<std::size_t>(boxW * boxH));
            boxed_ = true;
        }
        if (indexed_) ComposeOn(indexes_, savedIndexes_, frame);
        else ComposeOn(colours_, savedColours_, frame);
    }

    template <class Pixel>
    void ComposeOn(std::vector<Pixel>& canvas, std::vector<Pixel>& saved, std::int32_t frame) {
        if (shown_ < kBlank || shown_ > frame) {
            std::fill(canvas.begin(), canvas.end(), Blank(Pixel{}));
            shown_ = kBlank;
        }
        while (shown_ < frame) {
            const std::int32_t k = shown_ + 1;
            if (shown_ != kBlank) Dispose(canvas, saved, shown_);
            shown_ = kBlank - 1;  // until frame k is whole
            const GifFrame& f = layout_.frames[static_cast<std::size_t>(k)];
            if (f.disposal == 3) Save(canvas, saved, ClipOf(f));
            Draw(canvas, k);
            shown_ = k;
        }
    }

    // The blank canvas, and what a frame's transparent pixels let through.
    static Rgba Blank(Rgba) { return kGifTransparent; }
    static std::uint8_t Blank(std::uint8_t) { return 0; }
    bool Clear(Rgba p) const { return p.a == 0; }
    bool Clear(std::uint8_t p) const { return merged_->Colours()[p].a == 0; }

    // What each index of frame `index` puts on the canvas: its colour, or its entry of the
    // merged palette.
    void Values(std::int32_t index, std::array<Rgba, kPaletteSize>& values) const { values = Palette(index); }
    void Values(std::int32_t index, std::array<std::uint8_t, kPaletteSize>& values) const {
        const GifFrame& f = layout_.frames[static_cast<std::size_t>(index)];
        const std::array<Rgba, kPaletteSize> palette = Palette(index);
        values.fill(0);  // past what its codes can give
        const Clip c = ClipOf(f);
        if (c.x1 <= c.x0 || c.y1 <= c.y0) return;  // draws nothing, and was not planned
        for (std::size_t i = 0; i < Indexes(f); ++i) {
            if (Unseen(f, i)) continue;
            const int entry = merged_->Find(palette[i]);
            // Planned from the same bytes: only a file rewritten since brings a new colour.
            if (entry < 0) Malformed("GIF", "the colour table of frame " + std::to_string(index + 1) + " changed while it was read");
            values[i] = static_cast<std::uint8_t>(entry);
        }
    }

    // Canvas row of canvas row `y` (within the box), from column box_.x0.
    template <class Pixel>
    Pixel* CanvasRow(std::vector<Pixel>& canvas, std::int32_t y) const {
        return canvas.data() + static_cast<std::size_t>(box_.x1 - box_.x0) * static_cast<std::size_t>(y - box_.y0);
    }

    template <class Pixel>
    void Draw(std::vector<Pixel>& canvas, std::int32_t index) {
        const GifFrame& f = layout_.frames[static_cast<std::size_t>(index)];
        std::array<Pixel, kPaletteSize> values;
        Values(index, values);
        const Clip c = ClipOf(f);
        // The first frame is drawn on a blank canvas, whatever entry stands for it.
        const bool first = index == 0;
        Decode(index, [&](std::int32_t y, const std::uint8_t* indexes) {
            const std::int32_t cy = f.top + y;
            if (cy >= layout_.height || c.x1 <= c.x0) return;
            Pixel* out = CanvasRow(canvas, cy);
            for (std::int32_t x = c.x0; x < c.x1; ++x) {
                // A transparent pixel over nothing drawn keeps its colour, as in the first frame.
                const std::uint8_t i = indexes[x - f.left];
                Pixel& o = out[x - box_.x0];
                if (first || i != f.transparent || Clear(o)) o = values[i];
            }
        });
    }

    // What the frame shown last leaves for the next: 2 clears its place, 3 puts back
    // what was there before it, others leave it.
    template <class Pixel>
    void Dispose(std::vector<Pixel>& canvas, const std::vector<Pixel>& saved, std::int32_t index) {
        const GifFrame& f = layout_.frames[static_cast<std::size_t>(index)];
        if (f.disposal != 2 && f.disposal != 3) return;
        const Clip c = ClipOf(f);
        if (c.x1 <= c.x0) return;
        const auto span = static_cast<std::size_t>(c.x1 - c.x0);
        const Pixel* from = saved.data();
        for (std::int32_t y = c.y0; y < c.y1; ++y) {
            Pixel* row = CanvasRow(canvas, y) + (c.x0 - box_.x0);
            if (f.disposal == 2) {
                std::fill_n(row, span, Blank(Pixel{}));
            } else {
                std::copy_n(from, span, row);
                from += span;
            }
        }
    }

    template <class Pixel>
    void Save(std::vector<Pixel>& canvas, std::vector<Pixel>& saved, const Clip& c) {
        if (c.x1 <= c.x0 || c.y1 <= c.y0) return saved.clear();
        const auto span = static_cast<std::size_t>(c.x1 - c.x0);
        saved.resize(span * static_cast<std::size_t>(c.y1 - c.y0));
        Pixel* out = saved.data();
        for (std::int32_t y = c.y0; y < c.y1; ++y, out += span) std::copy_n(CanvasRow(canvas, y) + (c.x0 - box_.x0), span, out);
    }

    static constexpr std::int32_t kBlank = -1;  // shown_ of a transparent canvas; below: must be cleared

    std::unique_ptr<InputFile> file_;
    GifLayout layout_;
    std::unique_ptr<LzwDecoder> lzw_;
    std::vector<std::uint8_t> row_;
    // Planned once, before the memory is counted or the canvas made.
    mutable bool planned_ = false;
    mutable Clip box_{0, 0, 0, 0};  // where any frame draws; the canvas covers it
    mutable bool indexed_ = false;  // the canvas holds entries of merged_
    mutable bool blankEntry_ = true;  // merged_ has the blank canvas, as entry 0
    mutable bool opaque_ = false;     // no pixel of the canvas is ever transparent
    mutable std::unique_ptr<MergedPalette> merged_;  // made when planned, so that loading stays small
    bool boxed_ = false;            // the canvas is made
    WorkingMemory held_;            // the canvas and the saved pixels
    std::vector<std::uint8_t> indexes_, savedIndexes_;
    std::vector<Rgba> colours_, savedColours_;  // when the colours do not fit one palette
    std::int32_t shown_ = kBlank - 1;
};

}  // namespace

std::unique_ptr<Picture> LoadGif(std::unique_ptr<InputFile> file) {
    GifLayout layout = ReadGifLayout(*file);
    return std::make_unique<GifPicture>(std::move(file), std::move(layout));
}

}  // namespace dotwright::picture
