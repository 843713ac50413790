/*
 * Parses TOML text into a list of tables in a single forward pass, with a cursor that counts lines
 * and columns for error messages. The whole text is checked first for bad UTF-8, control
 * characters and stray carriage returns, so that the steps after it can go byte by byte. A loop
 * then takes a line at a time and decides by its first character: a blank or comment line, a table
 * header, or a key with its value, which goes into the table opened last. Numbers stay text, and
 * the first failure throws with its place, so no partial result comes back.
 */
#include "cli/toml.hpp"

#include <map>
#include <set>

namespace dotwright::cli {
namespace {

// Spelled out as ASCII ranges, so the locale has no say and the bytes of a UTF-8 letter are
// refused. Keys and unquoted values both use it.
bool IsBare(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The UTF-8 of a code point.
void PutUtf8(std::string& out, std::uint32_t c) {
    // The caller has to refuse surrogates and codes above 0x10FFFF first; they would be encoded
    // here without complaint.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C,
        // which is E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Good for one Parse, since the cursor is not set back. The methods that read something start with
// the cursor on its first character and leave it just behind the last one.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<TomlTable> Parse() {
        CheckText();
        // The root table is there from the start, so tables.back() is valid before any header, and
        // an empty file gives one table without entries.
        std::vector<TomlTable> tables(1);
        // Paths are compared part by part, so ["a.b"] and [a.b] are two tables. Only a header's
        // own path goes in, which lets [a] follow [a.b].
        std::set<std::vector<std::string>> seen;
        std::map<std::string, int> keys;  // the current table's, and the line of each
        while (!AtEnd()) {
            SkipBlanks();
            if (AtEnd()) break;
            const char c = Peek();
            if (c == '#' || c == '\n' || c == '\r') {
                EndOfLine();
            } else if (c == '[') {
                TomlTable table;
                // Taken before the bracket is, so that a table defined twice is reported at its
                // '[' and not at the end of the header.
                table.place = Place();
                Take();
                if (!AtEnd() && Peek() == '[')
                    Unsupported("an array of tables ([[...]]) is not read here: give each asset a table of its own, "
                                "such as [picture.logo]");
                SkipBlanks();
                // Blanks may stand around the dots: [ picture . logo ] gives the path "picture",
                // "logo". A dot with nothing behind it fails in Key, which finds ']' instead of a
                // key.
                for (;;) {
                    table.path.push_back(Key());
                    SkipBlanks();
                    if (!AtEnd() && Peek() == '.') {
                        Take();
                        SkipBlanks();
                        continue;
                    }
                    break;
                }
                if (AtEnd() || Peek() != ']') Invalid("expected ']' to end the table's name");
                Take();
                // The set gets a copy, so table.path is still whole for the message and for the
                // move into the result.
                if (!seen.insert(table.path).second) {
                    table.place.column += 0;
                    throw TomlError(table.place, "the table [" + Joined(table.path) + "] is defined twice");
                }
                EndOfLine();
                tables.push_back(std::move(table));
                // The same key may stand in several tables; it must be unique only within one.
                keys.clear();
            } else {
                TomlEntry entry;
                entry.place = Place();
                entry.key = Key();
                SkipBlanks();
                // Looked at before the '=', so that a.b = 1 is told to be unsupported here and not
                // to be broken TOML.
                if (!AtEnd() && Peek() == '.')
                    Unsupported("a dotted key is not read here: write the key in the table [" + entry.key + "]");
                if (AtEnd() || Peek() != '=') Invalid("expected '=' after the key '" + entry.key + "'");
                Take();
                SkipBlanks();
                entry.value = Value(false);
                // emplace keeps the older entry when the key is there already, so at->second is
                // the line where it was first given. The value has been read by now, so a fault in
                // it is reported ahead of the repeated key.
                if (const auto [at, fresh] = keys.emplace(entry.key, entry.place.line); !fresh)
                    throw TomlError(entry.place, "the key '" + entry.key + "' is given twice (first on line " +
                                                     std::to_string(at->second) + ")");
                tables.back().entries.push_back(std::move(entry));
                // Refuses anything left behind the value, such as the second number in a = 1 2.
                EndOfLine();
            }
        }
        return tables;
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    // Has no bounds check: ask AtEnd first.
    char Peek() const { return text_[at_]; }
    TextPlace Place() const { return place_; }

    // The one place that moves the cursor, so that at_ and place_ stay in step. It must not be
    // called at the end of the text.
    char Take() {
        const char c = text_[at_++];
        if (c == '\n') {
            ++place_.line;
            place_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++place_.column;  // a column a character, not a byte
        }
        return c;
    }

    [[noreturn]] void Invalid(const std::string& message) const { throw TomlError(place_, "not valid TOML: " + message); }
    [[noreturn]] void Unsupported(const std::string& message) const { throw TomlError(place_, message); }

    static std::string Joined(const std::vector<std::string>& path) {
        std::string all;
        for (const std::string& p : path) all += (all.empty() ? "" : ".") + p;
        return all;
    }

    // TOML is UTF-8 without control characters but tab and line ends.
    void CheckText() {
        // A place of its own, because the parser's cursor has to stay at the start for the pass
        // that follows.
        TextPlace place;
        for (std::size_t i = 0; i < text_.size();) {
            const auto c = static_cast<unsigned char>(text_[i]);
            std::size_t length = 1;
            std::uint32_t code = c;
            if (c >= 0x80) {
                // The lead byte tells the length. A continuation byte (0x80 to 0xBF) cannot lead
                // and gets 0, which makes good false and ends in the throw below, so the loop
                // never steps by 0.
                length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
                bool good = length != 0 && c < 0xF5 && i + length <= text_.size();
                // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F
                // for three and 0x07 for four.
                code = good ? static_cast<std::uint32_t>(c & (0x7F >> length)) : 0;
                for (std::size_t k = 1; good && k < length; ++k) {
                    const auto next = static_cast<unsigned char>(text_[i + k]);
                    good = (next & 0xC0) == 0x80;
                    code = code << 6 | (next & 0x3F);
                }
                // The smallest code that needs this length. It refuses overlong forms: C0 80
                // decodes to 0, which is below 0x80.
                const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
                if (!good || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    throw TomlError(place, "not valid TOML: the file is not UTF-8 here");
            } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                throw TomlError(place, "not valid TOML: a control character (" + std::to_string(c) + ")");
            } else if (c == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')) {
                throw TomlError(place, "not valid TOML: a carriage return without a line feed");
            }
            if (c == '\n') {
                ++place.line;
                place.column = 1;
            } else {
                ++place.column;
            }
            i += length;
        }
    }

    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t')) Take();
    }

    // Blanks, a comment, then the end of the line (or of the file).
    void EndOfLine() {
        SkipBlanks();
        // The comment runs up to the line feed, so it takes a carriage return before it along.
        if (!AtEnd() && Peek() == '#')
            while (!AtEnd() && Peek() != '\n') Take();
        // CheckText has made sure that a line feed comes next.
        if (!AtEnd() && Peek() == '\r') Take();
        if (AtEnd()) return;
        if (Peek() != '\n') Invalid("expected the end of the line, found '" + std::string(1, Peek()) + "'");
        Take();
    }

    std::string Key() {
        // Rules out the end of the text, so the Peek calls below are valid, also the one in the
        // message for an empty key.
        if (AtEnd() || Peek() == '\n' || Peek() == '\r') Invalid("expected a key");
        if (Peek() == '"' || Peek() == '\'') {
            // String would call this unsupported, but as a key it is not TOML at all, so it is
            // caught first.
            if (text_.substr(at_, 3) == "\"\"\"" || text_.substr(at_, 3) == "'''") Invalid("a key cannot be a multi-line string");
            return String();
        }
        // Stops at the first character that is not bare; the caller decides whether a '.', '=' or
        // ']' may stand there. A quoted key may be empty, a bare one may not.
        std::string key;
        while (!AtEnd() && IsBare(Peek())) key += Take();
        if (key.empty()) Invalid("expected a key, found '" + std::string(1, Peek()) + "'");
        return key;
    }

    std::string String() {
        const char quote = Take();
        // Two more quotes behind the first open a multi-line string. An empty string has just one
        // more, passes this test and ends in the first round of the loop.
        if (!AtEnd() && text_.substr(at_, 2) == std::string(2, quote))
            Unsupported("a multi-line string is not read here: write it on one line");
        std::string out;
        for (;;) {
            if (AtEnd() || Peek() == '\n' || Peek() == '\r') Invalid("the string is not closed on its line");
            const char c = Take();
            if (c == quote) return out;
            // Between single quotes a backslash is an ordinary character: 'a\n' holds a, a
            // backslash and n.
            if (c != '\\' || quote == '\'') {
                out += c;
                continue;
            }
            if (AtEnd()) Invalid("the string is not closed on its line");
            // The place of the letter after the backslash, kept because reading the digits moves
            // the cursor on.
            const TextPlace escape = place_;
            const char e = Take();
            switch (e) {
                case 'b': out += '\b'; break;
                case 't': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'f': out += '\f'; break;
                case 'r': out += '\r'; break;
                case 'e': out += '\x1b'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'u':
                case 'U': {
                    const int digits = e == 'u' ? 4 : 8;
                    std::uint32_t code = 0;
                    // Each digit is looked at before it is taken, so the error points at the wrong
                    // character. Eight digits of 4 bits just fill the 32 of code, so nothing is
                    // shifted out.
                    for (int k = 0; k < digits; ++k) {
                        if (AtEnd()) Invalid("\\" + std::string(1, e) + " takes " + std::to_string(digits) + " hexadecimal digits");
                        const char h = Peek();
                        const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                        if (v < 0) Invalid("\\" + std::string(1, e) + " takes " + std::to_string(digits) + " hexadecimal digits");
                        Take();
                        code = code << 4 | static_cast<std::uint32_t>(v);
                    }
                    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                        throw TomlError(escape, "not valid TOML: \\" + std::string(1, e) + " names no character");
                    PutUtf8(out, code);
                    break;
                }
                default:
                    throw TomlError(escape, "not valid TOML: the escape \\" + std::string(1, e) + " is not TOML's");
            }
        }
    }

    // A value; in an array, line ends and comments may come between the items.
    TomlValue Value(bool inArray) {
        // The kind starts as String, so the branch for strings fills in only the text.
        TomlValue v;
        v.place = Place();
        if (AtEnd() || Peek() == '\n' || Peek() == '\r' || Peek() == '#') Invalid("expected a value");
        const char c = Peek();
        if (c == '"' || c == '\'') {
            v.text = String();
            return v;
        }
        if (c == '[') {
            // Keeps the recursion to one level: items are read with inArray set.
            if (inArray) Unsupported("an array in an array is not read here");
            Take();
            v.kind = TomlValue::Kind::Array;
            for (;;) {
                SkipArrayGaps();
                if (AtEnd()) Invalid("the array is not closed");
                // Checked at the top of each round, which allows [] and a comma before the
                // bracket, as in [1, 2, ]. A comma without an item before it fails in Value.
                if (Peek() == ']') {
                    Take();
                    return v;
                }
                v.items.push_back(Value(true));
                SkipArrayGaps();
                if (AtEnd()) Invalid("the array is not closed");
                if (Peek() == ',') {
                    Take();
                    continue;
                }
                // The bracket is only looked at here; the next round takes it and returns.
                if (Peek() != ']') Invalid("expected ',' or ']' in the array");
            }
        }
        if (c == '{') Unsupported("an inline table is not read here: give it a [table] of its own");
        // Takes in ':' as well, which no number has, so that a time such as 07:30 reaches Number
        // in one piece and gets the message meant for it.
        std::string word;
        while (!AtEnd() && (IsBare(Peek()) || Peek() == '+' || Peek() == '.' || Peek() == ':')) word += Take();
        if (word == "true" || word == "false") {
            v.kind = TomlValue::Kind::Boolean;
            v.text = word;
            return v;
        }
        if (word.empty()) Invalid("expected a value, found '" + std::string(1, c) + "'");
        Number(word, v);
        return v;
    }

    // A comment ends before its line feed, which the next round takes, so several lines of
    // comments and blanks go in one call.
    void SkipArrayGaps() {
        for (;;) {
            SkipBlanks();
            if (AtEnd()) return;
            if (Peek() == '#') {
                while (!AtEnd() && Peek() != '\n') Take();
            } else if (Peek() == '\r' || Peek() == '\n') {
                Take();
            } else {
                return;
            }
        }
    }

    // Decimal whole numbers and decimals with digits on both sides of the point.
    void Number(const std::string& word, TomlValue& v) const {
        // The word must not be empty. digits collects the text to keep: +1_000 becomes 1000, and
        // -0.50 stays -0.50.
        std::size_t i = 0;
        std::string digits;
        if (word[0] == '+' || word[0] == '-') {
            if (word[0] == '-') digits += '-';
            ++i;
        }
        const std::string body = word.substr(i);
        if (body == "inf" || body == "nan") Unsupported("'" + word + "' is not read here: give a number");
        if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b'))
            Unsupported("'" + word + "' is not read here: write the number in decimal");
        // digitBefore tells whether a digit has come since the start, the point or the exponent's
        // letter. Each part resets it, so each needs a digit of its own.
        bool point = false, exponent = false, digitBefore = false;
        for (std::size_t k = 0; k < body.size(); ++k) {
            const char c = body[k];
            if (c >= '0' && c <= '9') {
                digits += c;
                digitBefore = true;
            } else if (c == '_' && digitBefore && k + 1 < body.size() && body[k + 1] >= '0' && body[k + 1] <= '9') {
                continue;
            } else if (c == '.' && !point && !exponent && digitBefore && k + 1 < body.size() && body[k + 1] >= '0' &&
                       body[k + 1] <= '9') {
                point = true;
                digits += c;
                digitBefore = false;
            } else if ((c == 'e' || c == 'E') && digitBefore && !exponent) {
                exponent = true;
                digitBefore = false;
                digits += c;
                // The exponent's sign is taken here, or the '-' of 1e-5 would be seen as part of a
                // date below.
                if (k + 1 < body.size() && (body[k + 1] == '+' || body[k + 1] == '-')) digits += body[++k];
            } else if (c == '-' || c == ':' || c == 'T') {
                Unsupported("'" + word + "' is not read here: a manifest has no dates or times");
            } else {
                Invalid("'" + word + "' is not a value: quote a string, such as \"" + word + "\"");
            }
        }
        // Catches a lone sign and 1e without digits. It stands before the exponent test, so 1e is
        // called invalid and 1e5 unsupported.
        if (!digitBefore) Invalid("'" + word + "' is not a number");
        if (exponent) Unsupported("'" + word + "' is not read here: write the number without an exponent");
        // Lets 0 and 0.5 through and refuses 007, with or without a sign, since body leaves the
        // sign out.
        if (body.size() > 1 && body[0] == '0' && body[1] != '.') Invalid("'" + word + "': a number does not begin with 0");
        v.kind = point ? TomlValue::Kind::Decimal : TomlValue::Kind::Integer;
        // The range is not checked: the text may have more digits than an integer type holds,
        // which is left to whoever converts it.
        v.text = digits;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    TextPlace place_;
};

}  // namespace

// The mark is cut off before the cursor starts, so it does not count as a column. The tables own
// their strings, so the text may go away after the call.
std::vector<TomlTable> ParseToml(std::string_view text) {
    // A byte order mark is allowed before the text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return Parser(text).Parse();
}

}  // namespace dotwright::cli
