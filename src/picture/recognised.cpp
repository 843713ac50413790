// Formats that are pictures but not read here: recognised by their first bytes, so
// that the message says what the file is and how to convert it.
#include "picture/recognised.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "picture/reading.hpp"

namespace dotwright::picture {
namespace {

// The size test comes first so that memcmp stays within `head`; a text that is cut off by the end
// of `head` does not match.
bool Starts(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view text) {
    return size >= at + text.size() && std::memcmp(head + at, text.data(), text.size()) == 0;
}

// An SVG document: after a byte-order mark, white space, an XML declaration, comments
// and a DOCTYPE, the first element is <svg (or <svg:svg).
bool IsSvg(const std::uint8_t* head, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(head), size);
    std::size_t at = Starts(head, size, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // Each turn passes over one piece before the root element. For "<?xml?>" and a newline before
    // "<svg ", the declaration closes at 5, `at` becomes 7, the newline moves it to 8, and the
    // element is found there. The character after "<svg" must be present and end the name, so
    // "<svgx" is refused.
    for (;;) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) return false;
        const std::string_view rest = text.substr(at);
        std::string_view end;
        if (rest.starts_with("<?")) end = "?>";
        else if (rest.starts_with("<!--")) end = "-->";
        else if (rest.starts_with("<!DOCTYPE")) end = ">";
        else return (rest.starts_with("<svg") || rest.starts_with("<svg:svg")) && rest.size() > 4 &&
                    std::string_view(" \t\r\n>:").find(rest[4]) != std::string_view::npos;
        const std::size_t close = text.find(end, at);
        // A declaration or comment that runs past the end of `head` leaves the root element
        // unseen, so the answer is no.
        if (close == std::string_view::npos) return false;
        at = close + end.size();
    }
}

// An ISO media file (HEIF) whose brands name `brands`.
bool HasBrand(const std::uint8_t* head, std::size_t size, std::initializer_list<std::string_view> brands) {
    if (!Starts(head, size, 4, "ftyp") || size < 12) return false;
    // The box's own length, held in its first four bytes, limits the search, and `size` caps it,
    // since the box may claim more than `head` holds. A length under 12 leaves no brand to look
    // at.
    const std::size_t box = std::min<std::size_t>(LoadBe32(head), size);
    // The major brand is at 8 and the compatible brands start at 16; the step of 8 passes over the
    // minor version at 12. A box of 24 bytes is tested at 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4)
        for (std::string_view brand : brands)
            if (Starts(head, size, at, brand)) return true;
    return false;
}

bool IsIcon(const std::uint8_t* head, std::size_t size) {
    // The format has no signature text, so several small fields are tested together. The 22 bytes
    // are the 6-byte header and one 16-byte directory entry; the picture count at 4 must not be
    // zero, and byte 9 is reserved in that entry.
    return size >= 22 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0 &&
           LoadLe16(head + 4) != 0 && head[9] == 0;
}

// `name` as a shell word.
std::string Word(const std::string& name) {
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/+,:=@%") ==
        std::string::npos)
        return name;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's.png becomes 'it'\''s.png'.
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The name with `extension` in place of its own, for a tool that writes a file.
std::string WithExtension(const std::string& name, const char* extension) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    // A dot counts only after the last slash: dir/pic.heic gives dir/pic.png, while a.b/pic keeps
    // its folder and gives a.b/pic.png.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    return stem + extension;
}

}  // namespace

// Picks the advice by comparing `format` with fixed names, so a caller must spell them exactly as
// here. A new format needs its own branch, or it falls through to the djpeg advice at the end.
std::string ConversionAdvice(std::string_view format, const std::string& given) {
    const std::string name = given == "-" ? "FILE" : given;
    // The [0] is ImageMagick's way to select the first picture of a file. It is added before
    // quoting, because the shell would take bare brackets as a pattern.
    const std::string file = Word(name), first = Word(name + "[0]");
    if (format == "SVG")
        return "SVG is a drawing, not pixels: rasterise it at the display's size first, e.g. rsvg-convert -w 128 " + file +
               " | dotwright -";
    if (format == "AVIF") return "AVIF is not read: decode it to PNG first, e.g. avifdec " + file + ' ' + Word(WithExtension(name, ".png"));
    if (format == "HEIC")
        return "HEIC is not read: decode it to PNG first, e.g. heif-convert " + file + ' ' + Word(WithExtension(name, ".png"));
    if (format == "TIFF") return "TIFF is not read: convert it to PNG first, e.g. convert " + first + " png:- | dotwright -";
    if (format == "ICO")
        return "ICO holds several pictures: convert the one you want to PNG, e.g. convert " + first + " png:- | dotwright -";
    if (format == "PSD") return "PSD is a layered document: flatten it to PNG first, e.g. convert " + first + " png:- | dotwright -";
    if (format == "WebP") return "WebP is not read by this build: decode it first, e.g. dwebp " + file + " -o - | dotwright -";
    // dwebp takes no animation: ImageMagick composes the first frame.
    if (format == "WebP animation")
        return "WebP is not read by this build: compose its first frame first, e.g. convert " + first +
               " -coalesce png:- | dotwright -";
    if (format == "lossless JPEG" || format == "12-bit JPEG")
        return (format == "lossless JPEG" ? "Lossless JPEG" : "12-bit JPEG") +
               std::string(" is not read: decode it to PNG first, e.g. ffmpeg -i ") + file + ' ' + Word(WithExtension(name, ".png"));
    return std::string(format) + " is not read by this build: decode it first, e.g. djpeg " + file + " | dotwright -";
}

// The order of the tests matters for AVIF and HEIC: an AVIF file may also list the general brand
// mif1, so it has to be tested first or it would be reported as HEIC.
std::string RecognisedFormatAdvice(const std::uint8_t* head, std::size_t size, const std::string& name) {
    const char* format = nullptr;
    // The explicit length of 4 keeps the zero bytes in the text. Without it "MM\0*" would shrink
    // to "MM" and match any file that starts with those two letters.
    if (Starts(head, size, 0, std::string_view("II*\0", 4)) || Starts(head, size, 0, std::string_view("MM\0*", 4)) ||
        Starts(head, size, 0, std::string_view("II+\0", 4)) || Starts(head, size, 0, std::string_view("MM\0+", 4)))
        format = "TIFF";
    else if (Starts(head, size, 0, "8BPS") && size >= 6 && head[4] == 0 && (head[5] == 1 || head[5] == 2))
        format = "PSD";
    else if (HasBrand(head, size, {"avif", "avis"}))
        format = "AVIF";
    else if (HasBrand(head, size, {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}))
        format = "HEIC";
    else if (IsIcon(head, size))
        format = "ICO";
    else if (IsSvg(head, size))
        format = "SVG";
    // An empty string tells the caller that no format matched.
    return format == nullptr ? std::string() : ConversionAdvice(format, name);
}

}  // namespace dotwright::picture
