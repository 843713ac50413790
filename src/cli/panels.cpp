// The table of panels: a new panel is a row here, and --panel, --panel list and the
// README's table of displays follow.
#include "cli/panels.hpp"

#include <algorithm>

namespace dotwright::cli {
namespace {

// The seven-colour ACeP panels' codes (black 0, white 1, green 2, blue 3, red 4,
// yellow 5, orange 6; 7, "clean", is no colour), and Spectra 6's, which skip 4 (black 0,
// white 1, yellow 2, red 3, blue 5, green 6), as the panel makers' drivers number them.
constexpr Panel kPanels[] = {
    {.name = "ssd1306", .displays = "SSD1306 OLEDs (128 x 64, 128 x 32), written page by page", .vertical = true,
     .look = "oled-white"},
    {.name = "ssd1309", .displays = "SSD1309 OLEDs (2.42-inch 128 x 64), the SSD1306's memory", .vertical = true,
     .look = "oled-white"},
    {.name = "sh1106", .displays = "SH1106 OLEDs (1.3-inch 128 x 64): 132 columns of memory, the 128 seen from column 2",
     .vertical = true, .fit = "128x64", .canvas = "132x64", .look = "oled-white",
     .note = "a picture of the whole memory, the glass's 128 columns centred on its 132; give --canvas for less"},
    {.name = "st7565", .displays = "ST7565 LCDs (128 x 64), 1 a dark dot", .vertical = true, .look = "lcd"},
    {.name = "uc1701", .displays = "UC1701 LCDs (128 x 64), 1 a dark dot", .vertical = true, .look = "lcd"},
    {.name = "pcd8544", .displays = "PCD8544 LCDs (Nokia 5110, 84 x 48), 1 a dark dot", .vertical = true, .look = "lcd"},
    {.name = "ssd1322", .displays = "SSD1322 grey OLEDs (256 x 64), 16 levels of brightness, the left pixel in the high nibble",
     .grey = "4", .invert = true,
     .note = "the remap command (A0h) chooses the nibble of the left pixel: give --bit-order lsb for the other"},
    {.name = "ssd1325", .displays = "SSD1325 grey OLEDs (128 x 64), 16 levels of brightness, the left pixel in the high nibble",
     .grey = "4", .invert = true,
     .note = "the remap command (A0h) chooses the nibble of the left pixel: give --bit-order lsb for the other"},
    {.name = "ssd1327", .displays = "SSD1327 grey OLEDs (128 x 128), 16 levels of brightness, the left pixel in the high nibble",
     .grey = "4", .invert = true,
     .note = "the remap command (A0h) chooses the nibble of the left pixel: give --bit-order lsb for the other"},
    {.name = "ili9341", .displays = "ILI9341 TFTs (240 x 320): RGB565 words (drawRGBBitmap, pushImage with setSwapBytes), "
                                    "or -f raw high byte first as SPI sends it",
     .colour = "rgb565"},
    {.name = "ili9341-swapped", .displays = "ILI9341 TFTs: RGB565 words that memory holds high byte first (DMA, pushImage "
                                            "without setSwapBytes, MicroPython drivers)",
     .colour = "rgb565-swapped"},
    {.name = "st7789", .displays = "ST7789 TFTs (240 x 240, 240 x 320, 135 x 240): RGB565 words, or -f raw high byte first",
     .colour = "rgb565"},
    {.name = "st7789-swapped", .displays = "ST7789 TFTs: RGB565 words that memory holds high byte first",
     .colour = "rgb565-swapped"},
    {.name = "ili9488", .displays = "ILI9488 TFTs over SPI (320 x 480), 18-bit colour: three bytes a pixel",
     .colour = "rgb666"},
    {.name = "epd-bw", .displays = "black-and-white e-paper buffers (SSD1680, UC8151, Waveshare's examples), 1 white",
     .invert = true, .background = "white", .look = "epaper"},
    {.name = "epd-bwr-ssd1680", .displays = "black, white and red e-paper on an SSD1680: NAME_white (its black and white "
                                            "memory, 1 white) and NAME_red (1 red)",
     .palette = "black,white,red", .planes = true},
    {.name = "epd-bwr-uc8151", .displays = "black, white and red e-paper on a UC8151 or IL0373: NAME_black and NAME_red, "
                                           "each 0 where its colour is",
     .palette = "white,black,red", .planes = true, .invert = true},
    {.name = "epd-bwy-ssd1680", .displays = "black, white and yellow e-paper on an SSD1680: NAME_white (1 white) and "
                                            "NAME_yellow (1 yellow)",
     .palette = "black,white,yellow", .planes = true},
    {.name = "epd-bwy-uc8151", .displays = "black, white and yellow e-paper on a UC8151 or IL0373: NAME_black and "
                                           "NAME_yellow, each 0 where its colour is",
     .palette = "white,black,yellow", .planes = true, .invert = true},
    {.name = "epd-4grey", .displays = "4-grey e-paper (Waveshare's 2.7-inch and 4.2-inch in their 4-grey mode): 2 bits a "
                                      "pixel, 0 white, 3 black",
     .grey = "2", .dither = "floyd-steinberg"},
    {.name = "epd-bwry", .displays = "black, white, yellow and red e-paper (Waveshare's G panels): 2 bits a pixel, black 0, "
                                     "white 1, yellow 2, red 3",
     .palette = "black,white,yellow,red", .dither = "floyd-steinberg"},
    {.name = "epd-7colour", .displays = "seven-colour ACeP e-paper (Waveshare's 5.65-inch and 7.3-inch F, Inky "
                                        "Impression): a nibble a pixel, black 0 to orange 6",
     .palette = "black,white,green,blue,red,yellow,orange", .dither = "floyd-steinberg"},
    {.name = "epd-6colour", .displays = "six-colour Spectra 6 e-paper (Waveshare's 7.3-inch and 4-inch E): a nibble a "
                                        "pixel, black 0, white 1, yellow 2, red 3, blue 5, green 6",
     .palette = "black,white,yellow,red,-,blue,green", .dither = "floyd-steinberg"},
};

std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

}  // namespace

std::span<const Panel> Panels() { return kPanels; }

const Panel* FindPanel(std::string_view name) {
    for (const Panel& p : kPanels)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string> PanelWords(const Panel& p) {
    std::vector<std::string> words;
    const auto value = [&](const char* option, std::string_view v) {
        if (!v.empty()) words.insert(words.end(), {option, std::string(v)});
    };
    if (p.vertical) words.push_back("--vertical");
    value("--bit-order", p.bitOrder);
    value("--grey", p.grey);
    value("--colour", p.colour);
    value("--palette", p.palette);
    if (p.planes) words.push_back("--planes");
    if (p.invert) words.push_back("--invert");
    value("--background", p.background);
    value("--dither", p.dither);
    value("--fit", p.fit);
    value("--canvas", p.canvas);
    return words;
}

OptionWords WithPanel(const OptionWords& given, const Panel& p, std::vector<std::string>& applied) {
    OptionWords w = given;
    const std::string panel = "--panel " + std::string(p.name);
    const std::vector<std::string> all = PanelWords(p);
    const auto contradicts = [&](const std::string& option) {
        return UsageError(panel + " stands for " + Joined(all) + ": " + option +
                          " contradicts it; give the options without --panel to change them");
    };
    // The layout: along rows unless the panel runs down columns, in the layout's usual order.
    if (w.vertical && !p.vertical) throw contradicts("--vertical");
    w.vertical = w.vertical || p.vertical;
    if (!w.bitOrder.empty()) {
        const std::string_view usual = p.bitOrder.empty() ? (p.vertical ? "lsb" : "msb") : p.bitOrder;
        const bool oneBit = p.grey.empty() && p.colour.empty() && p.palette.empty();
        if (w.bitOrder != usual && (oneBit || !p.bitOrder.empty())) throw contradicts("--bit-order " + w.bitOrder);
    } else {
        w.bitOrder = std::string(p.bitOrder);
    }
    if (!w.pixelsPerByte.empty() && w.pixelsPerByte != "8") throw contradicts("--pixels-per-byte " + w.pixelsPerByte);
    // What a pixel holds.
    const auto same = [&](std::string& word, std::string_view panelValue, const char* option) {
        if (!word.empty() && word != panelValue) throw contradicts(std::string(option) + " " + word);
        word = std::string(panelValue);
    };
    same(w.grey, p.grey, "--grey");
    same(w.colour, p.colour, "--colour");
    same(w.palette, p.palette, "--palette");
    if (w.planes && !p.planes) throw contradicts("--planes");
    w.planes = w.planes || p.planes;
    w.invert = w.invert || p.invert;
    if (w.background.empty()) w.background = std::string(p.background);
    // What suits the picture: an ink rule or a size given replaces the panel's.
    const bool rule = !w.dither.empty() || !w.threshold.empty() || w.exactBlack || !w.inkFrom.empty();
    if (!rule) w.dither = std::string(p.dither);
    const bool size = !w.fit.empty() || !w.resize.empty() || !w.scale.empty();
    if (!size) w.fit = std::string(p.fit);
    if (w.canvas.empty()) w.canvas = std::string(p.canvas);
    if (w.previewColours.empty() && !w.previewPng.empty()) w.previewColours = std::string(p.look);
    // The panel's words still in effect.
    applied.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& word = all[i];
        const bool replaced = (word == "--dither" && rule) || (word == "--fit" && size) ||
                              (word == "--canvas" && w.canvas != std::string(p.canvas)) ||
                              (word == "--background" && w.background != std::string(p.background));
        const bool takesValue = word != "--vertical" && word != "--planes" && word != "--invert";
        if (!replaced) {
            applied.push_back(word);
            if (takesValue) applied.push_back(all[i + 1]);
        }
        if (takesValue) ++i;
    }
    return w;
}

std::string PanelList() {
    std::string s = "The panels of --panel NAME, each the options it stands for:\n";
    std::size_t widest = 0;
    for (const Panel& p : kPanels) widest = std::max(widest, p.name.size());
    for (const Panel& p : kPanels) {
        const std::string words = Joined(PanelWords(p));
        s += "  " + std::string(p.name) + std::string(widest + 2 - p.name.size(), ' ') + (words.empty() ? "(none)" : words) + "\n";
        s += "  " + std::string(widest + 2, ' ') + std::string(p.displays) + "\n";
        if (!p.note.empty()) s += "  " + std::string(widest + 2, ' ') + std::string(p.note) + "\n";
        if (!p.look.empty())
            s += "  " + std::string(widest + 2, ' ') + "--preview-png draws it as --preview-colours " + std::string(p.look) + "\n";
    }
    s += "Options given beside a panel replace its --dither, --fit and --canvas; those that contradict the rest are refused.\n";
    return s;
}

}  // namespace dotwright::cli
