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

}  // namespace

// The rows have static storage, so this span and the pointers that FindPanel gives stay valid as
// long as the program runs.
std::span<const Panel> Panels() { return kPanels; }

// Compares the whole name, case included, row by row. An unknown name gives null, which has to be
// tested before the panel goes on to PanelWords or WithPanel, as both take a reference.
const Panel* FindPanel(std::string_view name) {
    for (const Panel& p : kPanels)
        if (p.name == name) return &p;
    return nullptr;
}

// Gives a flat list in which a set flag takes one word and a value option two, the option first:
// the sh1106 row gives --vertical, --fit, 128x64, --canvas, 132x64. WithPanel walks the list by
// this shape, so a new field must keep to it. The look and the note are not among the words;
// WithPanel reads the look from the row itself.
std::vector<std::string> PanelWords(const Panel& p) {
    // The fields in their order as options: a flag set, or a value given.
    const struct {
        const char* option;
        std::string_view value;
        // True only for a flag that is set. A value option holds false here and is judged by its
        // value alone.
        bool flag;
    } fields[] = {{"--vertical", {}, p.vertical},     {"--bit-order", p.bitOrder, false}, {"--grey", p.grey, false},
                  {"--colour", p.colour, false},     {"--palette", p.palette, false},    {"--planes", {}, p.planes},
                  {"--invert", {}, p.invert},        {"--background", p.background, false},
                  {"--dither", p.dither, false},     {"--fit", p.fit, false},            {"--canvas", p.canvas, false}};
    std::vector<std::string> words;
    for (const auto& f : fields) {
        // An unset flag has an empty value too, so this one test drops the unused fields of both
        // kinds.
        if (!f.flag && f.value.empty()) continue;
        words.emplace_back(f.option);
        if (!f.flag) words.emplace_back(f.value);
    }
    return words;
}

namespace {

// Whether `option` is one of the spellings of a row of the option table ("--colour,--color").
bool Spells(std::string_view names, std::string_view option) {
    // Goes from comma to comma and compares whole spellings, so an option does not match a longer
    // one that begins with it. In "--colour,--color" the first pass compares the 8 characters
    // before the comma, and the second starts at 9.
    for (std::size_t start = 0;;) {
        const std::size_t comma = names.find(',', start);
        // For the last spelling comma is npos, and substr cuts the huge count down to what is left
        // of the string.
        if (names.substr(start, comma - start) == option) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

}  // namespace

// Works in two passes: the checks read what was given and may throw, and only then do the panel's
// words go into w. A refusal therefore leaves w and applied as they were. --invert has no check:
// given beside a panel without it, it stays set.
void WithPanel(OptionWords& w, const Panel& p, std::vector<std::string>& applied) {
    const OptionWords& given = w;  // read before the panel's words go in
    const std::vector<std::string> words = PanelWords(p);
    std::string said;
    for (const auto& word : words) said += (said.empty() ? "" : " ") + word;
    // What the panel's memory takes, which an option given beside it must not contradict.
    const std::string_view usual = p.bitOrder.empty() ? (p.vertical ? "lsb" : "msb") : p.bitOrder;
    // With more than one bit a pixel, a given --bit-order passes unless the row names an order of
    // its own. So ssd1322 takes lsb, while ssd1306, which is one bit and vertical with lsb as its
    // usual order, refuses msb.
    const bool oneBit = p.grey.empty() && p.colour.empty() && p.palette.empty();
    // Each option given and whether it contradicts the panel.
    const struct {
        const char* option;
        const std::string& value;  // empty for a flag
        // A value equal to the panel's own does not contradict it: --grey 4 passes beside ssd1322.
        // A value for a field the row leaves empty does, so --grey 4 is refused beside ssd1306.
        bool contradicts;
    } checks[] = {
        {"--vertical", {}, given.vertical && !p.vertical},
        {"--planes", {}, given.planes && !p.planes},
        {"--bit-order", given.bitOrder,
         !given.bitOrder.empty() && given.bitOrder != usual && (oneBit || !p.bitOrder.empty())},
        {"--pixels-per-byte", given.pixelsPerByte, !given.pixelsPerByte.empty() && given.pixelsPerByte != "8"},
        {"--grey", given.grey, !given.grey.empty() && given.grey != p.grey},
        {"--colour", given.colour, !given.colour.empty() && given.colour != p.colour},
        {"--palette", given.palette, !given.palette.empty() && given.palette != p.palette},
    };
    // The order of the checks decides which contradiction is reported when there are several, as
    // the first one throws.
    for (const auto& c : checks) {
        if (!c.contradicts) continue;
        std::string message = "--panel ";
        // For --grey 4 beside ssd1306 the message begins "--panel ssd1306 stands for --vertical:
        // --grey 4 contradicts it".
        message.append(p.name).append(" stands for ").append(said).append(": ").append(c.option);
        if (!c.value.empty()) message.append(" ").append(c.value);
        throw UsageError(message.append(" contradicts it; give the options without --panel to change them"));
    }
    // The panel's words, but those whose place an option given takes: any ink rule for
    // its dithering, any size for its fit.
    const bool rule = !given.dither.empty() || !given.threshold.empty() || given.exactBlack || !given.inkFrom.empty();
    // A given --scale or --resize displaces the panel's --fit but not its --canvas, which yields
    // only to a given --canvas: sh1106 with --scale still gets the canvas of 132x64.
    const bool size = !given.fit.empty() || !given.resize.empty() || !given.scale.empty();
    applied.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& option = words[i];
        // Each option that PanelWords can give needs a row in this table. Without one nothing
        // would match, the option would be passed over in silence, and its value would be looked
        // up next as if it were an option.
        for (const OptionWord& row : OptionWordTable()) {
            if (!Spells(row.names, option)) continue;
            // The row's member pointers tell the kind: a flag pointer means the option stands
            // alone, so no value is taken from the list.
            if (row.flag != nullptr) {
                w.*row.flag = true;
                applied.push_back(option);
                break;
            }
            // The value is stepped over here even when it goes unused, or the outer loop would
            // take it for the next option.
            const std::string& value = words[++i];
            // `given` refers to w itself, so the canvas and background tests see the words as they
            // are now. They still tell what the user gave because PanelWords names an option at
            // most once, and its field is tested before it is written.
            const bool replaced = (option == "--dither" && rule) || (option == "--fit" && size) ||
                                  (option == "--canvas" && !given.canvas.empty()) ||
                                  (option == "--background" && !given.background.empty());
            // The comma puts both actions under the condition: a displaced word neither enters w
            // nor shows among those applied.
            if (!replaced) w.*row.text = value, applied.insert(applied.end(), {option, value});
            break;
        }
    }
    // The look counts only when a preview PNG is asked for and no colours were given. It is not
    // added to applied, and a row without a look leaves the colours empty.
    if (w.previewColours.empty() && !w.previewPng.empty()) w.previewColours = std::string(p.look);
}

}  // namespace dotwright::cli
