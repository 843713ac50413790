#pragma once
// XPM files for tests and seeds, as editors and ImageMagick write them, with the parts
// that vary between writers chosen by the test: the declaration, comments, the values
// line, colour lines as given, rows, and extensions after them.
#include <string>
#include <vector>

namespace dwtest {

struct XpmColour {
    std::string chars;  // the pixel's characters
    std::string keys;   // the rest of the line, such as "c #FF0000" or "s x m black c red"
};

struct XpmFile {
    std::string declaration = "static char *picture_xpm[] = {";
    int width = 0, height = 0, chars = 1;
    std::string values;  // the values line; empty: width, height, colours and chars
    std::string between = "\t";  // between a colour line's characters and its keys
    std::vector<XpmColour> colours;
    std::vector<std::string> rows;
    std::vector<std::string> extensions;  // strings after the rows ("XPMEXT name data", "XPMENDEXT")
    bool comments = true;                 // ImageMagick's comments before the values, colours and rows
};

std::string WriteXpm(const XpmFile& file);

}  // namespace dwtest
