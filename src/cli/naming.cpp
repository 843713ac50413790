#include "cli/naming.hpp"

#include <algorithm>
#include <map>

#include "output/array_name.hpp"

namespace dotwright::cli {

std::string NameOf(const Options& o, const std::string& path) {
    if (!o.name.empty()) return o.name;
    if (const auto at = std::find(o.pictures.begin(), o.pictures.end(), path);
        !o.entryNames.empty() && at != o.pictures.end())
        return o.entryNames[static_cast<std::size_t>(at - o.pictures.begin())];
    if (path == "-") return o.prefix + "image";
    return o.prefix + (o.format->classicNames ? output::DeriveArrayName(path) : output::IdentifierName(path));
}

void CheckNames(const std::vector<const output::ConvertedPicture*>& pictures, const output::TextFormat& format,
                const std::string& table) {
    if (pictures.empty()) return;
    // What the text declares besides the pictures, and what it names itself.
    std::map<std::string, bool> own;  // true: the table's
    for (const auto& name : format.ownNames(std::string(), *pictures[0])) own.emplace(name, false);
    for (const auto& name : format.ownNames(table, *pictures[0])) own.emplace(name, true);
    std::map<std::string, const output::ConvertedPicture*> seen;
    for (const output::ConvertedPicture* picture : pictures) {
        const output::ConvertedPicture& c = *picture;
        // The picture's own name first, where it is among them: the clash to report.
        std::vector<std::string> names = format.names(c);
        if (const auto at = std::find(names.begin(), names.end(), c.name); at != names.end())
            std::rotate(names.begin(), at, at + 1);
        for (const auto& name : names) {
            if (auto o = own.find(name); o != own.end()) {
                if (o->second)
                    throw UsageError(c.source + " and --table " + table + " both give the name '" + name +
                                     "': choose another table name");
                throw UsageError(c.source + " gives the name '" + name + "', which --format " +
                                 std::string(format.name) + " uses itself: rename the file, or give --prefix or --name");
            }
            auto [at, fresh] = seen.emplace(name, &c);
            if (fresh) continue;
            // The pictures are named for their files: one of them is renamed, or named
            // with -n in a run of its own.
            const output::ConvertedPicture& first = *at->second;
            const std::string what = first.name == c.name
                                         ? " are both named '" + c.name + "'"
                                         : " (named '" + first.name + "' and '" + c.name + "') both declare '" + name + "'";
            throw UsageError(first.source + " and " + c.source + what +
                             ": rename one of the files, or convert one alone with -n NAME");
        }
    }
}

}  // namespace dotwright::cli
