#include <string>

#include "conversion/conversion.hpp"

namespace dotwright::conversion {

std::string DescribeRule(const ink::InkOptions& o) {
    switch (o.rule) {
        case ink::Rule::ExactBlack: return "pure black";
        case ink::Rule::Threshold: return "luma below " + std::to_string(o.threshold);
        case ink::Rule::FloydSteinberg: return "Floyd-Steinberg dithering";
        case ink::Rule::Atkinson: return "Atkinson dithering";
        case ink::Rule::Bayer: return "Bayer dithering";
    }
    return std::string();
}

std::string Describe(const Conversion& c) {
    const packing::Layout& p = c.layout;
    std::string s = p.vertical ? "vertical bytes" : "horizontal bytes";
    s += ", " + std::to_string(p.pixelsPerByte) + (p.pixelsPerByte == 1 ? " pixel" : " pixels") + " per byte, ";
    s += packing::EffectiveBitOrder(p) == packing::BitOrder::MsbFirst ? "most" : "least";
    s += " significant bit first, ink: " + DescribeRule(c.ink);
    if (c.ink.invert) s += ", inverted";
    if (c.ink.rule != ink::Rule::ExactBlack && c.ink.background == ink::Background::Black)
        s += ", transparent as black";
    const shaping::Shaping& shape = c.shaping;
    if (shape.fit) s += ", fitted to " + std::to_string(shape.fit->width) + " x " + std::to_string(shape.fit->height);
    switch (shape.rotation) {
        case shaping::Rotation::None: break;
        case shaping::Rotation::Quarter: s += ", turned 90 degrees clockwise"; break;
        case shaping::Rotation::Half: s += ", turned 180 degrees"; break;
        case shaping::Rotation::ThreeQuarters: s += ", turned 270 degrees clockwise"; break;
    }
    if (shape.flip == shaping::Flip::Horizontal) s += ", flipped left to right";
    if (shape.flip == shaping::Flip::Vertical) s += ", flipped top to bottom";
    return s;
}

}  // namespace dotwright::conversion
