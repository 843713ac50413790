// Fonts through FreeType, on a heap of its own that counts in the working memory.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "errors.hpp"
#include "font/calls.hpp"
#include "font/font.hpp"
#include "font/kerning.hpp"
#include "working_memory.hpp"

namespace dotwright::font {
namespace {

// FreeType's own words for its errors.
std::string FreeTypeText(FT_Error error) {
#undef FTERRORS_H_
// FT_ERRORS_H is a list of FT_ERRORDEF entries between a start and an end macro. With its include
// guard dropped it can be included again here, where these definitions turn it into the
// initialiser of kTexts. The end macro also closes the array and its statement, so no semicolon
// follows the include.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
    static const struct {
        int code;
        const char* text;
    } kTexts[] =
#include FT_ERRORS_H
    for (const auto& t : kTexts)
        if (t.text != nullptr && t.code == error) return t.text;
    return "FreeType error " + std::to_string(error);
}

// Bytes held against the working memory, reserved a mebibyte at a time.
class Budget {
public:
    explicit Budget(std::string what) : what_(std::move(what)) {}
    // Throws MemoryLimitExceeded when the limit is passed.
    void Take(std::uint64_t bytes) {
        // The new total is counted first and compared with what is already reserved, so most small
        // blocks cost no more than an addition.
        used_ += bytes;
        if (used_ <= reserved_) return;
        constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
        // Rounds up past the total to a whole step: 1,048,577 bytes used asks for 2 MiB in all.
        // With 1 MiB already reserved, the new chunk is the 1 MiB between.
        const std::uint64_t want = (used_ / kStep + 1) * kStep;
        try {
            chunks_.emplace_back(want - reserved_, what_);
        } catch (...) {
            // A refused reservation leaves the count as it was before the call, so the caller need
            // not Give back what it did not get.
            used_ -= bytes;
            throw;
        }
        reserved_ = want;
    }
    // Only the count drops. The chunks stay reserved until the Budget goes, and later Takes fill
    // them again before asking for more. The min keeps the unsigned count from wrapping below
    // zero.
    void Give(std::uint64_t bytes) { used_ -= std::min(used_, bytes); }

private:
    std::string what_;
    std::uint64_t used_ = 0, reserved_ = 0;
    std::vector<WorkingMemory> chunks_;
};

// FreeType's heap: every block counted, a refusal kept to be said once FreeType
// returns its out-of-memory error.
struct Heap {
    Budget budget{"Reading the font"};
    // The first refusal's text, set by Take and thrown by Library::Refused; later ones do not
    // replace it.
    std::string refusal;
    FT_MemoryRec_ record{};
};

// Room in front of each block for its total size. It is a whole alignment unit rather than a bare
// size_t, so that the pointer handed to FreeType stays as well aligned as the one from malloc.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Stands between the Budget, which throws, and FreeType, which is C code that an exception must
// not unwind through. A failure becomes false, the callbacks turn that into a null pointer, and
// the reason waits in refusal.
bool Take(Heap& heap, std::size_t bytes) noexcept {
    try {
        heap.budget.Take(bytes);
        return true;
    } catch (const Failure& e) {
        if (heap.refusal.empty()) heap.refusal = e.what();
    } catch (...) {
    }
    return false;
}

void* HeapAlloc(FT_Memory memory, long size) {
    Heap& heap = *static_cast<Heap*>(memory->user);
    if (size <= 0) return nullptr;
    // The header is counted with the block, and the sum is what gets stored, so HeapFree returns
    // exactly the amount taken here.
    const std::size_t bytes = static_cast<std::size_t>(size) + kHeader;
    if (!Take(heap, bytes)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (block == nullptr) {
        heap.budget.Give(bytes);
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kHeader;
}

void HeapFree(FT_Memory memory, void* p) {
    if (p == nullptr) return;
    Heap& heap = *static_cast<Heap*>(memory->user);
    // Steps back from FreeType's pointer to the start of the malloc block, the only address free
    // accepts.
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    heap.budget.Give(bytes);
    std::free(block);
}

// The unnamed parameter is FreeType's idea of the old size. The size in the header is used
// instead, since it includes the header and is the figure the budget was charged.
void* HeapRealloc(FT_Memory memory, long, long size, void* p) {
    if (p == nullptr) return HeapAlloc(memory, size);
    Heap& heap = *static_cast<Heap*>(memory->user);
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t before = 0;
    std::memcpy(&before, block, sizeof before);
    if (size <= 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(size) + kHeader;
    // Growth is charged before realloc, so the limit refuses it before the system is asked.
    // Shrinking is credited only after realloc succeeds. On either failure the old block remains
    // valid and its charge stays.
    if (bytes > before && !Take(heap, bytes - before)) return nullptr;
    auto* moved = static_cast<unsigned char*>(std::realloc(block, bytes));
    if (moved == nullptr) {
        if (bytes > before) heap.budget.Give(bytes - before);
        return nullptr;
    }
    if (bytes < before) heap.budget.Give(before - bytes);
    // realloc carried the old header along; it must hold the new size, or a later free would give
    // back the wrong amount.
    std::memcpy(moved, &bytes, sizeof bytes);
    return moved + kHeader;
}

// A FreeType library on its counted heap.
class Library {
public:
    // FT_New_Library takes the caller's memory record, which FT_Init_FreeType does not, but it
    // starts with no font drivers or renderers. They have to be added in the next call before a
    // face can be opened.
    Library() {
        heap_->record.user = heap_.get();
        heap_->record.alloc = HeapAlloc;
        heap_->record.free = HeapFree;
        heap_->record.realloc = HeapRealloc;
        if (FreeType().FT_New_Library(&heap_->record, &library_) != 0) Refused();
        FreeType().FT_Add_Default_Modules(library_);
    }
    // Faces go before the library they belong to. Both calls free through heap_, which is still
    // alive here because members are destroyed after the destructor's body.
    ~Library() {
        for (FT_Face face : faces_) FreeType().FT_Done_Face(face);
        FreeType().FT_Done_Library(library_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    FT_Library Get() const { return library_; }
    // Takes ownership: the face is closed by this library's destructor, and nobody else may close
    // it.
    void Keep(FT_Face face) { faces_.push_back(face); }
    // After FreeType's out-of-memory error: the limit's line, or plain lack of memory.
    [[noreturn]] void Refused() const {
        if (!heap_->refusal.empty()) throw MemoryLimitExceeded(heap_->refusal);
        throw std::bad_alloc();
    }

private:
    // Held by pointer so that its address is fixed: FreeType keeps the address of record, and
    // record.user points back at the Heap.
    std::unique_ptr<Heap> heap_ = std::make_unique<Heap>();
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
};

bool Begins(const std::vector<std::uint8_t>& b, std::string_view with) {
    // The length is compared first, so memcmp does not read past a file shorter than the
    // signature.
    return b.size() >= with.size() && std::memcmp(b.data(), with.data(), with.size()) == 0;
}

// What the first bytes say the file is, for its messages; null for no font.
const char* KindOf(const std::vector<std::uint8_t>& b) {
    // The length 4 is spelled out because the signature starts with a zero byte. Built from the
    // bare literal, the view would end there, hold nothing and match any file.
    if (Begins(b, std::string_view("\x00\x01\x00\x00", 4)) || Begins(b, "true")) return "TrueType font";
    if (Begins(b, "OTTO")) return "OpenType font";
    if (Begins(b, "ttcf")) return "TrueType collection";
    if (Begins(b, "wOFF")) return "WOFF font";
    if (Begins(b, "wOF2")) return "WOFF2 font";
    if (Begins(b, "STARTFONT")) return "BDF font";
    // The literal is split because a hex escape runs on over every hex digit after it, and would
    // take the f and c as part of the number.
    if (Begins(b, "\x01" "fcp")) return "PCF font";
    if (Begins(b, "\x1F\x8B")) return "PCF font";  // gzip, as X11 keeps its PCF fonts
    return nullptr;
}

// The stream and frame errors that reading past the end of the data gives. Check reports them as a
// file cut short rather than in FreeType's words.
bool EndsEarly(FT_Error e) {
    return e == FT_Err_Invalid_Stream_Operation || e == FT_Err_Invalid_Stream_Read ||
           e == FT_Err_Invalid_Stream_Seek || e == FT_Err_Invalid_Frame_Operation ||
           e == FT_Err_Invalid_Frame_Read || e == FT_Err_Invalid_Stream_Skip;
}

// One source being read: its face and where its failures go.
class Face {
public:
    Face(Library& library, const Source& source, int index) : library_(library), index_(index) {
        // Fail keeps only the text of the failure it is given. Whatever its type, the caller sees
        // a FontFileError carrying this source's index.
        if (source.bytes.empty()) Fail(InvalidPicture("Not a font: the file is empty"));
        // Must be set before CheckTables and Check, which both build their messages from it.
        kind_ = KindOf(source.bytes);
        if (kind_ == nullptr) Fail(InvalidPicture("Not a font: the file is not " + FontFormatNames()));
        CheckTables(source.bytes);
        FT_Open_Args args{};
        args.flags = FT_OPEN_MEMORY;
        // FreeType reads from this buffer for as long as the face is open and does not copy it, so
        // the source's bytes must stay in place and unchanged until the Library is gone.
        args.memory_base = source.bytes.data();
        args.memory_size = static_cast<FT_Long>(source.bytes.size());
        FT_Face probe = nullptr;
        // Index -1 opens the file only to learn how many faces it has. That lets a face index past
        // the end get a message with the valid range: a collection of 3 takes 0 to 2.
        Check(FreeType().FT_Open_Face(library.Get(), &args, -1, &probe), "");
        const FT_Long faces = probe->num_faces;
        FreeType().FT_Done_Face(probe);
        if (source.faceIndex >= faces)
            Fail(UnsupportedPicture(faces == 1 ? "the font has one face: leave --face out"
                                               : "the collection holds " + std::to_string(faces) +
                                                     " faces: give --face 0 to " + std::to_string(faces - 1)));
        Check(FreeType().FT_Open_Face(library.Get(), &args, source.faceIndex, &face_), "");
        // From here the Library closes the face; this class has no destructor for it.
        library.Keep(face_);
        // Codes are looked up as Unicode where the font has such a map. A font without one, such
        // as some symbol fonts, falls back to its first map, and the codes asked for are then in
        // that map's own numbering.
        if (FreeType().FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0 && face_->num_charmaps > 0)
            FreeType().FT_Set_Charmap(face_, face_->charmaps[0]);
    }

    FT_Face Get() const { return face_; }

    // Throws the failure as this source's.
    [[noreturn]] void Fail(const Failure& failure) const { throw FontFileError(index_, failure.what()); }

    // A FreeType error as one line; `where` says which glyph, when one.
    void Check(FT_Error error, const std::string& where) const {
        if (error == 0) return;
        // Running out of memory says nothing about the file, so it leaves through the Library as a
        // limit or allocation failure, not as this source's error.
        if (error == FT_Err_Out_Of_Memory) library_.Refused();
        const std::string what = std::string(kind_) + " is not valid: ";
        if (EndsEarly(error)) Fail(TruncatedFile(what + "the file ends early" + where));
        Fail(InvalidPicture(what + FreeTypeText(error) + where));
    }

private:
    // A TrueType or OpenType file whose table directory reaches past its end has been
    // cut short, which FreeType would call an unknown format.
    void CheckTables(const std::vector<std::uint8_t>& b) const {
        // Only these two kinds begin directly with the table directory read below; collections and
        // WOFF files have headers of their own and are left to FreeType.
        if (std::strcmp(kind_, "TrueType font") != 0 && std::strcmp(kind_, "OpenType font") != 0) return;
        // Reads n bytes at `at`, most significant first. It does no bounds check, so each use
        // comes after a check that the bytes are there.
        const auto be = [&](std::size_t at, int n) {
            std::uint64_t v = 0;
            for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
            return v;
        };
        const std::string cut = std::string(kind_) + " is not valid: the file ends early";
        if (b.size() < 12) Fail(TruncatedFile(cut + " (in its header)"));
        const std::uint64_t tables = be(4, 2);
        // A 12-byte header, then 16 bytes a table: 10 tables need 172 bytes. Passing this also
        // makes the record reads in the loop stay inside the file.
        if (12 + 16 * tables > b.size()) Fail(TruncatedFile(cut + " (in its table directory)"));
        for (std::uint64_t t = 0; t < tables; ++t) {
            const std::size_t at = static_cast<std::size_t>(12 + 16 * t);
            // Offset plus length, added in 64 bits. In 32 bits an offset of 0xFFFFFFF0 and a
            // length of 0x20 would wrap to 0x10 and pass.
            if (be(at + 8, 4) + be(at + 12, 4) > b.size())
                Fail(TruncatedFile(cut + " (in its table " + std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                                                                         b.begin() + static_cast<std::ptrdiff_t>(at) + 4) + ")"));
        }
    }

    // A reference, so the Library has to outlive every Face made on it.
    Library& library_;
    int index_;
    const char* kind_ = nullptr;
    FT_Face face_ = nullptr;
};

// The strike's size in whole pixels: its em square, else its height.
int StrikePixels(const FT_Bitmap_Size& s) { return s.y_ppem != 0 ? static_cast<int>((s.y_ppem + 32) >> 6) : s.height; }

// Sets the face's size; a bitmap font takes one of its strikes. Returns the size in
// 26.6 pixels.
std::int64_t SetSize(const Face& face, const FontSize& size) {
    FT_Face f = face.Get();
    if (FT_IS_SCALABLE(f)) {
        // Outlines have no size of their own to fall back on, unlike a single strike below.
        if (size.value <= 0)
            face.Fail(SettingsError("the font is scalable: give its size, such as --size 16 (pixels) or --size 12pt"));
        const std::int64_t s = size.Pixels26_6();
        // FreeType takes the size in 1/64 point; at 72 dpi a point is a pixel, so the 26.6 pixel
        // value goes in as it is. The width of 0 means the same as the height. 12 points at 141
        // dpi is 23.5 pixels, passed as 1504.
        face.Check(FreeType().FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(s), 72, 72), "");
        return s;
    }
    if (f->num_fixed_sizes <= 0) face.Fail(UnsupportedPicture("the font has neither outlines nor bitmaps"));
    std::string sizes;
    int chosen = -1;
    // Strikes come in whole pixels, so the size is rounded to the nearest: 1504 + 32 shifted down
    // by 6 gives 24. 0 stands for no size given.
    const int wanted = size.value > 0 ? static_cast<int>((size.Pixels26_6() + 32) >> 6) : 0;
    for (int i = 0; i < f->num_fixed_sizes; ++i) {
        const int px = StrikePixels(f->available_sizes[i]);
        sizes += (i == 0 ? "" : i + 1 == f->num_fixed_sizes ? " and " : ", ") + std::to_string(px);
        // The first strike that fits wins, by its em size or by its height, or the only strike
        // when no size was given. The loop goes on after a match, since the message below lists
        // the sizes while it runs. Several strikes and no size end in that message.
        if (chosen < 0 && (px == wanted || (wanted == 0 && f->num_fixed_sizes == 1) ||
                           (wanted != 0 && f->available_sizes[i].height == wanted)))
            chosen = i;
    }
    if (chosen < 0) {
        const std::string what = f->num_fixed_sizes == 1 ? "the font's bitmaps are " + sizes + " pixels: leave --size out or give --size " + sizes
                                                         : "the font's bitmaps are " + sizes + " pixels: give --size one of them";
        face.Fail(UnsupportedPicture(what));
    }
    face.Check(FreeType().FT_Select_Size(f, chosen), "");
    // The strike's own size, which can differ from the one asked for when it was matched by
    // height.
    return static_cast<std::int64_t>(StrikePixels(f->available_sizes[chosen])) * 64;
}

// These choose the hinting only. No flag asks FreeType to draw, so an outline stays an outline
// after loading and Render can measure it first; the drawing mode there follows the bit depth, not
// the hinting.
std::int32_t LoadFlags(Hinting hinting) {
    switch (hinting) {
    case Hinting::None:
        return FT_LOAD_NO_HINTING;
    case Hinting::Light:
        return FT_LOAD_TARGET_LIGHT;
    case Hinting::Mono:
        return FT_LOAD_TARGET_MONO;
    case Hinting::Normal:
        break;
    }
    return FT_LOAD_TARGET_NORMAL;
}

// Rendered glyph `id` as values of `bits` bits, cropped to its ink.
Glyph Render(const Face& face, FT_UInt id, std::uint32_t fontCode, int bits, std::int32_t flags, Budget& held) {
    FT_Face f = face.Get();
    const std::string where = " (glyph " + CodeName(fontCode) + ")";
    face.Check(FreeType().FT_Load_Glyph(f, id, flags), where);
    FT_GlyphSlot slot = f->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The outline's box before it is drawn: a damaged or hostile outline cannot
        // make a huge bitmap.
        FT_BBox box;
        // The control box encloses every control point, so it may be larger than the ink but not
        // smaller, and it costs no drawing.
        FreeType().FT_Outline_Get_CBox(&slot->outline, &box);
        // The 2 covers the partly filled columns at both edges. From -10 to 650 is 660 units, 10
        // whole pixels, and 12 with the edges: columns -1 to 10.
        const std::int64_t w = (static_cast<std::int64_t>(box.xMax) - box.xMin) / 64 + 2;
        const std::int64_t h = (static_cast<std::int64_t>(box.yMax) - box.yMin) / 64 + 2;
        if (w > kMaxGlyphSide || h > kMaxGlyphSide)
            face.Fail(UnsupportedPicture("glyph " + CodeName(fontCode) + " would be " + std::to_string(w) + " x " +
                                         std::to_string(h) + " pixels, more than " + std::to_string(kMaxGlyphSide) +
                                         " a side: give a smaller --size"));
    }
    // A strike's glyph arrives as a bitmap already and is used as it is, whatever the bit depth;
    // `value` below converts it.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP)
        face.Check(FreeType().FT_Render_Glyph(slot, bits == 1 ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL), where);
    // This points into the face's glyph slot, which the next load on the same face overwrites, so
    // the pixels are copied out before returning.
    const FT_Bitmap& b = slot->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_MONO && b.pixel_mode != FT_PIXEL_MODE_GRAY)
        face.Fail(UnsupportedPicture("glyph " + CodeName(fontCode) + " is a colour bitmap, which no font format here holds"));
    const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows);
    // Checked again on the real size, because embedded bitmaps did not pass through the outline
    // check.
    if (w > kMaxGlyphSide || h > kMaxGlyphSide)
        face.Fail(UnsupportedPicture("glyph " + CodeName(fontCode) + " is " + std::to_string(w) + " x " + std::to_string(h) +
                                     " pixels, more than " + std::to_string(kMaxGlyphSide) + " a side"));
    const int most = (1 << bits) - 1;
    // The highest grey in the bitmap, 255 for 256 levels. At least 1, as it is a divisor below.
    const int greys = b.pixel_mode == FT_PIXEL_MODE_GRAY ? std::max(1, b.num_grays - 1) : 1;
    const auto value = [&](int x, int y) -> std::uint8_t {
        const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
        // Eight pixels a byte, the leftmost in the highest bit: x = 10 is in row[1], shifted down
        // by 5.
        if (b.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? static_cast<std::uint8_t>(most) : 0;
        const int g = row[x];
        // Ink only above half: of 255, 128 becomes 1 and 127 becomes 0.
        if (bits == 1) return g * 2 > greys ? 1 : 0;
        // Scales to the nearest level: grey 128 at 4 bits is (128 x 15 + 127) / 255 = 8. Very
        // faint greys come out as 0.
        return static_cast<std::uint8_t>((g * most + greys / 2) / greys);
    };
    // The ink's box within the bitmap.
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    // Measured on the converted values, so edge pixels too faint for the bit depth are cropped
    // too. Without ink x1 stays -1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (value(x, y) != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    Glyph g;
    g.fontCode = fontCode;
    // Set before the return for blank glyphs, so that a space still moves the pen.
    g.advance26_6 = static_cast<std::int32_t>(slot->advance.x);
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (x1 < 0) return g;
    g.width = x1 - x0 + 1;
    g.height = y1 - y0 + 1;
    // Cropping moves the origin: columns cut on the left add to `left`, while rows cut at the top
    // lower `top`, which counts upwards. A bitmap top of 12 with 2 blank rows gives 10.
    g.left = slot->bitmap_left + x0;
    g.top = slot->bitmap_top - y0;
    // Charged before the pixels are allocated, so the limit stops the glyph first.
    held.Take(static_cast<std::uint64_t>(g.width) * static_cast<std::uint64_t>(g.height));
    g.pixels.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)] =
                value(x0 + x, y0 + y);
    return g;
}

// Consecutive codes as ranges.
void AddCode(std::vector<CodeRange>& ranges, std::uint32_t code) {
    // Joins a code only to the last range, so codes must come in ascending order to be gathered:
    // 0x80, 0x81, 0x85 become two ranges.
    if (!ranges.empty() && ranges.back().last + 1 == code) {
        ranges.back().last = code;
        return;
    }
    ranges.push_back({code, code, std::nullopt});
}

// The first few ranges, and how many more.
std::string FewRanges(const std::vector<CodeRange>& ranges) {
    constexpr std::size_t kShown = 8;
    std::vector<CodeRange> first(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(std::min(kShown, ranges.size())));
    std::string text = CodeRangesText(first);
    if (ranges.size() > kShown) text += " and " + std::to_string(ranges.size() - kShown) + " more ranges";
    return text;
}

std::string SizeText(const FontSize& size, std::int64_t size26_6, bool strike) {
    const auto pixels = [](std::int64_t s) {
        std::string t = std::to_string(s / 64);
        if (s % 64 != 0) {
            // The fraction in hundredths, rounded: 1504 leaves 32, giving 50 and in the end
            // "23.5". A remainder of 1 gives 2, hence the padding to ".02". The value is never 0
            // here, so stripping zeros stops before the point.
            const std::int64_t hundredths = (s % 64 * 100 + 32) / 64;
            t += (hundredths < 10 ? ".0" : ".") + std::to_string(hundredths);
            while (t.back() == '0') t.pop_back();
        }
        return t + " px";
    };
    if (strike) return "its own bitmaps of " + pixels(size26_6);
    if (!size.points) return pixels(size26_6);
    // std::to_string writes six decimals, so 12 arrives as "12.000000"; the zeros go first and
    // then a point left bare.
    std::string pt = std::to_string(size.value);
    pt.erase(pt.find_last_not_of('0') + 1);
    if (pt.back() == '.') pt.pop_back();
    return pixels(size26_6) + " (" + pt + " pt at " + std::to_string(size.dpi) + " dpi)";
}

const char* HintingName(Hinting h) {
    switch (h) {
    case Hinting::None:
        return "none";
    case Hinting::Light:
        return "light";
    case Hinting::Mono:
        return "mono";
    case Hinting::Normal:
        break;
    }
    return "normal";
}

}  // namespace

// font_absent.cpp defines this function, FontFormatNames and LoadFont as well, so a build links
// one of the two files, not both.
bool FontsRead() { return true; }

std::string FontFormatNames() { return "TTF, OTF, TTC, WOFF, WOFF2, BDF or PCF"; }

// Each source in turn is opened, sized, has all its codes looked up, and is then drawn and kerned
// while its face is still at that size. Ordering, the common advance and the options' metrics come
// after the last source, since they need the whole set.
Font LoadFont(const FontOptions& options) {
    if (options.sources.empty()) throw SettingsError("no font given");
    // Declared before the faces, so it is destroyed after the Face objects that refer to it.
    Library library;
    // Apart from FreeType's own heap budget: this one is charged from C++ code, so its refusal is
    // thrown straight out of Render.
    Budget held("The glyphs' bitmaps");
    Font font;
    font.bitsPerPixel = options.bitsPerPixel;
    const std::int32_t flags = LoadFlags(options.hinting);
    // Keyed by stored code, which both finds clashes between sources and yields the glyphs in code
    // order at the end.
    std::map<std::uint32_t, Glyph> glyphs;
    std::vector<std::unique_ptr<Face>> faces;
    for (std::size_t s = 0; s < options.sources.size(); ++s) {
        const Source& source = options.sources[s];
        const int index = static_cast<int>(s);
        faces.push_back(std::make_unique<Face>(library, source, index));
        const Face& face = *faces.back();
        const std::int64_t size = SetSize(face, options.size);
        FT_Face f = face.Get();
        // The names, size and line metrics come from the first source alone; later ones add only
        // glyphs, kerning and skipped codes.
        if (s == 0) {
            font.size26_6 = size;
            font.pixelSize = static_cast<int>((size + 32) >> 6);
            font.bitmapStrike = !FT_IS_SCALABLE(f);
            font.family = f->family_name != nullptr ? f->family_name : "";
            font.style = f->style_name != nullptr ? f->style_name : "";
            const FT_Size_Metrics& m = f->size->metrics;
            // Rounded up so that a part pixel still gets its row: 1184 is 18.5 pixels and becomes
            // 19. FreeType's descender is negative below the baseline, so it is negated before the
            // same rounding.
            font.ascent = static_cast<int>((m.ascender + 63) >> 6);
            font.descent = static_cast<int>((-m.descender + 63) >> 6);
            font.lineHeight = static_cast<int>((m.height + 32) >> 6);
            if (FT_IS_SCALABLE(f)) {
                // Font units to 26.6 pixels, as FreeType scales them (FT_MulFix).
                const auto scaled = [&](std::int64_t units) { return (units * m.y_scale + (units < 0 ? -32768 : 32768)) >> 16; };
                const std::int64_t thickness = scaled(f->underline_thickness);
                // Nearest pixel but at least 1: a thickness of 20 gives 64 >> 6 = 1, and 100 gives
                // 132 >> 6 = 2.
                font.underlineThickness = static_cast<int>(std::max<std::int64_t>(64, thickness + 32) >> 6);
                // FreeType gives the underline's middle, so half the thickness is added to reach
                // its top: -100 with a thickness of 64 is -68, which rounds to -1.
                font.underlinePosition = static_cast<int>((scaled(f->underline_position) + thickness / 2 + 32) >> 6);
            }
        }
        // Every code asked for, found or not, before any glyph is drawn.
        std::vector<CodeRange> ranges = source.codes;
        if (ranges.empty()) ranges.push_back({0x20, 0x7E, std::nullopt});
        struct Wanted {
            FT_UInt id;
            std::uint32_t fontCode, code;
        };
        std::vector<Wanted> wanted;
        std::vector<CodeRange> missing;
        for (const CodeRange& r : ranges) {
            // The counter is wider than the codes, so a range ending at 0xFFFFFFFF still ends; a
            // 32-bit one would wrap to 0.
            for (std::uint64_t c = r.first; c <= r.last; ++c) {
                const auto code = static_cast<std::uint32_t>(c);
                const FT_UInt id = FreeType().FT_Get_Char_Index(f, code);
                // Index 0 is the font's missing-glyph slot, FreeType's answer for a code the
                // character map lacks.
                if (id == 0) {
                    AddCode(missing, code);
                    continue;
                }
                // With 0xF000-0xF0FF=>0xE000, code 0xF005 is stored at 0xE005.
                wanted.push_back({id, code, r.to ? *r.to + (code - r.first) : code});
                // Tested inside the loop, so that a huge range stops at the limit instead of
                // filling the list first. Codes repeated in one source count each time here.
                if (wanted.size() + glyphs.size() > kMaxGlyphs)
                    face.Fail(UnsupportedPicture("more than " + std::to_string(kMaxGlyphs) +
                                                 " glyphs asked for: take fewer ranges"));
            }
        }
        if (!missing.empty() && !options.skipMissing)
            face.Fail(UnsupportedPicture("the font has no glyph for " + FewRanges(missing) +
                                         ": give other codes, or --skip-missing to leave them out"));
        for (const CodeRange& r : missing) font.skipped.push_back(r);
        std::vector<KernGlyph> kerned;
        for (const Wanted& w : wanted) {
            // Overlapping ranges of one source are harmless, as the same font code lands on the
            // same place. Any other clash is an error, within a source or between two, because
            // only one glyph can be stored at a code.
            if (const auto at = glyphs.find(w.code); at != glyphs.end()) {
                if (at->second.source == index && at->second.fontCode == w.fontCode) continue;  // asked twice
                face.Fail(UnsupportedPicture(CodeName(w.code) + " is asked for twice (from " +
                                             CodeName(at->second.fontCode) + " of " +
                                             options.sources[static_cast<std::size_t>(at->second.source)].name +
                                             " and " + CodeName(w.fontCode) + " of " + source.name +
                                             "): remap one of them with =>"));
            }
            Glyph g = Render(face, w.id, w.fontCode, options.bitsPerPixel, flags, held);
            g.code = w.code;
            g.source = index;
            glyphs.emplace(w.code, std::move(g));
            kerned.push_back({w.fontCode, w.code});
        }
        if (options.kerning) {
            // Gets this source's glyphs only, with both their font code and stored code, so no
            // pair is looked for between glyphs of different fonts.
            std::vector<KernPair> pairs = FindKerning(f, flags, kerned);
            font.kerning.insert(font.kerning.end(), pairs.begin(), pairs.end());
        }
    }
    for (auto& [code, g] : glyphs) font.glyphs.push_back(std::move(g));
    // Pairs were appended source by source, and remapping can change their order, so they are
    // sorted over the whole font.
    std::sort(font.kerning.begin(), font.kerning.end(),
              [](const KernPair& a, const KernPair& b) { return a.left != b.left ? a.left < b.left : a.right < b.right; });
    std::sort(font.skipped.begin(), font.skipped.end(), [](const CodeRange& a, const CodeRange& b) { return a.first < b.first; });
    if (options.monospace) {
        int widest = 0;
        for (const Glyph& g : font.glyphs) widest = std::max(widest, g.advance);
        // Only the advances change; the bitmaps keep their place from the pen. The 1/64 value
        // follows the rounded one, 9 pixels becoming 576.
        for (Glyph& g : font.glyphs) g.advance = widest, g.advance26_6 = widest * 64;
    }
    // Worked out from the glyphs rather than taken from the option, so a font whose rounded
    // advances happen to agree counts too. A font without glyphs does not.
    font.monospace = !font.glyphs.empty() &&
                     std::all_of(font.glyphs.begin(), font.glyphs.end(),
                                 [&](const Glyph& g) { return g.advance == font.glyphs.front().advance; });
    // Applied last, over what the first source gave; the flags record which values were set by
    // hand.
    if (options.ascent) font.ascent = *options.ascent, font.ascentGiven = true;
    if (options.descent) font.descent = *options.descent, font.descentGiven = true;
    if (options.lineHeight) font.lineHeight = *options.lineHeight, font.lineHeightGiven = true;
    std::string named = font.family;
    if (!font.style.empty()) named += (named.empty() ? "" : " ") + font.style;
    // For example "DejaVu Sans Book, 16 px, hinting normal, 4 bits a pixel, 95 glyphs". A strike
    // leaves out the hinting, which applies to outlines.
    font.description = (named.empty() ? std::string() : named + ", ") +
                       SizeText(options.size, font.size26_6, font.bitmapStrike) + ", " +
                       (font.bitmapStrike ? "" : std::string("hinting ") + HintingName(options.hinting) + ", ") +
                       std::to_string(options.bitsPerPixel) + (options.bitsPerPixel == 1 ? " bit" : " bits") +
                       " a pixel, " + std::to_string(font.glyphs.size()) +
                       (font.glyphs.size() == 1 ? " glyph" : " glyphs");
    return font;
}

}  // namespace dotwright::font
