/*
 * Builds the outputs a manifest lists, converting again just those whose record in the state file
 * no longer matches. RunBuild maps the exceptions of Execute to a message and an exit status;
 * Execute parses the arguments, then answers help or a page request, or runs BuildOnce once or in
 * a watch loop. BuildOnce plans from the manifest, makes new contents in memory through MakeFont
 * or MakePictures, commits the files that differ, and then writes the state file and the depfile.
 * The order matters: fingerprints are taken before converting, and records after committing.
 */
#include "cli/build_command.hpp"

#include <filesystem>
#include <map>
#include <new>

#include "cli/font_command.hpp"
#include "cli/manifest.hpp"
#include "cli/options.hpp"
#include "errors.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "platform/watch.hpp"
#include "version.hpp"

namespace dotwright::cli {
namespace {

void Put(platform::ByteSink& sink, const std::string& text) { sink.Write(text.data(), text.size()); }

// Gathers output in memory, so that MakeFont can pass the font command's messages on after a
// success or cut them down to an error text.
class StringSink final : public platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override { text.append(data, n); }
    std::string text;
};

// An empty string means the option was not given; this holds because ParseBuild refuses empty
// values for the options that take one.
struct BuildArgs {
    std::string manifest, outFolder, depfile, page;
    bool watch = false, list = false, verbose = false, help = false;
};

// Throws UsageError for a bad command line. Help returns ahead of the manifest and mode checks, so
// "--help" alone is enough, though an unknown option beside it is still refused.
BuildArgs ParseBuild(const std::vector<std::string>& args) {
    BuildArgs b;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& into) {
            if (!into.empty()) throw UsageError(a + " is given twice: give it once");
            if (i + 1 == args.size() || args[i + 1].empty()) throw UsageError(a + " needs a value");
            // Steps `i` onto the value so that the loop does not read it again as an argument. The
            // value is taken whatever it looks like, even with a leading dash.
            into = args[++i];
        };
        if (a == "--out-dir") value(b.outFolder);
        else if (a == "--depfile") value(b.depfile);
        else if (a == "--page") value(b.page);
        else if (a == "--watch") b.watch = true;
        else if (a == "--list") b.list = true;
        else if (a == "-v" || a == "--verbose") b.verbose = true;
        else if (a == "-h" || a == "--help") b.help = true;
        else if (a == "--" && i + 2 == args.size() && b.manifest.empty()) b.manifest = args[++i];
        else if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "' of dotwright build");
        else if (!b.manifest.empty()) throw UsageError("dotwright build takes one manifest: '" + b.manifest + "', then '" + a + "'");
        else b.manifest = a;
    }
    if (b.help) return b;
    if (b.manifest.empty()) throw UsageError("no manifest given: name the MANIFEST after dotwright build");
    const int modes = (b.watch ? 1 : 0) + (b.list ? 1 : 0) + (b.page.empty() ? 0 : 1);
    if (modes > 1) throw UsageError("--watch, --list and --page each say what to do: give one of them");
    return b;
}

// The size is tested before the buffer is allocated, and a read that gives fewer bytes than that
// size is an error, so a file cut short meanwhile is not parsed as if whole.
std::string ReadText(const std::string& path) {
    auto file = platform::OpenInputFile(path);
    if (file->Size() > kMostTomlBytes)
        throw FileError("The manifest is larger than " + std::to_string(kMostTomlBytes >> 20) +
                        " MiB: a manifest lists assets, it does not hold them");
    std::string text(static_cast<std::size_t>(file->Size()), '\0');
    if (file->ReadAt(0, text.data(), text.size()) != text.size()) throw FileError("Cannot read file \"" + platform::FullPath(path) + "\": it changed while it was read");
    return text;
}

// The bytes a file holds now; nullopt when it cannot be read (or is not there).
bool SameBytes(const std::string& path, const std::string& bytes) {
    const auto file = platform::TryOpenInputFile(path);
    // Sizes are compared first, so the contents are read only when the lengths agree. A file that
    // cannot be read counts as different, which makes the callers write it.
    if (!file || file->Size() != bytes.size()) return false;
    std::string now(bytes.size(), '\0');
    try {
        if (file->ReadAt(0, now.data(), now.size()) != now.size()) return false;
    } catch (const Failure&) {
        return false;
    }
    return now == bytes;
}

// The 64-bit FNV-1a hash; the multiplication wraps modulo 2^64 by design. The cast matters where
// char is signed: byte 0xE9 would otherwise be sign-extended and flip the upper bits of `h` too.
// Changing the function makes every stored fingerprint stale, so everything is converted once
// more.
std::uint64_t Hash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

// A missing file gives "-", which no size and time can spell, so a file that has gone or appeared
// differs from its earlier stamp.
std::string StampText(const platform::FileStamp& s) {
    return s.exists ? std::to_string(s.size) + ":" + std::to_string(s.modified) : "-";
}

// What an output was made from: its assets' words, each input's and folder's stamp,
// and the converter itself. Unchanged, the output is as it was made.
std::string Fingerprint(const PlannedOutput& o) {
    // The executable's stamp is included beside the version, so a converter rebuilt under the same
    // version number also makes outputs stale. Folders are stamped as well as files.
    std::string all = std::string("dotwright ") + kVersion + "\n" + StampText(platform::StampOf(platform::ExecutablePath())) +
                      "\n" + o.output + "\n" + o.header + "\n";
    for (const PlannedAsset& a : o.assets) {
        all += "asset " + a.name + "\n";
        for (const std::string& w : a.words) all += w + "\n";
        for (const std::string& f : a.files) all += f + " " + StampText(platform::StampOf(f)) + "\n";
        for (const std::string& f : a.folders) all += f + " " + StampText(platform::StampOf(f)) + "\n";
    }
    const std::uint64_t h = Hash(all);
    constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    // Takes four bits at a time from the top, giving 16 digits with leading zeros kept: 0x1f
    // becomes "000000000000001f".
    for (int shift = 60; shift >= 0; shift -= 4) hex += kHex[(h >> shift) & 15];
    return hex;
}

// The record of an output: what it was made from and the stamps of its files then.
std::string Record(const PlannedOutput& o, const std::string& fingerprint) {
    // BuildOnce calls this twice: before converting, to compare with the stored record, and after
    // committing, to store a new one. As the output's own stamps are part of it, an output edited
    // or deleted by hand no longer matches and is made again.
    return fingerprint + " " + StampText(platform::StampOf(o.output)) + " " +
           (o.header.empty() ? "-" : StampText(platform::StampOf(o.header)));
}

// The state file: an output's path, a tab, its record, a line each.
std::map<std::string, std::string> ReadState(const std::string& path) {
    // Does not insist on a state file: one that is missing, unreadable or over 64 MiB gives an
    // empty map, and then every output is converted.
    std::map<std::string, std::string> state;
    const auto file = platform::TryOpenInputFile(path);
    if (!file || file->Size() > (std::uint64_t{64} << 20)) return state;
    std::string text(static_cast<std::size_t>(file->Size()), '\0');
    try {
        text.resize(file->ReadAt(0, text.data(), text.size()));
    } catch (const Failure&) {
        return state;
    }
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Splits at the first tab. A line without one is passed over, so a damaged line costs one
        // conversion rather than the build; of two lines for one path, the later holds.
        if (const std::size_t tab = line.find('\t'); tab != std::string::npos) state[line.substr(0, tab)] = line.substr(tab + 1);
        // May step past the end when the last line has no newline; the loop's condition then stops
        // it.
        start = end + 1;
    }
    return state;
}

// A path in a depfile: blanks, # and $ escaped as Make and Ninja read them (a
// backslash stays as it is: it ends a folder on Windows).
std::string DepPath(const std::string& path) {
    std::string out;
    for (const char c : platform::FullPath(path)) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// A file to put in place: its path and the bytes it takes.
struct Made {
    std::string path, bytes;
};

// The font command's line, without "dotwright: " and its hint.
std::string FontMessage(std::string line) {
    // Searching backwards from position 0 can match only at the start, and 11 is the length of
    // that prefix. After the trims below, "dotwright: no such size (try 'dotwright font --help')"
    // is left as "no such size".
    if (line.rfind("dotwright: ", 0) == 0) line.erase(0, 11);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (const std::size_t nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
    if (const std::size_t hint = line.find(" (try 'dotwright font --help')"); hint != std::string::npos) line.resize(hint);
    return line;
}

// A font through the font command, written in a folder of its own and read back.
std::vector<Made> MakeFont(const PlannedOutput& o, const std::string& staging, const Console& console,
                           std::string& said, bool verbose) {
    namespace fs = std::filesystem;
    // Relies on the plan giving a font output at least one asset; the first is the one converted.
    const PlannedAsset& a = o.assets[0];
    // The header keeps its place beside the text, so that the text's #include finds it.
    const std::string name(platform::FileNamePart(o.output, platform::PathDelimiters()));
    const std::string textPath = staging + "/t/" + name;
    const std::string header = o.header.empty() ? std::string() : staging + "/t/" + platform::PathFrom(o.output, o.header);
    std::error_code ignored;
    // Clears what an interrupted run may have left, so that old files are not read back as this
    // run's.
    fs::remove_all(staging, ignored);
    fs::create_directories(fs::path(textPath).parent_path(), ignored);
    if (!header.empty()) fs::create_directories(fs::path(header).parent_path(), ignored);
    // A copy, so the staging paths and "-v" added below stay out of the asset's own words. Those
    // words feed the fingerprint, and neither --verbose nor the staging folder should make an
    // output stale.
    std::vector<std::string> args = a.words;
    if (verbose) args.push_back("-v");
    args.insert(args.end(), {"-o", textPath});
    if (!header.empty()) args.insert(args.end(), {"--header", header});
    for (const std::string& f : a.files) args.push_back(f);
    StringSink err, unused;
    // Text sent to `unused` is dropped; text sent to `err` is kept, to be appended to `said` on
    // success or to become the error's message on failure.
    const Console quiet{console.openInput, unused, err, false, 0, false, nullptr, nullptr};
    const int status = RunFont(args, quiet);
    std::vector<Made> made;
    if (status == 0) {
        // Pairs the staged bytes with the real path, so a font goes through the same comparison
        // and commit as pictures do. The reading must come before the staging folder is removed.
        made.push_back({o.output, ReadText(textPath)});
        if (!header.empty()) made.push_back({o.header, ReadText(header)});
        said += err.text;
    }
    // Removed before the status is looked at, so that a failed font command is cleaned up after as
    // well.
    fs::remove_all(staging, ignored);
    if (status != 0) throw ManifestError(a.place, "[font." + a.name + "]: " + FontMessage(err.text));
    return made;
}

std::vector<Made> MakePictures(const PlannedOutput& o, const Console& console, std::string& said) {
    // One job per file, in the order of the assets and of each asset's files. The jobs borrow the
    // options from `o`, which therefore has to outlive the conversion.
    std::vector<PictureJob> jobs;
    for (const PlannedAsset& a : o.assets)
        for (const std::string& f : a.files) jobs.push_back({a.options.get(), f});
    MemoryText text;
    try {
        text = ConvertToText(jobs, *o.text, console);
    } catch (const UsageError& e) {
        // An option that does not fit shows up only during the conversion; giving it the output's
        // place lets BuildOnce name the manifest's line and column.
        throw ManifestError(o.place, e.what());
    }
    said += text.said;
    std::vector<Made> made{{o.output, std::move(text.text)}};
    if (!o.header.empty()) made.push_back({o.header, std::move(text.header)});
    return made;
}

// `outFolder` is empty or ends in a path delimiter, so a file name can be appended to it directly.
struct Paths {
    std::string outFolder, state;
};

Paths PathsOf(const BuildArgs& b) {
    Paths p;
    const std::string_view delimiters = platform::PathDelimiters();
    p.outFolder = b.outFolder.empty() ? std::string(platform::DirectoryPart(b.manifest, delimiters)) : b.outFolder;
    // An empty folder stays empty, since a slash alone would mean the root. For "art/assets.toml"
    // without --out-dir the folder is "art/" and the state file "art/assets.dotwright-state"; with
    // --out-dir build/gfx it is "build/gfx/assets.dotwright-state".
    if (!p.outFolder.empty() && delimiters.find(p.outFolder.back()) == std::string_view::npos) p.outFolder += '/';
    p.state = p.outFolder + std::string(platform::StemOf(b.manifest, delimiters)) + ".dotwright-state";
    return p;
}

// Folders that an output's file needs, made.
void MakeFolders(const std::string& path) {
    const std::string folder(platform::DirectoryPart(path, platform::PathDelimiters()));
    if (folder.empty() || !platform::IsMissing(folder)) return;
    // The error is dropped because both callers create the file straight afterwards, in a try
    // block that attaches the path to a Failure.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
}

// One build; sets `watched` to the manifest and what it reads, once it is read (a
// manifest that fails keeps what the one before read watched).
void BuildOnce(const BuildArgs& b, const Console& console, std::vector<std::string>& watched, bool tell) {
    // On the first round there is no earlier list, so the manifest itself is watched even if it
    // cannot be read or parsed.
    if (watched.empty()) watched = {b.manifest};
    const Paths paths = PathsOf(b);
    std::string text;
    try {
        text = ReadText(b.manifest);
    } catch (const Failure& e) {
        throw PathFailure{b.manifest, e.what()};
    }
    BuildPlan plan;
    try {
        plan = PlanBuild(b.manifest, text, paths.outFolder);
    } catch (const ManifestError& e) {
        throw PathFailure{b.manifest + ":" + std::to_string(e.place.line) + ":" + std::to_string(e.place.column), e.what()};
    }
    // Set before anything is converted, so that when a conversion fails, the watch loop waits on
    // the inputs of the current plan.
    watched = {b.manifest};
    watched.insert(watched.end(), plan.inputs.begin(), plan.inputs.end());
    watched.insert(watched.end(), plan.folders.begin(), plan.folders.end());
    // Ends here, before the state is read or any file is made.
    if (b.list) {
        std::string list;
        for (const PlannedOutput& o : plan.outputs) {
            list += o.output + "\n";
            if (!o.header.empty()) list += o.header + "\n";
        }
        Put(console.out, list);
        return;
    }
    // No output may be an input: told by the files' identities where the OS gives them
    // with their stamps, else asked of it for the outputs that are there.
    std::vector<std::pair<platform::FileStamp, std::string>> outputs;
    // Only outputs that already exist are gathered, as one that is not there cannot be an input;
    // an output without a header leaves an empty name, which is skipped.
    for (const PlannedOutput& o : plan.outputs)
        for (const std::string& file : {o.output, o.header})
            if (const platform::FileStamp s = platform::StampOf(file); !file.empty() && s.exists) outputs.emplace_back(s, file);
    for (const std::string& input : plan.inputs) {
        if (outputs.empty()) break;
        const platform::FileStamp in = platform::StampOf(input);
        for (const auto& [out, file] : outputs) {
            // A node of 0 means the stamp carries no identity, and the slower question is asked
            // instead. Node and device are compared together because file numbers repeat from one
            // device to another.
            const bool same = out.node != 0 ? out.node == in.node && out.device == in.device && in.exists
                                            : platform::IsSameFile(input, file);
            if (same)
                throw PathFailure{file, "Output file \"" + platform::FullPath(file) +
                                            "\" is one of the manifest's inputs itself: give the output another name"};
        }
    }

    const std::map<std::string, std::string> before = ReadState(paths.state);
    std::vector<std::string> fingerprints;
    std::vector<std::unique_ptr<platform::OutputFile>> pending;
    std::vector<std::string> pendingPaths;
    std::string said;
    std::size_t converted = 0;
    for (const PlannedOutput& o : plan.outputs) {
        // Taken before the conversion reads the inputs: if one is edited during the build, the old
        // stamp is recorded and the next build converts again. One is pushed for up-to-date
        // outputs too, since the state loop below pairs fingerprints with outputs by index.
        fingerprints.push_back(Fingerprint(o));
        const auto was = before.find(o.output);
        if (was != before.end() && was->second == Record(o, fingerprints.back())) {
            if (b.verbose) said += "dotwright: " + o.output + ": up to date\n";
            continue;
        }
        ++converted;
        std::vector<Made> made;
        try {
            if (o.font) {
                made = MakeFont(o, paths.state + ".font", console, said, b.verbose);
            } else {
                o.text->verbose = b.verbose;
                made = MakePictures(o, console, said);
            }
        } catch (const ManifestError& e) {
            throw PathFailure{b.manifest + ":" + std::to_string(e.place.line) + ":" + std::to_string(e.place.column), e.what()};
        }
        for (const Made& m : made) {
            // Leaves a file with the same bytes alone, modification time included, so that what is
            // compiled from it need not be rebuilt. The output still counts as converted, so the
            // summary may say 1 output converted, 0 files written.
            if (SameBytes(m.path, m.bytes)) continue;
            try {
                MakeFolders(m.path);
                // Written but not committed: commits wait until every output has been made, so a
                // failure in the last asset throws before the first file is put in place.
                // `pendingPaths` grows in step, to name the file if a commit fails.
                pending.push_back(platform::CreateOutputFile(m.path));
                pending.back()->Write(m.bytes.data(), m.bytes.size());
                pendingPaths.push_back(m.path);
            } catch (const Failure& e) {
                throw PathFailure{m.path, e.what()};
            }
        }
    }
    // Every output in place, or none.
    {
        // The block limits the hold to the commits; it is released before the state file is
        // written.
        platform::InterruptHold hold;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            try {
                pending[i]->Commit();
            } catch (const Failure& e) {
                throw PathFailure{pendingPaths[i], e.what()};
            }
        }
    }
    // What each output was made from, for the next build; rewritten only when it changes.
    std::string state;
    // Records are built after the commits because they hold the stamps of the finished files;
    // stamps taken earlier would mismatch at the next build. Built from the current plan alone,
    // the text also drops outputs the manifest no longer names.
    for (std::size_t i = 0; i < plan.outputs.size(); ++i)
        state += plan.outputs[i].output + "\t" + Record(plan.outputs[i], fingerprints[i]) + "\n";
    const auto put = [&](const std::string& path, const std::string& bytes) {
        if (SameBytes(path, bytes)) return;
        try {
            MakeFolders(path);
            auto file = platform::CreateOutputFile(path);
            file->Write(bytes.data(), bytes.size());
            file->Commit();
        } catch (const Failure& e) {
            throw PathFailure{path, e.what()};
        }
    };
    // Comes after the outputs, so a build that fails earlier leaves the old state, whose records
    // do not vouch for anything new.
    put(paths.state, state);
    if (!b.depfile.empty()) {
        // The state file stands for every output: it changes whenever they are built.
        std::string deps = DepPath(paths.state) + ":";
        // Each prerequisite gets its own line; the backslash ahead of the newline joins them into
        // a single rule.
        deps += " \\\n  " + DepPath(b.manifest);
        for (const std::string& f : plan.inputs) deps += " \\\n  " + DepPath(f);
        for (const std::string& f : plan.folders) deps += " \\\n  " + DepPath(f);
        put(b.depfile, deps + "\n");
    }
    if (tell) {
        said += "dotwright: " + b.manifest + ": " + std::to_string(converted) + (converted == 1 ? " output" : " outputs") +
                " converted, " + std::to_string(pending.size()) + (pending.size() == 1 ? " file" : " files") + " written\n";
    }
    // Messages are held until the end, so a build that throws reports its failure without the
    // lines gathered before it.
    if (!said.empty()) Put(console.err, said);
}

int Execute(const std::vector<std::string>& args, const Console& console) {
    const BuildArgs b = ParseBuild(args);
    if (b.help) {
        Put(console.out, BuildHelpText());
        return 0;
    }
    // Prints the page's address and returns without building; a ManifestError is caught apart so
    // that its line and column reach the message.
    if (!b.page.empty()) {
        try {
            Put(console.out, "dotwright.html" + PageFragment(b.manifest, ReadText(b.manifest), b.page) + "\n");
        } catch (const ManifestError& e) {
            throw PathFailure{b.manifest + ":" + std::to_string(e.place.line) + ":" + std::to_string(e.place.column), e.what()};
        } catch (const Failure& e) {
            throw PathFailure{b.manifest, e.what()};
        }
        return 0;
    }
    // Lives outside the loop, so a manifest that breaks between rounds keeps the list from the
    // last one that could be planned.
    std::vector<std::string> watched;
    if (!b.watch) {
        BuildOnce(b, console, watched, false);
        return 0;
    }
    // Until interrupted: a failed build says why and waits for the next change.
    platform::FileWatch watch;
    // Has no exit of its own: each kind of failure is printed and the loop goes on to wait.
    // Without --watch the same exceptions travel up to RunBuild, which sets the status.
    for (;;) {
        try {
            BuildOnce(b, console, watched, true);
        } catch (const PathFailure& f) {
            Put(console.err, "dotwright: " + f.path + ": " + f.message + '\n');
        } catch (const UsageError& e) {
            Put(console.err, std::string("dotwright: ") + e.what() + '\n');
        } catch (...) {
            Put(console.err, "dotwright: " + CurrentFailureMessage() + '\n');
        }
        // The list is handed over anew each round, as an edited manifest may read other files.
        watch.Watch(watched);
        watch.Wait();
    }
}

}  // namespace

// Status 2 is kept for UsageError, which also gets the hint about --help; everything else thrown
// gives 1.
int RunBuild(const std::vector<std::string>& args, const Console& console) {
    try {
        return Execute(args, console);
    } catch (const UsageError& e) {
        Put(console.err, std::string("dotwright: ") + e.what() + " (try 'dotwright build --help')\n");
        return 2;
    } catch (const PathFailure& f) {
        Put(console.err, "dotwright: " + f.path + ": " + f.message + '\n');
        return 1;
    } catch (...) {
        Put(console.err, "dotwright: " + CurrentFailureMessage() + '\n');
        return 1;
    }
}

// Printed as it stands, line breaks and blanks included. The options are spelled out here by hand,
// so a change in ParseBuild has to be repeated in this text.
std::string BuildHelpText() {
    return R"(dotwright build: every output of a project's manifest of assets

Usage: dotwright build [OPTIONS] MANIFEST

The MANIFEST is a TOML file: options before any table are every picture's; each
[output.NAME] names a text (output = "icons.c", header = "icons.h") and the options
of its pictures; each [picture.NAME] or [animation.NAME] names its file (file = "...",
or files = [...] with folders and patterns such as "icons/*.png") and the output it
lands in (into = "NAME"), with its own options; each [font.NAME] a font, its files
and the options of dotwright font. Every option is the command line's, without its
dashes: threshold = 100, vertical = true, palette = ["white", "black", "red"].
Input paths are from the manifest's folder.

Every output is written, or none; a file whose bytes do not change is left as it
was, and an output whose inputs, options and converter did not change is not
converted again (what each was made from is kept in STEM.dotwright-state beside
the outputs).

Options:
      --out-dir DIR      the folder that outputs' paths start from (default: the
                         manifest's)
      --depfile FILE     also write a Make and Ninja depfile: the state file depends
                         on the manifest and every input and folder read
      --watch            build again whenever an input or the manifest changes,
                         until interrupted (Ctrl-C)
      --list             say the files the outputs write, one a line, and stop
      --page ASSET       say the page's address for a picture's options (open the
                         page, dotwright.html, with it)
  -v, --verbose          one line per picture converted, and per output up to date
  -h, --help             this text

Example:
  dotwright build assets.toml
  dotwright build --out-dir build/gfx --depfile build/gfx/assets.d assets.toml

Status: 0 done, 1 the manifest, an input or an output failed (nothing is written),
2 a bad command line.
)";
}

}  // namespace dotwright::cli
