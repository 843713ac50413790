/*
 * Turns a TOML manifest into a build plan, or one of its assets into the options fragment of a web
 * page. Read parses the text and sorts its tables into defaults, outputs and assets, and both
 * entry points start there. For a picture or animation, PictureWords then gathers options into one
 * Words in three layers: the manifest's first lines, the output table, the asset's own table, so a
 * later layer overrides an earlier one. A font skips those layers and carries its keys as command
 * words. Errors leave as ManifestError with a place in the manifest, which is why values travel
 * with their TextPlace.
 */
#include "cli/manifest.hpp"

#include <algorithm>
#include <map>

#include "cli/picture_list.hpp"
#include "output/array_name.hpp"
#include "output/text.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"

namespace dotwright::cli {
namespace {

// The words that belong to an output's text as a whole, not to one picture of it.
constexpr const char* kOutputWords[] = {"format", "table", "crlf", "compress", "pack-align", "size-prefix"};
// The words of one run of the command, which a build has no use for.
constexpr const char* kRunWords[] = {"preview-png", "preview-colours", "preview-colors", "preview-zoom", "preview-grid"};
// An asset's own keys, beside its options.
constexpr const char* kAssetKeys[] = {"file", "files", "into"};

// The array's length is deduced, so a word list can grow without a count to keep in step.
template <std::size_t N>
bool Among(const char* const (&words)[N], const std::string& key) {
    // The key is a std::string, so == compares the characters and not the pointers.
    return std::find_if(std::begin(words), std::end(words), [&](const char* w) { return key == w; }) != std::end(words);
}

// The option of the command line that a key spells without its dashes.
const OptionWord* FindWord(const std::string& key) {
    // A row's names are one comma-separated string, walked spelling by spelling. Only a spelling
    // with a second dash and something after it can match, so a one-letter form such as "-x" is
    // not a manifest key. The pointer returned goes into the table itself, which has to outlive
    // the Words that keep it.
    for (const OptionWord& row : OptionWordTable()) {
        const std::string names = row.names;
        for (std::size_t start = 0;;) {
            const std::size_t comma = names.find(',', start);
            const std::string spelling = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (spelling.size() > 2 && spelling.substr(2) == key && spelling[1] == '-') return &row;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return nullptr;
}

// Edit distance by insertions, deletions and substitutions, keeping a single row of the usual
// grid. Two swapped letters count as two edits: "flie" against "file" gives 2.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` holds the previous row's value at j - 1, which row[j - 1] has already lost by
        // the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Throws for a key that no table takes, suggesting the closest known one.
[[noreturn]] void UnknownKey(const TomlEntry& e, const std::string& where) {
    std::string best;
    // Starting at 3 with a strict comparison means a suggestion is at most two edits away, and
    // among equally close keys the first in the list wins.
    std::size_t nearest = 3;
    std::vector<std::string> keys(std::begin(kAssetKeys), std::end(kAssetKeys));
    keys.insert(keys.end(), {"output", "header"});
    for (const OptionWord& row : OptionWordTable()) {
        const std::string names = row.names;
        // Takes the last long spelling of the row without its dashes, so each row of the table
        // must have a spelling with "--".
        keys.push_back(names.substr(names.rfind("--") + 2));
    }
    for (const std::string& k : keys)
        if (const std::size_t d = Distance(e.key, k); d < nearest) nearest = d, best = k;
    throw ManifestError(e.place, "unknown key '" + e.key + "' in " + where + (best.empty() ? ": see dotwright --help for the options" : ": did you mean '" + best + "'?"));
}

// The phrases carry their own article, to fit after "not" in the messages below.
std::string KindName(TomlValue::Kind kind) {
    switch (kind) {
        case TomlValue::Kind::String: return "a string";
        case TomlValue::Kind::Integer: return "a whole number";
        case TomlValue::Kind::Decimal: return "a number";
        case TomlValue::Kind::Boolean: return "true or false";
        case TomlValue::Kind::Array: return "an array";
    }
    return "a value";
}

// One value as the command line's word: strings as they are, numbers as written, an
// array of them joined by commas (--palette white,black,red).
std::string WordOf(const TomlEntry& e) {
    const TomlValue& v = e.value;
    // A boolean here means that an option with a value was written like a flag. It is refused, or
    // its text would be taken as the value.
    if (v.kind == TomlValue::Kind::Boolean)
        throw ManifestError(v.place, "'" + e.key + "' takes a value, not " + v.text + ", such as " + e.key + " = \"...\"");
    if (v.kind != TomlValue::Kind::Array) return v.text;
    std::string joined;
    for (const TomlValue& item : v.items) {
        // Nested arrays have no form as a comma-separated word, so the error points at the item
        // and not at the whole array.
        if (item.kind == TomlValue::Kind::Array || item.kind == TomlValue::Kind::Boolean)
            throw ManifestError(item.place, "'" + e.key + "' takes strings or numbers, not " + KindName(item.kind));
        joined += (joined.empty() ? "" : ",") + item.text;
    }
    if (v.items.empty()) throw ManifestError(v.place, "'" + e.key + "' takes a value, not an empty array");
    return joined;
}

// Takes a TOML boolean alone: the quoted string "true" is refused, so a flag has one way to be
// written.
bool FlagOf(const TomlEntry& e) {
    if (e.value.kind != TomlValue::Kind::Boolean)
        throw ManifestError(e.value.place, "'" + e.key + "' is a flag: give true or false, not " + KindName(e.value.kind));
    return e.value.text == "true";
}

// For keys that name a file or an output: a string that is not empty, returned as written.
std::string TextOf(const TomlEntry& e) {
    if (e.value.kind != TomlValue::Kind::String)
        throw ManifestError(e.value.place, "'" + e.key + "' takes a string, not " + KindName(e.value.kind));
    if (e.value.text.empty()) throw ManifestError(e.value.place, "'" + e.key + "' is empty: give a file name");
    return e.value.text;
}

// The words an entry sets, and where each was set: a message of the rules then points
// at the entry that it names.
struct Words {
    OptionWords words;
    // One element per setting, in the order applied, with repeats kept. PlaceOf relies on that
    // order to find the setting that took effect.
    std::vector<std::pair<const OptionWord*, TextPlace>> origins;
    std::vector<std::string> given;  // "key=value", in order, for what the build remembers
};

// Sets one option through the row's member pointer: `flag` when it is not null, otherwise `text`.
// A second call for the same row overwrites the value, which is what makes later layers win, while
// `origins` and `given` keep both settings.
void Apply(Words& w, const OptionWord& row, const TomlEntry& e) {
    if (row.flag != nullptr) {
        w.words.*row.flag = FlagOf(e);
    } else {
        w.words.*row.text = WordOf(e);
    }
    w.origins.emplace_back(&row, e.place);
    // The key is recorded as the manifest spells it, the value after conversion: palette =
    // ["white", "black"] becomes "palette=white,black".
    w.given.push_back(e.key + "=" + (row.flag != nullptr ? e.value.text : w.words.*row.text));
}

// The place of the entry that a message of the rules names first.
TextPlace PlaceOf(const std::string& message, const Words& w, TextPlace fallback) {
    // `first` is the offset of the earliest option named so far. Each origin's spellings are
    // searched for in the message, and a hit at a smaller offset, or at the same one, takes over
    // the place. If the first lines and a picture's table both set the option named at offset 0,
    // both hit there and the picture's entry, applied later, is reported. With no hit the fallback
    // stays.
    std::size_t first = std::string::npos;
    TextPlace place = fallback;
    for (const auto& [row, at] : w.origins) {
        const std::string names = row->names;
        for (std::size_t start = 0;;) {
            const std::size_t comma = names.find(',', start);
            const std::string spelling = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            for (std::size_t found = message.find(spelling); found != std::string::npos; found = message.find(spelling, found + 1)) {
                const std::size_t end = found + spelling.size();
                // A hit followed by a letter, digit or dash is part of a longer option: "--size"
                // must not match inside "--size-prefix". The search then goes on to the next hit.
                const bool whole = end == message.size() || !(std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '-');
                if (whole && (found < first || (found == first))) {
                    first = found;
                    place = at;  // the latest setting of the first option named
                }
                if (whole) break;
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return place;
}

// More than one delimiter is taken as the mark of a platform with drive letters. There "C:art"
// counts as absolute, while with a single delimiter it is an ordinary relative path.
bool IsAbsolute(const std::string& path) {
    const std::string_view delimiters = platform::PathDelimiters();
    if (!path.empty() && delimiters.find(path[0]) != std::string_view::npos) return true;
    return delimiters.size() > 1 && path.size() > 1 && path[1] == ':';
}

// Plain concatenation, so `folder` must be empty or already end in a delimiter: "art/" and "a.png"
// give "art/a.png".
std::string Joined(const std::string& folder, const std::string& path) {
    return IsAbsolute(path) ? path : folder + path;
}

// The pointers go into the vector handed to Sorted, which must stay alive and unchanged while they
// are used.
struct Tables {
    const TomlTable* root = nullptr;
    std::vector<const TomlTable*> outputs, assets;
    std::map<std::string, const TomlTable*> outputNamed;
};

// Element 0 is taken as the root table without a check, so the vector must not be empty, and later
// tables need at least one path part. Outputs and assets keep the order of the manifest.
Tables Sorted(const std::vector<TomlTable>& tables) {
    Tables t;
    t.root = &tables[0];
    for (std::size_t i = 1; i < tables.size(); ++i) {
        const TomlTable& table = tables[i];
        const std::string& kind = table.path[0];
        const bool known = kind == "output" || kind == "picture" || kind == "animation" || kind == "font";
        // Exactly two parts are required, so that path[1] can be read as the name from here on.
        if (!known || table.path.size() != 2) {
            std::string name;
            for (const std::string& p : table.path) name += (name.empty() ? "" : ".") + p;
            throw ManifestError(table.place, "unknown table [" + name +
                                                 "]: expected [output.NAME], [picture.NAME], [animation.NAME] or "
                                                 "[font.NAME]");
        }
        (kind == "output" ? t.outputs : t.assets).push_back(&table);
        if (kind == "output") t.outputNamed[table.path[1]] = &table;
    }
    return t;
}

// A picture's options from a table, apart from its own keys.
void PictureWords(const TomlTable& table, Words& w, bool outputTable, const std::string& where) {
    // The root is passed with outputTable false, like an asset, and is told apart by its path,
    // which does not have two parts. The skips come first, since the keys they pass over are read
    // elsewhere and would otherwise end in an error.
    for (const TomlEntry& e : table.entries) {
        if (outputTable && (e.key == "output" || e.key == "header")) continue;
        if (!outputTable && table.path.size() == 2 && Among(kAssetKeys, e.key)) continue;
        if (e.key == "output" || e.key == "header")
            throw ManifestError(e.place, "'" + e.key + "' names an output's file: give it in an [output.NAME] table");
        if (Among(kRunWords, e.key))
            throw ManifestError(e.place, "'" + e.key + "' is for one run of the command: leave it out of the manifest");
        // The pictures of an output share one text, so a single picture may not set these. The
        // root and the output table may.
        if (!outputTable && table.path.size() == 2 && Among(kOutputWords, e.key))
            throw ManifestError(e.place, "'" + e.key + "' belongs to the whole text of an output: give it in the [output.NAME] table");
        const OptionWord* row = FindWord(e.key);
        if (row == nullptr) UnknownKey(e, where);
        Apply(w, *row, e);
    }
}

// Gives the first entry with the key, or null; the pointer goes into the table.
const TomlEntry* Find(const TomlTable& table, const std::string& key) {
    for (const TomlEntry& e : table.entries)
        if (e.key == key) return &e;
    return nullptr;
}

std::string TableName(const TomlTable& t) { return "[" + t.path[0] + "." + t.path[1] + "]"; }

// The inputs an asset's `file` or `files` names, as written.
std::vector<std::pair<std::string, TextPlace>> InputsOf(const TomlTable& t) {
    // Exactly one of the two keys must be there. Each input is paired with the place of its own
    // value, so that a later failure to expand it points at that array item.
    const TomlEntry* one = Find(t, "file");
    const TomlEntry* many = Find(t, "files");
    if (one != nullptr && many != nullptr)
        throw ManifestError(many->place, "give 'file' or 'files', not both");
    if (one == nullptr && many == nullptr)
        throw ManifestError(t.place, TableName(t) + " names no file: give file = \"...\" (or files = [...], "
                                                    "with folders and patterns)");
    std::vector<std::pair<std::string, TextPlace>> inputs;
    if (one != nullptr) {
        inputs.emplace_back(TextOf(*one), one->value.place);
        return inputs;
    }
    if (many->value.kind == TomlValue::Kind::String) {
        inputs.emplace_back(TextOf(*many), many->value.place);
        return inputs;
    }
    if (many->value.kind != TomlValue::Kind::Array || many->value.items.empty())
        throw ManifestError(many->value.place, "'files' takes a string or an array of strings");
    for (const TomlValue& v : many->value.items) {
        if (v.kind != TomlValue::Kind::String || v.text.empty())
            throw ManifestError(v.place, "'files' takes file names, folders and patterns as strings");
        inputs.emplace_back(v.text, v.place);
    }
    return inputs;
}

// Stricter than the prefix test alone: a trailing '_' or a keyword is refused too.
bool IsIdentifierName(const std::string& name) {
    return output::IsIdentifierPrefix(name) && name.back() != '_' && !output::IsNameKeyword(name);
}

// `sorted` points into `tables`. Moving a Reading keeps those elements where they are, but a copy
// would still point into the original's tables.
struct Reading {
    std::vector<TomlTable> tables;
    Tables sorted;
    std::string inFolder;
};

Reading Read(const std::string& manifest, std::string_view text) {
    Reading r;
    // The tables must be in their final home before Sorted takes their addresses.
    r.tables = ParseToml(text);
    r.sorted = Sorted(r.tables);
    r.inFolder = std::string(platform::DirectoryPart(manifest, platform::PathDelimiters()));
    return r;
}

// The output table an asset lands in.
const TomlTable* IntoOf(const Tables& t, const TomlTable& asset) {
    // `into` may be left out only when there is exactly one output table; with none or several,
    // the choice would not be clear.
    const TomlEntry* into = Find(asset, "into");
    if (into == nullptr) {
        if (t.outputs.size() == 1) return t.outputs[0];
        throw ManifestError(asset.place, TableName(asset) + " lands in no output: give into = \"NAME\" of an [output.NAME]");
    }
    const std::string name = TextOf(*into);
    if (const auto o = t.outputNamed.find(name); o != t.outputNamed.end()) return o->second;
    throw ManifestError(into->value.place, "there is no [output." + name + "] for this " + asset.path[0] + " to land in");
}

}  // namespace

// Plans the output tables first, then the assets in manifest order, so an asset may stand above
// the output it lands in. Inputs are found relative to the manifest's folder, outputs relative to
// `outFolder`, or beside the manifest when that is empty.
BuildPlan PlanBuild(const std::string& manifest, std::string_view text, const std::string& outFolder) {
    const Reading r = Read(manifest, text);
    std::string out = outFolder.empty() ? r.inFolder : outFolder;
    // Joined adds no delimiter, so "build" has to become "build/" here.
    if (!out.empty() && platform::PathDelimiters().find(out.back()) == std::string_view::npos) out += '/';
    BuildPlan plan;
    std::map<std::string, std::size_t> outputAt;
    std::map<std::string, TextPlace> files;  // every output file, once
    const auto claim = [&](const std::string& path, TextPlace place) {
        // emplace leaves an existing entry alone, so `at` still holds the first claim and its line
        // for the message.
        if (const auto [at, fresh] = files.emplace(path, place); !fresh)
            throw ManifestError(place, "the file " + path + " is written by two outputs (the first on line " +
                                           std::to_string(at->second.line) + ")");
    };
    // Resolves a file key against the output folder and claims the path. A missing optional key
    // gives an empty string and claims nothing.
    const auto fileOf = [&](const TomlTable& t, const char* key, bool needed) {
        const TomlEntry* e = Find(t, key);
        if (e == nullptr) {
            if (needed)
                throw ManifestError(t.place, TableName(t) + " names no file: give " + key + " = \"...\"");
            return std::string();
        }
        const std::string path = Joined(out, TextOf(*e));
        claim(path, e->value.place);
        return path;
    };
    // The defaults are checked even where no picture takes them.
    {
        // The gathered words are thrown away; the pass is run for its errors, such as an unknown
        // key or a value of the wrong kind. ResolveOptions is not run on them.
        Words unused;
        PictureWords(*r.sorted.root, unused, false, "the manifest's first lines");
        for (const TomlTable* t : r.sorted.outputs) PictureWords(*t, unused, true, TableName(*t));
    }
    for (const TomlTable* t : r.sorted.outputs) {
        PlannedOutput o;
        o.name = t->path[1];
        o.place = t->place;
        o.output = fileOf(*t, "output", true);
        o.header = fileOf(*t, "header", false);
        // An index and not a pointer, because adding to plan.outputs can move its elements.
        outputAt[o.name] = plan.outputs.size();
        plan.outputs.push_back(std::move(o));
    }
    std::map<std::string, bool> seenInput, seenFolder;
    const auto input = [&](const std::string& path) {
        // Assets may share a file; the plan lists it once, at its first appearance.
        if (seenInput.emplace(path, true).second) plan.inputs.push_back(path);
    };
    for (const TomlTable* t : r.sorted.assets) {
        PlannedAsset a;
        a.name = t->path[1];
        a.place = t->place;
        const std::string& kind = t->path[0];
        // Sorted has let through no other kind, so what is neither font nor animation is a
        // picture.
        a.kind = kind == "font" ? PlannedAsset::Kind::Font : kind == "animation" ? PlannedAsset::Kind::Animation
                                                                                 : PlannedAsset::Kind::Picture;
        const auto inputs = InputsOf(*t);
        if (a.kind == PlannedAsset::Kind::Font) {
            // A font is its own output, through the font command's words.
            PlannedOutput o;
            o.name = a.name;
            o.place = t->place;
            o.font = true;
            o.output = fileOf(*t, "output", true);
            o.header = fileOf(*t, "header", false);
            bool named = false;
            // The remaining keys become command words without a lookup in the option table here. A
            // key with the value 16 gives two words, "--key" and "16"; a flag set to true gives
            // one, and one set to false gives none.
            for (const TomlEntry& e : t->entries) {
                if (e.key == "output" || e.key == "header" || e.key == "file" || e.key == "files") continue;
                if (e.key == "into") throw ManifestError(e.place, "a font is an output of its own: give it output = \"...\", not into");
                named = named || e.key == "name";
                if (e.value.kind == TomlValue::Kind::Boolean) {
                    if (e.value.text == "true") a.words.push_back("--" + e.key);
                } else {
                    a.words.push_back("--" + e.key);
                    a.words.push_back(WordOf(e));
                }
            }
            if (!named) {
                if (!IsIdentifierName(a.name))
                    throw ManifestError(t->place, "the font's name '" + a.name + "' cannot name its arrays: give name = \"...\"");
                // The table's name stands in for a missing `name`, so it must be usable as an
                // identifier.
                a.words.insert(a.words.begin(), {"--name", a.name});
            }
            for (const auto& [file, place] : inputs) {
                if (platform::HasPattern(file) || platform::IsFolder(Joined(r.inFolder, file)))
                    throw ManifestError(place, "a font is read from files: name each one");
                a.files.push_back(Joined(r.inFolder, file));
                input(a.files.back());
            }
            o.assets.push_back(std::move(a));
            plan.outputs.push_back(std::move(o));
            continue;
        }
        const TomlTable* into = IntoOf(r.sorted, *t);
        // This reference holds until the end of the turn, because nothing is added to plan.outputs
        // on the picture path.
        PlannedOutput& o = plan.outputs[outputAt.at(into->path[1])];
        Words w;
        PictureWords(*r.sorted.root, w, false, "the manifest's first lines");
        PictureWords(*into, w, true, TableName(*into));
        PictureWords(*t, w, false, TableName(*t));
        if (a.kind == PlannedAsset::Kind::Animation) {
            // Set after the layers, so an animation has frames on even if a table says frames =
            // false.
            w.words.frames = true;
            w.given.push_back("frames=true");
        }
        // Read after all three layers, since it decides how folders among the inputs are expanded.
        const bool recursive = w.words.recursive;
        bool single = Find(*t, "file") != nullptr;
        for (const auto& [file, place] : inputs) {
            const std::string path = Joined(r.inFolder, file);
            PictureList list;
            try {
                list = ExpandPictureWord(path, recursive, true);
            } catch (const Failure& e) {
                // The failure knows the path but not the manifest, so it is thrown again with the
                // place of the input that caused it.
                throw ManifestError(place, e.what());
            }
            // One input that brings folders is enough to end it: the set of pictures may then
            // change, and the table's name is no longer given to them.
            single = single && list.folders.empty();
            for (std::string& p : list.pictures) {
                // Must come before the move on the next line, which empties `p`. The folders below
                // follow the same order.
                input(p);
                a.files.push_back(std::move(p));
            }
            for (std::string& f : list.folders) {
                if (seenFolder.emplace(f, true).second) plan.folders.push_back(f);
                a.folders.push_back(std::move(f));
            }
        }
        // A single picture is named as its table, unless it says otherwise.
        if (single && w.words.name.empty() && w.words.table.find('=') == std::string::npos) {
            if (!IsIdentifierName(a.name))
                throw ManifestError(t->place, "the picture's name '" + a.name + "' cannot name its arrays: give name = \"...\"");
            w.words.name = a.name;
        }
        // The files and output paths are filled in last, as the rules in ResolveOptions judge the
        // complete set of words.
        w.words.pictures = a.files;
        w.words.output = o.output;
        w.words.header = o.header;
        try {
            a.options = std::make_unique<Options>(ResolveOptions(w.words));
        } catch (const UsageError& e) {
            // The message names options as the command line spells them; PlaceOf turns that into
            // the entry to blame, or the asset's table if it names none of those set.
            throw ManifestError(PlaceOf(e.what(), w, t->place), e.what());
        }
        a.words = std::move(w.given);
        // The first asset's options serve for the text as a whole. Words such as format and crlf
        // cannot be set in an asset's table, so they come from the same two layers for each asset
        // of this output.
        if (!o.text) o.text = std::make_unique<Options>(*a.options);
        o.assets.push_back(std::move(a));
    }
    // Checked after all assets are placed. A font's output was given its asset when it was made,
    // so this can only concern an [output.NAME] table.
    for (const PlannedOutput& o : plan.outputs)
        if (o.assets.empty())
            throw ManifestError(o.place, "[output." + o.name + "] holds no picture: give a [picture.NAME] with into = \"" +
                                             o.name + "\"");
    return plan;
}

// Uses only the `given` list of the gathered words, with neither ResolveOptions nor a look at the
// input files. The first asset in manifest order with the name is taken, and an asset without
// options gives an empty string.
std::string PageFragment(const std::string& manifest, std::string_view text, const std::string& asset) {
    const Reading r = Read(manifest, text);
    for (const TomlTable* t : r.sorted.assets) {
        if (t->path[1] != asset) continue;
        if (t->path[0] == "font") throw ManifestError(t->place, "the page converts pictures: a font is not opened there");
        Words w;
        PictureWords(*r.sorted.root, w, false, "the manifest's first lines");
        PictureWords(*IntoOf(r.sorted, *t), w, true, "its output");
        PictureWords(*t, w, false, TableName(*t));
        if (t->path[0] == "animation") w.given.push_back("frames=true");
        // The page's keys are the options' names in camel case, flags 1.
        std::map<std::string, std::string> last;
        // `order` keeps where a key first appeared while `last` keeps its latest value, so an
        // override changes the value but not the position.
        std::vector<std::string> order;
        for (const std::string& g : w.given) {
            // The first '=' ends the key; any further ones belong to the value.
            const std::size_t equals = g.find('=');
            std::string key;
            for (std::size_t i = 0; i < equals; ++i) {
                // A dash is dropped and the character after it raised: "pack-align" becomes
                // "packAlign".
                if (g[i] == '-' && i + 1 < equals) key += static_cast<char>(std::toupper(static_cast<unsigned char>(g[++i])));
                else key += g[i];
            }
            // Both spellings must share one key, or a setting under one would not override a
            // setting under the other.
            if (key == "color") key = "colour";
            if (key == "gray") key = "grey";
            std::string value = g.substr(equals + 1);
            // The lookup needs the key as recorded, not its camel case form. Only flags are
            // translated, so a text option whose value is the word "true" keeps it. A flag set to
            // false becomes empty and is left out below, even if an earlier layer had set it to
            // true.
            if (value == "true" && FindWord(g.substr(0, equals))->flag != nullptr) value = "1";
            else if (value == "false" && FindWord(g.substr(0, equals))->flag != nullptr) value.clear();
            if (!last.count(key)) order.push_back(key);
            last[key] = value;
        }
        std::string fragment;
        for (const std::string& key : order) {
            if (last[key].empty()) continue;
            std::string value;
            for (const char given : last[key]) {
                // Through unsigned char, so that a byte above 127 gives a valid index into the hex
                // digits and a valid argument to isalnum.
                const auto c = static_cast<unsigned char>(given);
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
                    value += static_cast<char>(c);
                } else {
                    constexpr char kHex[] = "0123456789ABCDEF";
                    // Other bytes are percent-encoded one at a time, high half first: a comma,
                    // 0x2C, becomes "%2C", so "white,black" is written "white%2Cblack". This keeps
                    // '&' and '=' in a value from being read as separators.
                    value += '%';
                    value += kHex[c >> 4];
                    value += kHex[c & 15];
                }
            }
            fragment += (fragment.empty() ? "#" : "&") + key + "=" + value;
        }
        return fragment;
    }
    // The name came from the caller and not from the manifest, so there is no entry to point at
    // and the place is left at its default.
    throw ManifestError(TextPlace{}, "no asset is named '" + asset + "': give the NAME of a [picture.NAME] or [animation.NAME]");
}

}  // namespace dotwright::cli
