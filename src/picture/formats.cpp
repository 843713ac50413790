// The table of picture formats: a new reader is a file of its own and a row here.
#include "picture/formats.hpp"

#include <algorithm>
#include <cstring>

#include "errors.hpp"
#include "picture/bitmap.hpp"
#include "picture/gif.hpp"
#include "picture/jpeg.hpp"
#include "picture/png.hpp"
#include "picture/pnm.hpp"
#include "picture/recognised.hpp"
#include "picture/webp.hpp"
#include "picture/xpm.hpp"

namespace dotwright::picture {
namespace {

// Picks the reader for a picture file from its first bytes. LoadPicture reads the head once and
// tries the rows of kFormats in order; the first signature that matches gets the file, and no
// later row is tried. When none matches, RecognisedFormatAdvice sees the same head before the
// general error is thrown. PictureFormatNames builds that error's list from the same table, so a
// new row shows up in it too.
constexpr std::string_view kBitmapNames[] = {"BMP"};
constexpr std::string_view kPngNames[] = {"PNG"};
constexpr std::string_view kGifNames[] = {"GIF"};
constexpr std::string_view kJpegNames[] = {"JPEG"};
constexpr std::string_view kWebpNames[] = {"WebP"};
constexpr std::string_view kPnmNames[] = {"PBM", "PGM", "PPM"};
constexpr std::string_view kXpmNames[] = {"XPM"};

// The readers that need nothing but the file.
template <std::unique_ptr<Picture> (*Load)(std::unique_ptr<platform::InputFile>)>
std::unique_ptr<Picture> FileOnly(std::unique_ptr<platform::InputFile> file, const LoadOptions&) {
    return Load(std::move(file));
}

// Order matters where two signatures could accept the same head. Rows without a fourth entry leave
// `built` null, which counts as read in every build.
const PictureFormat kFormats[] = {
    {kBitmapNames, IsBitmapSignature, FileOnly<LoadBitmap>},
    {kPngNames, IsPngSignature, LoadPng},
    {kGifNames, IsGifSignature, FileOnly<LoadGif>},
    {kJpegNames, IsJpegSignature, LoadJpeg, JpegIsRead},
    {kWebpNames, IsWebpSignature, LoadWebp, WebpIsRead},
    {kPnmNames, IsPnmSignature, FileOnly<LoadPnm>},
    {kXpmNames, IsXpmSignature, FileOnly<LoadXpm>},
};

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

std::string PictureFormatNames() {
    std::vector<std::string_view> names;
    for (const PictureFormat& format : kFormats)
        if (format.built == nullptr || format.built()) names.insert(names.end(), format.names.begin(), format.names.end());
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name gets " or " and the earlier ones a comma: of three names, i = 1 adds ", "
        // and i = 2 adds " or ". A single name gets neither.
        if (i != 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

std::unique_ptr<Picture> LoadPicture(std::unique_ptr<platform::InputFile> file, const LoadOptions& options) {
    std::uint8_t head[kRecognitionBytes] = {};
    // The minimum is taken in 64 bits before the cast, so a huge file size cannot be cut to a
    // small one.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), sizeof head));
    const std::size_t got = want == 0 ? 0 : file->ReadAt(0, head, want);
    if (got == 0) throw InvalidPicture("Not a picture: the file is empty");
    for (const PictureFormat& format : kFormats)
        if (format.signature(head, std::min(got, kSignatureBytes))) return format.load(std::move(file), options);
    // Gets all the bytes read, not just the kSignatureBytes that the table's tests see.
    const std::string advice = RecognisedFormatAdvice(head, got, options.name);
    if (!advice.empty()) throw UnsupportedPicture(advice);
    throw InvalidPicture("Not a picture: the file is not " + PictureFormatNames());
}

}  // namespace dotwright::picture
