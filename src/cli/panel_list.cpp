// What --panel list prints, apart from the table so that the page, which has the table
// and not the list, does not carry it.
#include <algorithm>

#include "cli/panels.hpp"

namespace dotwright::cli {

std::string PanelList() {
    std::string s = "The panels of --panel NAME, each the options it stands for:\n";
    std::size_t widest = 0;
    for (const Panel& p : Panels()) widest = std::max(widest, p.name.size());
    for (const Panel& p : Panels()) {
        std::string words;
        for (const auto& w : PanelWords(p)) words += (words.empty() ? "" : " ") + w;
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
