// The manifest's TOML, what a manifest means (each picture's options through the
// command's rules, with defaults by table), patterns and folders, and the page's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/manifest.hpp"
#include "cli/options.hpp"
#include "cli/picture_list.hpp"
#include "cli/toml.hpp"
#include "platform/folders.hpp"
#include "support/bmp_writer.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dotwright::cli::ManifestError;
using dotwright::cli::ParseToml;
using dotwright::cli::TomlError;
using dotwright::cli::TomlValue;

// Writes a value with a letter for its kind ahead of its text, so that the string '1' (s'1') and
// the number 1 (i1) cannot pass for each other. An array calls back into this function for its
// items and gives a form such as [i1,d2.5,btrue].
std::string Dump(const TomlValue& v) {
    switch (v.kind) {
        case TomlValue::Kind::String: return "s'" + v.text + "'";
        case TomlValue::Kind::Integer: return "i" + v.text;
        case TomlValue::Kind::Decimal: return "d" + v.text;
        case TomlValue::Kind::Boolean: return "b" + v.text;
        case TomlValue::Kind::Array: {
            std::string all = "[";
            // The text holds only the opening bracket before the first item, so a size above 1
            // means an item came before and a comma is due.
            for (const auto& item : v.items) all += (all.size() > 1 ? "," : "") + Dump(item);
            return all + "]";
        }
    }
    return "?";
}

// Every table and entry with its place: "[a.b]@2:1 k=i1@3:1/3:5".
std::string Dump(const std::string& text) {
    // The table without a name, which takes the lines before the first header, is dumped as "[]".
    // It is in the result even for an empty text, which is why the expected dumps below begin with
    // "[]@1:1".
    std::string all;
    for (const auto& t : ParseToml(text)) {
        std::string name;
        for (const auto& p : t.path) name += (name.empty() ? "" : ".") + p;
        all += (all.empty() ? "" : " ") + ("[" + name + "]") + "@" + std::to_string(t.place.line) + ":" +
               std::to_string(t.place.column);
        // The place before the slash is the key's, the one after it the value's: "gamma = 2.2"
        // gives 1:1 and 1:9. Both are kept because errors point sometimes at the key and sometimes
        // at the value.
        for (const auto& e : t.entries)
            all += " " + e.key + "=" + Dump(e.value) + "@" + std::to_string(e.place.line) + ":" +
                   std::to_string(e.place.column) + "/" + std::to_string(e.value.place.line) + ":" +
                   std::to_string(e.value.place.column);
    }
    return all;
}

// Gives the refusal as "line:column: message", or "read" when the text parses, so a case that is
// wrongly accepted fails with a plain difference. An exception of another type is not caught and
// fails the test itself.
std::string Refusal(const std::string& text) {
    try {
        ParseToml(text);
    } catch (const TomlError& e) {
        return std::to_string(e.place.line) + ":" + std::to_string(e.place.column) + ": " + e.what();
    }
    return "read";
}

TEST(ManifestToml, ReadsTheSubsetWithPlaces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[]@1:1"},
        {"# only a comment\n\n", "[]@1:1"},
        {"a = 1\nb = -20\nc = +3\nd = 1_000", "[]@1:1 a=i1@1:1/1:5 b=i-20@2:1/2:5 c=i3@3:1/3:5 d=i1000@4:1/4:5"},
        {"gamma = 2.2\nx = -0.5", "[]@1:1 gamma=d2.2@1:1/1:9 x=d-0.5@2:1/2:5"},
        {"on = true\noff = false  # a comment", "[]@1:1 on=btrue@1:1/1:6 off=bfalse@2:1/2:7"},
        {"s = \"a\\tb\\\\c\\\"d\\u00e9\\U0001F600\"", "[]@1:1 s=s'a\tb\\c\"d\xC3\xA9\xF0\x9F\x98\x80'@1:1/1:5"},
        {"s = 'C:\\dir\\*.png'", "[]@1:1 s=s'C:\\dir\\*.png'@1:1/1:5"},
        {"[output.icons]\noutput = \"icons.c\"\r\n[ picture . \"my logo\" ]\nfile='x'",
         "[]@1:1 [output.icons]@1:1 output=s'icons.c'@2:1/2:10 [picture.my logo]@3:1 file=s'x'@4:1/4:6"},
        {"p = [\"white\", \"black\",\n  \"red\", # third\n]", "[]@1:1 p=[s'white',s'black',s'red']@1:1/1:5"},
        {"e = []\nn = [1, 2.5, true]", "[]@1:1 e=[]@1:1/1:5 n=[i1,d2.5,btrue]@2:1/2:5"},
        {"\xEF\xBB\xBFk-e_y9 = \"\xC3\xA9\" # \xE2\x82\xAC", "[]@1:1 k-e_y9=s'\xC3\xA9'@1:1/1:10"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Dump(text), want) << text;
}

TEST(ManifestToml, RefusesWhatIsNotTomlApartFromWhatIsNotReadHere) {
    // The column is where reading stopped, often one past the text at fault: the open string fills
    // columns 1 to 9 and is refused at 10, and a bare word such as yes in columns 5 to 7 is
    // refused at 8. A bad escape is placed at the letter after its backslash. Repeated keys and
    // tables are placed at the second one, while the message gives the line of the first key.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Not TOML at all.
        {"a = \"open", "1:10: not valid TOML: the string is not closed on its line"},
        {"a 1", "1:3: not valid TOML: expected '=' after the key 'a'"},
        {"a =", "1:4: not valid TOML: expected a value"},
        {"a = 1 2", "1:7: not valid TOML: expected the end of the line, found '2'"},
        {"a = \"\\q\"", "1:7: not valid TOML: the escape \\q is not TOML's"},
        {"a = \"\\u12\"", "1:10: not valid TOML: \\u takes 4 hexadecimal digits"},
        {"a = \"\\uD800\"", "1:7: not valid TOML: \\u names no character"},
        {"a = yes", "1:8: not valid TOML: 'yes' is not a value: quote a string, such as \"yes\""},
        {"a = 01", "1:7: not valid TOML: '01': a number does not begin with 0"},
        {"a = 1_", "1:7: not valid TOML: '1_' is not a value: quote a string, such as \"1_\""},
        {"a = 1.", "1:7: not valid TOML: '1.' is not a value: quote a string, such as \"1.\""},
        {"a = 1\na = 2", "2:1: the key 'a' is given twice (first on line 1)"},
        {"[t]\n[t]", "2:1: the table [t] is defined twice"},
        {"[t", "1:3: not valid TOML: expected ']' to end the table's name"},
        {"[]", "1:2: not valid TOML: expected a key, found ']'"},
        {"a = [1, 2", "1:10: not valid TOML: the array is not closed"},
        {"a = [1 2]", "1:8: not valid TOML: expected ',' or ']' in the array"},
        {"a = 1\x01", "1:6: not valid TOML: a control character (1)"},
        {"a = 1\rb = 2", "1:6: not valid TOML: a carriage return without a line feed"},
        {"a = \"\xC3\x28\"", "1:6: not valid TOML: the file is not UTF-8 here"},
        {"a = \"\xED\xA0\x80\"", "1:6: not valid TOML: the file is not UTF-8 here"},
        {"\xC3\xA9 = 1", "1:1: not valid TOML: expected a key, found '\xC3'"},
        // TOML, but not what a manifest is written in.
        {"[[picture]]", "1:2: an array of tables ([[...]]) is not read here: give each asset a table of its own, such as [picture.logo]"},
        {"a.b = 1", "1:2: a dotted key is not read here: write the key in the table [a]"},
        {"a = {b = 1}", "1:5: an inline table is not read here: give it a [table] of its own"},
        {"a = \"\"\"x\"\"\"", "1:6: a multi-line string is not read here: write it on one line"},
        {"a = [[1]]", "1:6: an array in an array is not read here"},
        {"a = 0x10", "1:9: '0x10' is not read here: write the number in decimal"},
        {"a = 1e3", "1:8: '1e3' is not read here: write the number without an exponent"},
        {"a = 1979-05-27", "1:15: '1979-05-27' is not read here: a manifest has no dates or times"},
        {"a = inf", "1:8: 'inf' is not read here: give a number"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Refusal(text), want) << text;
}

TEST(ManifestToml, HostileTextsEndInOneLine) {
    // Deep brackets, a long line and many tables are no trouble: nothing recurses past
    // one array and nothing is held but what was read.
    EXPECT_EQ(Refusal("a = " + std::string(100000, '[')), "1:6: an array in an array is not read here");
    // The second bracket is enough to refuse the text, so the column stays 2 however many follow.
    EXPECT_EQ(Refusal(std::string(100000, '[')), "1:2: an array of tables ([[...]]) is not read here: give each asset "
                                                  "a table of its own, such as [picture.logo]");
    // The key, the equals sign and the opening quote take 5 columns and the string 1048576, so the
    // end of the text is at column 1048582.
    EXPECT_EQ(Refusal("a = \"" + std::string(1 << 20, 'x')), "1:1048582: not valid TOML: the string is not closed on its line");
    std::string many, keys;
    for (int i = 0; i < 20000; ++i) many += "[t." + std::to_string(i) + "]\nk = " + std::to_string(i) + "\n";
    // The 20000 tables written above and the nameless one at the start make 20001.
    EXPECT_EQ(ParseToml(many).size(), 20001u);
    // Keys are told apart as they come, not each against all before it.
    for (int i = 0; i < 200000; ++i) keys += "k" + std::to_string(i) + " = 1\n";
    EXPECT_EQ(Refusal(keys + "k7 = 2"), "200001:1: the key 'k7' is given twice (first on line 8)");
    // The length is given because a string made from the literal alone would end at the zero byte,
    // and the text would then read without complaint. Its 7 bytes are the five of "a = 1", the
    // line feed and the zero.
    EXPECT_EQ(Refusal(std::string("a = 1\n\0", 7)), "2:1: not valid TOML: a control character (0)");
}

// Plans manifests as if they lay in the test's own folder. The text is handed straight to
// PlanBuild and no assets.toml is written; its path matters because the names in the manifest are
// taken from that file's folder.
class ManifestPlan : public dwtest::FolderTest {
protected:
    // The plan of `text` as a manifest in the test's folder, or the refusal "L:C: message".
    std::string Refused(const std::string& text) {
        // Mistakes in the TOML itself also arrive here as a ManifestError, as the case of the
        // nested palette array below shows, so one handler serves for both kinds of refusal.
        try {
            dotwright::cli::PlanBuild((dir_ / "assets.toml").string(), text, "");
        } catch (const ManifestError& e) {
            return std::to_string(e.place.line) + ":" + std::to_string(e.place.column) + ": " + e.what();
        }
        return "planned";
    }
    // Catches nothing, so a manifest that is refused ends the calling test with a failure. Tests
    // that expect a refusal go through Refused instead.
    dotwright::cli::BuildPlan Plan(const std::string& text) {
        return dotwright::cli::PlanBuild((dir_ / "assets.toml").string(), text, "");
    }
    // Writes a small bitmap under the test's folder, making the folders on its way first, since a
    // file cannot be written into a folder that is not there. All pictures get the same pixels:
    // these tests look at names and options, not at contents.
    void Picture(const std::string& name) {
        fs::create_directories((dir_ / name).parent_path());
        dwtest::WriteFile(dir_ / name, dwtest::PlainBmp(dwtest::RandomGrid(8, 4, 3)));
    }
    // The full path that a plan and its messages are expected to give for a name written in the
    // manifest.
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(ManifestPlan, DefaultsGoFromTheFirstLinesToTheOutputToThePicture) {
    Picture("a.bmp");
    Picture("b.bmp");
    Picture("c.bmp");
    // The threshold is set at three levels, 100, 110 and 120, and each asset shows which one
    // reached it. The folder inc is not made beforehand, as planning only works out the header's
    // path.
    const auto plan = Plan(
        "threshold = 100\nvertical = true\n"
        "[output.one]\noutput = \"one.c\"\nheader = \"inc/one.h\"\nthreshold = 110\n"
        "[picture.first]\nfile = \"a.bmp\"\ninto = \"one\"\nthreshold = 120\nvertical = false\n"
        "[picture.second]\nfile = \"b.bmp\"\ninto = \"one\"\n"
        "[output.two]\noutput = \"two.c\"\n"
        "[animation.third]\nfile = \"c.bmp\"\ninto = \"two\"\nname = \"spin\"\n");
    ASSERT_EQ(plan.outputs.size(), 2u);
    const auto& one = plan.outputs[0];
    EXPECT_EQ(one.output, P("one.c"));
    EXPECT_EQ(one.header, P("inc/one.h"));
    ASSERT_EQ(one.assets.size(), 2u);
    // The picture's own 120 wins over the output's 110 and the 100 of the first lines. In the same
    // way its vertical = false undoes the true from the first lines.
    EXPECT_EQ(one.assets[0].options->conversion.ink.threshold, 120);
    EXPECT_FALSE(one.assets[0].options->conversion.layout.vertical);
    EXPECT_EQ(one.assets[0].options->name, "first");
    // The second picture sets no threshold and so gets 110 from its output, but vertical still
    // comes from the first lines, because the output does not set it.
    EXPECT_EQ(one.assets[1].options->conversion.ink.threshold, 110);
    EXPECT_TRUE(one.assets[1].options->conversion.layout.vertical);
    EXPECT_EQ(one.assets[1].options->name, "second");
    // The words are kept in the order they apply, general ones first, and an overridden word stays
    // in the list: the last threshold given is the one that holds. Keys that place the asset, such
    // as file and into, are not among them.
    EXPECT_EQ(one.assets[0].words, (std::vector<std::string>{"threshold=100", "vertical=true", "threshold=110",
                                                             "threshold=120", "vertical=false"}));
    const auto& two = plan.outputs[1];
    ASSERT_EQ(two.assets.size(), 1u);
    // Neither [output.two] nor the animation gives a threshold, so the 100 of the first lines
    // comes through; the 110 of [output.one] must not leak into this output.
    EXPECT_EQ(two.assets[0].options->conversion.ink.threshold, 100);
    // Nothing in the manifest asks for frames: the asset has them because its table is an
    // [animation.NAME].
    EXPECT_TRUE(two.assets[0].options->frames);
    EXPECT_EQ(two.assets[0].options->name, "spin");
    // The inputs of both outputs come in one list, in the order of the manifest.
    EXPECT_EQ(plan.inputs, (std::vector<std::string>{P("a.bmp"), P("b.bmp"), P("c.bmp")}));
}

TEST_F(ManifestPlan, FoldersAndPatternsGiveTheirPicturesByName) {
    // The second picture by name is written first, so an order taken from creation would show.
    Picture("icons/b.bmp");
    Picture("icons/a.bmp");
    Picture("icons/deep/c.bmp");
    Picture("icons/.hidden.bmp");
    dwtest::WriteFile(dir_ / "icons/readme.txt", std::string("not a picture"));
    dwtest::WriteFile(dir_ / "icons/z.png", dwtest::WriteZeroPng(3, 3, 8, 0));
    const std::string head = "[output.o]\noutput = \"o.c\"\n[picture.icons]\n";
    auto files = [&](const std::string& line) { return Plan(head + line).outputs[0].assets[0].files; };
    // The hidden bitmap, the text file and the picture one folder down are left out.
    EXPECT_EQ(files("files = \"icons\""), (std::vector<std::string>{P("icons/a.bmp"), P("icons/b.bmp"), P("icons/z.png")}));
    // With recursive set, the deeper picture takes its place by its whole path: icons/deep/c.bmp
    // comes after icons/b.bmp and before icons/z.png.
    EXPECT_EQ(files("files = \"icons\"\nrecursive = true"),
              (std::vector<std::string>{P("icons/a.bmp"), P("icons/b.bmp"), P("icons/deep/c.bmp"), P("icons/z.png")}));
    // As every option, a default of the first lines or of the output.
    EXPECT_EQ(Plan("recursive = true\n" + head + "files = \"icons\"").outputs[0].assets[0].files,
              (std::vector<std::string>{P("icons/a.bmp"), P("icons/b.bmp"), P("icons/deep/c.bmp"), P("icons/z.png")}));
    // A list may mix patterns, and what they find goes into one asset. The hidden bitmap stays out
    // here too, although the matcher alone lets a star stand for a leading dot.
    EXPECT_EQ(files("files = [\"icons/*.bmp\", \"icons/?.png\"]"),
              (std::vector<std::string>{P("icons/a.bmp"), P("icons/b.bmp"), P("icons/z.png")}));
    // A pattern may also stand in the folder's part of a path. The star covers one folder name and
    // does not cross a slash, so icons/deep/c.bmp is not found, and [!a] leaves out a.bmp.
    EXPECT_EQ(files("files = \"*/[!a].bmp\""), (std::vector<std::string>{P("icons/b.bmp")}));
    // The plan also lists the folder a pattern looked in, not just the files it found there.
    EXPECT_EQ(Plan(head + "files = \"icons/*.bmp\"").folders, (std::vector<std::string>{P("icons")}));
    // A picture given whole is named as its table; those of a folder by their files.
    EXPECT_EQ(Plan(head + "file = \"icons/a.bmp\"").outputs[0].assets[0].options->name, "icons");
    EXPECT_EQ(Plan(head + "files = \"icons\"").outputs[0].assets[0].options->name, "");
    EXPECT_EQ(Refused(head + "files = \"icons/*.gif\""), "4:9: " + P("icons/*.gif") + ": no file matches this pattern");
    fs::create_directories(dir_ / "empty");
    EXPECT_EQ(Refused(head + "files = \"empty\""),
              "4:9: " + P("empty") + ": the folder holds no picture (BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM)");
}

TEST_F(ManifestPlan, AFileNamedLikeAPatternIsItself) {
    Picture("logo[1].bmp");
    Picture("logo1.bmp");
    const std::string head = "[output.o]\noutput = \"o.c\"\n[picture.logo]\n";
    // Read as a pattern, this name would find logo1.bmp, since [1] stands for the single character
    // 1. A file with exactly this name exists, and that comes first.
    EXPECT_EQ(Plan(head + "files = \"logo[1].bmp\"").outputs[0].assets[0].files, (std::vector<std::string>{P("logo[1].bmp")}));
    // No file has this literal name, so it is read as a pattern. It takes logo1.bmp but not
    // logo[1].bmp, whose bracket is not a digit.
    EXPECT_EQ(Plan(head + "files = \"logo[0-9].bmp\"").outputs[0].assets[0].files, (std::vector<std::string>{P("logo1.bmp")}));
}

TEST_F(ManifestPlan, ErrorsNameTheLineAndColumnOfWhatIsWrong) {
    Picture("a.bmp");
    const std::string out = "[output.o]\noutput = \"o.c\"\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {out + "[picture.a]\nfile = \"a.bmp\"\nthresold = 5", "5:1: unknown key 'thresold' in [picture.a]: did you mean 'threshold'?"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nspeed = 5", "5:1: unknown key 'speed' in [picture.a]: see dotwright --help for the options"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nthreshold = 300",
         "5:1: invalid value '300' for --threshold: expected a whole number from 0 to 256"},
        {"grey = 4\n" + out + "[picture.a]\nfile = \"a.bmp\"\ncolour = \"rgb565\"",
         "1:1: --grey, --colour and --palette choose what a pixel holds: give one of them"},
        {out + "dither = \"atkinson\"\n[picture.a]\nfile = \"a.bmp\"\nthreshold = 9",
         "6:1: --threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nvertical = \"yes\"", "5:12: 'vertical' is a flag: give true or false, not a string"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nfit = true", "5:7: 'fit' takes a value, not true, such as fit = \"...\""},
        {out + "[picture.a]\nfile = \"a.bmp\"\npalette = [\"white\", [1]]", "5:21: an array in an array is not read here"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nformat = \"u8g2\"",
         "5:1: 'format' belongs to the whole text of an output: give it in the [output.NAME] table"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nheader = \"a.h\"", "5:1: 'header' names an output's file: give it in an [output.NAME] table"},
        {out + "[picture.a]\nfile = \"a.bmp\"\npreview-png = \"a.png\"",
         "5:1: 'preview-png' is for one run of the command: leave it out of the manifest"},
        {out + "[picture.a]\ninvert = true", "3:1: [picture.a] names no file: give file = \"...\" (or files = [...], with folders and patterns)"},
        {out + "[picture.a]\nfile = \"a.bmp\"\nfiles = [\"a.bmp\"]", "5:1: give 'file' or 'files', not both"},
        {out + "[output.p]\noutput = \"p.c\"\n[picture.a]\nfile = \"a.bmp\"",
         "5:1: [picture.a] lands in no output: give into = \"NAME\" of an [output.NAME]"},
        {out + "[picture.a]\nfile = \"a.bmp\"\ninto = \"q\"", "5:8: there is no [output.q] for this picture to land in"},
        {out + "[picture.my-logo]\nfile = \"a.bmp\"", "3:1: the picture's name 'my-logo' cannot name its arrays: give name = \"...\""},
        {out + "[image.a]\nfile = \"a.bmp\"",
         "3:1: unknown table [image.a]: expected [output.NAME], [picture.NAME], [animation.NAME] or [font.NAME]"},
        {out + "[output.p]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\ninto = \"o\"",
         "4:10: the file " + P("o.c") + " is written by two outputs (the first on line 2)"},
        {out + "[output.p]\n[picture.a]\nfile = \"a.bmp\"\ninto = \"o\"", "3:1: [output.p] names no file: give output = \"...\""},
        {out + "[output.p]\noutput = \"p.c\"\n[picture.a]\nfile = \"a.bmp\"\ninto = \"o\"",
         "3:1: [output.p] holds no picture: give a [picture.NAME] with into = \"p\""},
        {"output = \"x.c\"", "1:1: 'output' names an output's file: give it in an [output.NAME] table"},
        {out + "[picture.a]\nfile = \"nothere.bmp\"\n[font.f]\nfile = \"f.ttf\"\ninto = \"o\"\noutput = \"f.h\"",
         "7:1: a font is an output of its own: give it output = \"...\", not into"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Refused(text), want) << text;
}

TEST_F(ManifestPlan, ThePageOpensAPicturesOptions) {
    const std::string text = "vertical = true\n[output.o]\noutput = \"o.c\"\nformat = \"u8g2\"\nthreshold = 90\n"
                             "[picture.logo]\nfile = \"a.bmp\"\nthreshold = 100\nbackground = \"#FF8000\"\n"
                             "palette = [\"white\", \"black\"]\nexact-black = false\n[animation.spin]\nfile = \"s.gif\"\n";
    const std::string manifest = P("assets.toml");
    // The picture's threshold of 100 replaces the output's 90, and exact-black drops out because
    // it is false. A palette list is joined with commas, and characters with a meaning in an
    // address are escaped: # becomes %23 and the comma %2C. Neither a.bmp nor s.gif exists in the
    // folder, so the fragment is made from the text alone.
    EXPECT_EQ(dotwright::cli::PageFragment(manifest, text, "logo"),
              "#vertical=1&format=u8g2&threshold=100&background=%23FF8000&palette=white%2Cblack");
    // The animation falls back on the output's threshold of 90 and gains frames=1 from the kind of
    // its table.
    EXPECT_EQ(dotwright::cli::PageFragment(manifest, text, "spin"), "#vertical=1&format=u8g2&threshold=90&frames=1");
    try {
        dotwright::cli::PageFragment(manifest, text, "nothing");
        ADD_FAILURE() << "an asset that is not there was opened";
    } catch (const ManifestError& e) {
        EXPECT_STREQ(e.what(), "no asset is named 'nothing': give the NAME of a [picture.NAME] or [animation.NAME]");
    }
}

// Every option the page has a row for reaches it under the row's key: the page's
// table is read from web/page.js itself.
TEST_F(ManifestPlan, ThePagesKeysAreItsRowsKeys) {
    const std::string page = dwtest::ReadFile(fs::path(DOTWRIGHT_SOURCE_DIR) / "web" / "page.js");
    // The options gathered below are appended to the output's table, so they reach the picture as
    // defaults. This also allows rows such as format, which a picture's own table refuses.
    std::string manifest = "[output.o]\noutput = \"o.c\"\n", want;
    int rows = 0;
    const auto words = dotwright::cli::OptionWordTable();
    // Each row: "{ key: 'K', ... option: '--O', ... }".
    for (std::size_t at = page.find("{ key: '"); at != std::string::npos; at = page.find("{ key: '", at + 1)) {
        // A row ends at its first closing brace. An option found beyond that belongs to a later
        // row, so this one has no option of the command and is skipped.
        const std::size_t end = page.find('}', at), named = page.find("option: '--", at);
        if (named == std::string::npos || named > end) continue;
        // The 8 is the length of "{ key: '", and the 11 on the next line that of "option: '--";
        // each name then runs up to its closing quote.
        const std::string key = page.substr(at + 8, page.find('\'', at + 8) - at - 8);
        const std::string option = page.substr(named + 11, page.find('\'', named + 11) - named - 11);
        ++rows;
        // The command's own word table decides which options are flags. Those are written as true
        // and must come out as 1, while the others take the text "v", which must pass through
        // unchanged whether or not the option would accept it.
        const bool flag = std::find_if(words.begin(), words.end(), [&](const dotwright::cli::OptionWord& w) {
                              return std::string(w.names).find("--" + option) != std::string::npos && w.flag != nullptr;
                          }) != words.end();
        manifest += option + (flag ? " = true\n" : " = \"v\"\n");
        // The expected address grows in the order of the page's rows, the same order in which the
        // manifest gets its lines.
        want += (want.empty() ? "#" : "&") + key + (flag ? "=1" : "=v");
    }
    // Guards the search itself: if the rows in page.js were written another way and no longer
    // found, both sides would shrink together and the comparison would prove nothing.
    EXPECT_GE(rows, 30);
    manifest += "[picture.p]\nfile = \"p.bmp\"\n";
    EXPECT_EQ(dotwright::cli::PageFragment(P("assets.toml"), manifest, "p"), want);
}

TEST(ManifestPatterns, MatchAsShellsDo) {
    using dotwright::platform::MatchesPattern;
    // A pattern has to cover the whole name, so *.png does not take wifi.png.bak. A closing
    // bracket straight after the opening one is a member of the set, and a bracket that is never
    // closed stands for itself. The last case has many stars and no b to end on: a matcher that
    // tried each way of sharing out the 200 letters would hardly finish.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"*.png", "wifi.png", true},  {"*.png", "wifi.png.bak", false}, {"*.png", ".png", true},
        {"w?fi.*", "wifi.png", true}, {"w?fi.*", "wfi.png", false},     {"*", "", true},
        {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},       {"[a-c]1", "b1", true},
        {"[a-c]1", "d1", false},      {"[!a-c]1", "d1", true},          {"[!a-c]1", "a1", false},
        {"[]]x", "]x", true},         {"[x", "[x", true},               {"**.bmp", "a.bmp", true},
        {"*a*a*a*a*b", std::string(200, 'a'), false},
    };
    for (const auto& [pattern, name, want] : cases) EXPECT_EQ(MatchesPattern(pattern, name), want) << pattern << " " << name;
}

}  // namespace
