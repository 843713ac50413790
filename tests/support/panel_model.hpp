#pragma once
// A model of a colour TFT controller (ST7735, ST7789, ILI9341, ILI9488) taking a RAMWR
// stream over SPI, a byte at a time, in the pixel format its COLMOD sets, as their
// datasheets lay it out: 16 bits a pixel RRRRRGGG GGGBBBBB, the high byte first; 18 bits
// three bytes, each channel in its top 6 bits (the low 2 ignored); 12 bits two pixels
// in three bytes, RRRRGGGG BBBBRRRR GGGGBBBB. The panel keeps no rows: pixels follow one
// another across the window.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dwtest {

class ModelPanel {
public:
    enum class Mode { Rgb565, Rgb666, Rgb444 };
    // Each pixel as the channels' levels, at the mode's bits.
    using Levels = std::array<unsigned, 3>;

    ModelPanel(Mode mode, int width, int height) : mode_(mode), pixels_(static_cast<std::size_t>(width * height)) {}

    // The bytes of one RAMWR, in the order SPI shifts them out.
    void Send(const std::string& bytes) {
        const auto at = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
        const std::size_t n = pixels_.size();
        switch (mode_) {
            case Mode::Rgb565:
                Need(bytes, 2 * n);
                for (std::size_t k = 0; k < n; ++k) {
                    const unsigned v = at(2 * k) << 8 | at(2 * k + 1);
                    pixels_[k] = {v >> 11, v >> 5 & 63, v & 31};
                }
                break;
            case Mode::Rgb666:
                Need(bytes, 3 * n);
                for (std::size_t k = 0; k < n; ++k) pixels_[k] = {at(3 * k) >> 2, at(3 * k + 1) >> 2, at(3 * k + 2) >> 2};
                break;
            case Mode::Rgb444:
                Need(bytes, (3 * n + 1) / 2);
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t b = k / 2 * 3;
                    const unsigned v = k % 2 == 0 ? at(b) << 4 | at(b + 1) >> 4 : (at(b + 1) & 15) << 8 | at(b + 2);
                    pixels_[k] = {v >> 8, v >> 4 & 15, v & 15};
                }
                break;
        }
    }

    const std::vector<Levels>& Shown() const { return pixels_; }

    // What the panel should show of an opaque colour: each channel cut to the mode's bits.
    static Levels Cut(Mode mode, unsigned r, unsigned g, unsigned b) {
        switch (mode) {
            case Mode::Rgb565: return {r >> 3, g >> 2, b >> 3};
            case Mode::Rgb666: return {r >> 2, g >> 2, b >> 2};
            case Mode::Rgb444: return {r >> 4, g >> 4, b >> 4};
        }
        return {};
    }

private:
    static void Need(const std::string& bytes, std::size_t n) {
        if (bytes.size() != n)
            throw std::runtime_error("the panel takes " + std::to_string(n) + " bytes for its window, not " +
                                     std::to_string(bytes.size()));
    }
    Mode mode_;
    std::vector<Levels> pixels_;
};

}  // namespace dwtest
