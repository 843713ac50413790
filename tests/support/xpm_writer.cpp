/*
 * Writes an XPM picture as C source text, each string quoted as given, without escaping and
 * without checking the rows or colours against the stated sizes.
 */
#include "support/xpm_writer.hpp"

namespace dwtest {

std::string WriteXpm(const XpmFile& f) {
    std::string out = "/* XPM */\n" + f.declaration + "\n";
    if (f.comments) out += "/* columns rows colors chars-per-pixel */\n";
    // A values line from the test replaces the computed one whole, so it may contradict the
    // colours and rows below.
    const std::string values = f.values.empty() ? std::to_string(f.width) + " " + std::to_string(f.height) + " " +
                                                      std::to_string(f.colours.size()) + " " + std::to_string(f.chars)
                                                : f.values;
    out += "\"" + values + "\",\n";
    for (const XpmColour& c : f.colours) out += "\"" + c.chars + f.between + c.keys + "\",\n";
    if (f.comments) out += "/* pixels */\n";
    // The last string takes no comma, so the last row has one only when extensions follow.
    for (std::size_t y = 0; y < f.rows.size(); ++y)
        out += "\"" + f.rows[y] + "\"" + (y + 1 < f.rows.size() || !f.extensions.empty() ? ",\n" : "\n");
    for (std::size_t k = 0; k < f.extensions.size(); ++k)
        out += "\"" + f.extensions[k] + "\"" + (k + 1 < f.extensions.size() ? ",\n" : "\n");
    return out + "};\n";
}

}  // namespace dwtest
