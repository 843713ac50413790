/*
 * Chains pictures that each read from the one before, then drives the rows of the last one through
 * the ink rule, and a turn where asked for, into packers that fill the caller's arrays. The
 * Converter's constructor settles everything that holds for all frames: the shaping steps, an
 * automatic threshold, the size and order of the arrays and the memory they need. Pack then only
 * carries out that plan for one frame, by one way for plain one-bit ink and by another for values,
 * planes, masks and alpha, and both rely on the order in which the arrays were planned.
 */
#include "conversion/conversion.hpp"

#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "ink/rules.hpp"
#include "ink/survey.hpp"
#include "ink/values.hpp"
#include "shaping/fit.hpp"
#include "shaping/orientation.hpp"
#include "shaping/placement.hpp"
#include "shaping/resample.hpp"

namespace dotwright::conversion {
namespace {

// Hands the ink on to the packer and shows it to the tap.
class Tee final : public ink::InkSink {
public:
    // Neither sink is owned; both must outlive the Tee. The first gets each piece before the
    // second.
    Tee(ink::InkSink& first, ink::InkSink& second) : first_(first), second_(second) {}
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        first_.PutSegment(y, x0, bits, count);
        second_.PutSegment(y, x0, bits, count);
    }
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override {
        first_.PutRows(y0, rows, bits, width);
        second_.PutRows(y0, rows, bits, width);
    }

private:
    ink::InkSink& first_;
    ink::InkSink& second_;
};

}  // namespace

bool HasAlphaArray(const Conversion& c) {
    return c.ink.values.kind == ink::Values::Kind::Colour && c.ink.values.colour == ink::ColourFormat::Rgb565A8;
}

picture::Rgba MarginColour(const Conversion& c) {
    // A colour asked for wins over everything below, even over a key.
    if (c.margins) return *c.margins;
    const ink::InkOptions& o = c.ink;
    // Keyed colours leave the margins transparent, so that they take the key.
    if (o.values.kind == ink::Values::Kind::Colour && o.values.key) return picture::Rgba{255, 255, 255, 0};
    if (o.rule == ink::Rule::Alpha) return picture::Rgba{255, 255, 255, static_cast<std::uint8_t>(o.invert ? 255 : 0)};
    // One-bit ink and grey levels ignore the background and take plain white or black; palettes
    // and colours fall through to the background, made opaque.
    const bool levels = o.values.kind == ink::Values::Kind::Ink || o.values.kind == ink::Values::Kind::Grey;
    if (levels) return o.invert ? picture::Rgba{0, 0, 0, 255} : picture::Rgba{255, 255, 255, 255};
    return picture::Rgba{o.background.r, o.background.g, o.background.b, 255};
}

Converter::Converter(picture::Picture& picture, const Conversion& conversion, std::int32_t frames)
    : picture_(&picture), conversion_(conversion) {
    const shaping::Shaping& shape = conversion.shaping;
    // Settled before an automatic threshold is chosen, because the survey for it reads frames that
    // have their margins already.
    const picture::Rgba paper = MarginColour(conversion);
    // Moving the pointer into steps_ leaves the picture itself where it is, so picture_ and the
    // steps that read from it stay valid as the vector grows.
    auto add = [&](std::unique_ptr<picture::Picture> step) {
        picture_ = step.get();
        steps_.push_back(std::move(step));
    };
    // Each step works on the result of those above it, so the order counts: a crop rectangle is in
    // the source's pixels, and trimming sees only what the crop left.
    if (shape.crop) add(shaping::CropPicture(*picture_, *shape.crop));
    if (shape.trim) add(shaping::TrimPicture(*picture_));
    if (shape.levels.Changes()) add(shaping::LevelsPicture(*picture_, shape.levels));
    if (shape.scale != 1) add(shaping::ScalePicture(*picture_, shape.scale));
    if (shape.resize) add(shaping::ResizePicture(*picture_, *shape.resize));
    // What the reader decodes: the picture, or the picture decoded smaller for the fit.
    picture::Picture* decoded = &picture;
    if (const auto& fit = shape.fit) {
        std::optional<shaping::Size> whole;
        // Fitting first, nothing before it needs the whole picture's pixels or coordinates:
        // a reader that shrinks as it decodes spares what the area mean would only average.
        if (steps_.empty()) {
            const shaping::Size size{picture_->Width(), picture_->Height()};
            const std::int32_t factor = shaping::FitReduction(size, *fit);
            // Null when the factor is 1 or the reader offers no smaller picture; the fit then
            // works from the whole one.
            if (auto smaller = factor > 1 ? picture_->Reduced(factor) : nullptr) {
                decoded = smaller.get();
                reduction_ = factor;
                // From here on picture_ gives the reduced size, so the fit is told the full one
                // separately.
                whole = size;
                add(std::move(smaller));
            }
        }
        add(shaping::FitPicture(*picture_, fit->width, fit->height, paper, whole));
    }
    if (shape.canvas) add(shaping::CanvasPicture(*picture_, *shape.canvas, shape.align, paper));
    // Runs after all the steps, so the histogram counts the pixels that will be cut, margins
    // included. One survey gathers all the frames. From here on conversion_ differs from the
    // argument in its rule and threshold, and packing has to use conversion_.
    if (conversion_.ink.automatic) {
        ink::Survey survey(conversion_.ink.background);
        for (std::int32_t f = 0; f < frames; ++f) SurveyFrame(f, survey);
        conversion_.ink.rule = ink::Rule::Threshold;
        // One shade cannot be split: the usual threshold then.
        conversion_.ink.threshold = ink::OtsuThreshold(survey.Histogram(conversion_.ink.background)).value_or(ink::kUsualThreshold);
    }
    // The arrays are measured by the turned size, since the packers get the pixels after the turn.
    // The lambda below reads size_, so this must come first.
    size_ = shaping::TurnedSize(shaping::Size{picture_->Width(), picture_->Height()}, conversion.shaping.rotation);
    const int bits = ink::BitsPerPixel(conversion.ink);
    auto plan = [&](std::string suffix, std::string what, int depth, const packing::Layout& layout) {
        arrays_.push_back(ArrayPlan{std::move(suffix), std::move(what), depth, layout,
                                    packing::PackedLength(size_.width, size_.height, depth, layout)});
    };
    const auto& palette = conversion.ink.values.palette;
    if (conversion.planes) {
        // Starts at 1 because the palette's first colour is the paper and gets no array: a palette
        // of three colours makes two planes.
        for (std::size_t k = 1; k < palette.size(); ++k) {
            const std::string name = ink::ColourName(palette[k]);
            plan("_" + name, name, 1, conversion.layout);
        }
    } else {
        plan("", "the picture", bits, conversion.layout);
    }
    // PackValues finds the alpha at index 1 and the mask at the end, so these two blocks must stay
    // behind the picture and in this order.
    if (HasAlphaArray(conversion)) {
        packing::Layout rows;
        rows.bitOrder = packing::BitOrder::MsbFirst;
        plan("_alpha", "the alpha", 8, rows);
    }
    if (conversion.mask) {
        // As with the alpha, a layout of its own: the one chosen for the picture does not apply to
        // the mask.
        packing::Layout rows;
        rows.bitOrder = packing::BitOrder::MsbFirst;
        plan("_mask", "the mask", 1, rows);
    }
    // What reading and diffusing will hold, checked with the arrays before any is allocated.
    std::string source = std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) + " pixels";
    if (reduction_ != 1) source += " at 1/" + std::to_string(reduction_) + " scale";
    // Asks the picture that really decodes, which is the reduced one if there is one. This and
    // plane are locals that last until the constructor ends, so they overlap with packed_, which
    // stays with the converter.
    const WorkingMemory reading(decoded->ReadingMemory(frames), std::string("Reading a ") + picture.FormatName() + " of " + source);
    const ink::Rule rule = conversion_.ink.rule;
    WorkingMemory plane;
    const bool ink = conversion_.ink.values.kind == ink::Values::Kind::Ink;
    // Values are diffused from a plane of the whole picture; ink only when rows come out of order.
    if (ink::Diffuses(rule) && (!ink || !picture.RowsFromTheTop())) {
        // Ink and grey diffuse one channel, other values three: 800 x 480 pixels give 384,000 or
        // 1,152,000.
        const std::uint64_t channels = ink || conversion_.ink.values.kind == ink::Values::Kind::Grey ? 1 : 3;
        const auto w = static_cast<std::uint64_t>(size_.width), h = static_cast<std::uint64_t>(size_.height);
        plane = WorkingMemory(MemoryProduct(w, h, channels),
                              "Dithering a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    }
    // Summed in 64 bits, as several lengths that each fit 32 bits may not fit together.
    std::uint64_t packed = 0;
    for (const ArrayPlan& a : arrays_) packed += static_cast<std::uint64_t>(a.length);
    packed_ = WorkingMemory(packed, "Packing a picture of " + std::to_string(size_.width) + " x " + std::to_string(size_.height) + " pixels");
}

// Reads the last step, so the survey sees shaped pixels, not yet turned or flipped.
void Converter::SurveyFrame(std::int32_t frame, ink::Survey& survey) { picture_->ReadFrame(frame, survey); }

void Converter::Pack(std::int32_t frame, std::vector<packing::PackedImage>& images, ink::InkSink* tap,
                     picture::RowSink* watch) {
    // Only the number of arrays is compared here, not their lengths.
    if (images.size() != arrays_.size()) throw std::invalid_argument("packed images for another conversion");
    // Ink with a mask needs two arrays filled in one reading, so it goes the way of values, where
    // neither the tap nor the watch is called.
    if (conversion_.ink.values.kind == ink::Values::Kind::Ink && !conversion_.mask) {
        PackInk(frame, images[0], tap, watch);
        return;
    }
    PackValues(frame, images);
}

void Converter::Pack(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap) {
    // A mask beside the ink makes a second array, so this refuses it too.
    if (arrays_.size() != 1 || conversion_.ink.values.kind != ink::Values::Kind::Ink)
        throw std::invalid_argument("one array for a conversion of several");
    PackInk(frame, image, tap, nullptr);
}

std::vector<packing::PackedImage> Converter::Pack(std::int32_t frame, ink::InkSink* tap, picture::RowSink* watch) {
    std::vector<packing::PackedImage> images;
    for (const ArrayPlan& a : arrays_) images.emplace_back(a.length);
    Pack(frame, images, tap, watch);
    return images;
}

void Converter::PackInk(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap, picture::RowSink* watch) {
    // A picture without pixels is not read at all, so the tap and the watch get nothing either.
    if (image.Length() == 0) return;
    packing::PixelPacker packer(size_.width, size_.height, conversion_.layout, image);
    // Declared outside the if because packed may point into it until the frame is done.
    std::optional<Tee> tee;
    ink::InkSink* packed = &packer;
    if (tap != nullptr) packed = &tee.emplace(packer, *tap);
    const shaping::Shaping& shape = conversion_.shaping;
    if (!shape.Turns()) {
        ink::ConvertFrame(*picture_, frame, conversion_.ink, *packed, watch);
        return;
    }
    // Takes the size before the turn and hands on to packed, so the tap sees ink as it lies in the
    // array.
    shaping::Orientation turned(picture_->Width(), picture_->Height(), shape.rotation, shape.flip, *packed);
    ink::ConvertFrame(*picture_, frame, conversion_.ink, turned, watch);
    turned.Finish();
}

void Converter::PackValues(std::int32_t frame, std::vector<packing::PackedImage>& images) {
    // Tests the size, as there may be several arrays here.
    if (size_.width == 0 || size_.height == 0) return;
    const int bits = ink::BitsPerPixel(conversion_.ink);
    const packing::Layout& layout = conversion_.layout;
    // The optionals hold the packers for the length of the call, while main, maskSink and
    // alphaSink are plain pointers to those in use.
    std::optional<packing::ValuePacker> values;
    std::optional<packing::PlanePacker> planes;
    std::optional<packing::ValuePacker> mask;
    // The planes come first and the mask last: three arrays with a mask mean planes in images 0
    // and 1 and the mask in image 2.
    const std::size_t planeCount = conversion_.planes ? arrays_.size() - (conversion_.mask ? 1 : 0) : 0;
    std::optional<packing::ValuePacker> alpha;
    ink::ValueSink* main = nullptr;
    if (conversion_.planes) {
        main = &planes.emplace(size_.width, size_.height, layout, conversion_.ink.invert,
                               std::span<packing::PackedImage>(images.data(), planeCount));
    } else {
        main = &values.emplace(size_.width, size_.height, bits, layout, layout.bigEndian, images[0]);
    }
    ink::ValueSink* maskSink = nullptr;
    if (conversion_.mask) maskSink = &mask.emplace(size_.width, size_.height, 1, arrays_.back().layout, true, images.back());
    ink::ValueSink* alphaSink = nullptr;
    if (HasAlphaArray(conversion_)) alphaSink = &alpha.emplace(size_.width, size_.height, 8, arrays_[1].layout, true, images[1]);

    const shaping::Shaping& shape = conversion_.shaping;
    if (!shape.Turns()) {
        ink::ConvertFrameValues(*picture_, frame, conversion_.ink, *main, maskSink, alphaSink);
        return;
    }
    const std::int32_t w = picture_->Width(), h = picture_->Height();
    // The flag tells that a value does not fit a byte. Mask bits and alpha bytes do, so their
    // turns below pass false.
    shaping::ValueOrientation turned(w, h, shape.rotation, shape.flip, bits > 8, *main);
    std::optional<shaping::ValueOrientation> turnedMask;
    // The argument is the packer that maskSink still points to; only then is the pointer moved to
    // the turn in front of it. The alpha below does the same.
    if (maskSink != nullptr) maskSink = &turnedMask.emplace(w, h, shape.rotation, shape.flip, false, *maskSink);
    std::optional<shaping::ValueOrientation> turnedAlpha;
    if (alphaSink != nullptr) alphaSink = &turnedAlpha.emplace(w, h, shape.rotation, shape.flip, false, *alphaSink);
    ink::ConvertFrameValues(*picture_, frame, conversion_.ink, turned, maskSink, alphaSink);
    // Each turn is finished on its own, and only once the whole frame has gone through.
    turned.Finish();
    if (turnedMask) turnedMask->Finish();
    if (turnedAlpha) turnedAlpha->Finish();
}

}  // namespace dotwright::conversion
