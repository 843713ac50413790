#pragma once
// Displays by name: --panel NAME stands for the options that a panel's memory takes,
// one row a panel.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.hpp"

namespace dotwright::cli {

struct Panel {
    std::string_view name{};      // as --panel takes it
    std::string_view displays{};  // the displays it is for
    // What the panel's memory takes: options given beside the panel that contradict
    // these are refused.
    bool vertical = false;      // pages of 8 rows, a byte a column
    std::string_view bitOrder{};  // msb or lsb, where not the layout's usual one
    std::string_view grey{};      // 2 or 4: levels a pixel
    std::string_view colour{};    // a --colour form
    std::string_view palette{};   // the colours by the panel's own codes, "-" for a code of none
    bool planes = false;        // a one-bit array a colour after the first
    bool invert = false;        // the panel's 1 is its paper (e-paper's white)
    std::string_view background{};  // the margins' colour, where inverted ink would make them dark
    // What suits its pictures: options given beside the panel take their place.
    std::string_view dither{};    // onto the panel's levels or colours
    std::string_view fit{};       // the glass
    std::string_view canvas{};    // the memory around it, where it is wider
    std::string_view look{};      // --preview-colours of --preview-png, for one bit
    std::string_view note{};      // what to know beside the options; may be empty
};

std::span<const Panel> Panels();
const Panel* FindPanel(std::string_view name);

// The explicit options a panel stands for, in the order of the table's fields.
std::vector<std::string> PanelWords(const Panel& panel);

// Puts the panel's words among those given: a word given that takes the panel's place
// is kept, one that contradicts what the panel's memory takes is refused (UsageError).
// `applied` gets the panel's words still in effect, for the text's comment.
void WithPanel(OptionWords& words, const Panel& panel, std::vector<std::string>& applied);

// What --panel list prints: each panel, its options and its displays (panel_list.cpp,
// which the page leaves out).
std::string PanelList();

}  // namespace dotwright::cli
