/*
 * Converts a subset of HTML into an attributed string in one pass over the input. htmlToAttributed
 * collects decoded characters until a tag begins, hands them to the Builder as text, then parses
 * the tag and opens or closes it there. The Builder keeps a stack of open elements, each with the
 * full attributes its text takes, so a child starts from a copy of its parent's and closing it
 * brings the parent's back. Pending text must be flushed before a tag is applied, or it would take
 * the wrong style. Input that ends inside a tag or comment yields no result at all.
 */
#include "graphics/Html.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/Value.h"
#include "graphics/TextMeasurer.h"

namespace gfx {

namespace {

// ASCII blanks only: bytes of UTF-8 sequences are never whitespace.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(fnd::text::asciiLower(c));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && fnd::text::isAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && fnd::text::isAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A numeric reference to NUL would end the text early; it reads as U+FFFD.
void appendUtf8(std::string& out, unsigned long cp) {
    fnd::text::appendUtf8(out, cp == 0 || cp > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(cp));
}

// Decodes the entity that starts at s[i] == '&'; advances i past it. An
// unknown entity is kept as written.
void decodeEntity(std::string_view s, size_t& i, std::string& out) {
    size_t semi = s.find(';', i);
    // At most nine characters may stand between '&' and ';', so a bare ampersand does not pair
    // with a distant semicolon. On this path, as at the end, only the '&' is copied and i moves
    // one place; the characters after it are then read as ordinary text.
    if (semi == std::string_view::npos || semi - i > 10) {
        out += '&';
        ++i;
        return;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    static const std::pair<std::string_view, unsigned long> named[] = {
        {"amp", '&'},       {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
        {"apos", '\''},     {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},
        {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"bull", 0x2022},
    };
    if (!name.empty() && name[0] == '#') {
        // For "&#x41;" the name is "#x41", the digits are "41", and base 16 gives 65, the letter
        // A.
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::string digits(name.substr(hex ? 2 : 1));
        char* end = nullptr;
        unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // The number must reach the end of the digits: "&#12a;" stops at the 'a' and is kept as
        // written, as is "&#;", which has no digits.
        if (!digits.empty() && end && *end == '\0') {
            appendUtf8(out, cp);
            i = semi + 1;
            return;
        }
    } else {
        for (const auto& [n, cp] : named) {
            if (n == name) {
                appendUtf8(out, cp);
                i = semi + 1;
                return;
            }
        }
    }
    out += '&';
    ++i;
}

std::optional<Color> parseColor(std::string_view raw) {
    std::string v = lower(trim(raw));
    if (v.empty()) return std::nullopt;
    if (v[0] == '#') {
        std::string hex = v.substr(1);
        // Doubles each digit of the short form: "#f80" becomes ff8800, which reads as red 1, green
        // 136/255 and blue 0.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        unsigned long n = std::strtoul(hex.c_str(), nullptr, 16);
        return Color::rgba(((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0);
    }
    if (v.rfind("rgb(", 0) == 0 && v.back() == ')') {
        double c[3];
        std::string_view inner = std::string_view(v).substr(4, v.size() - 5);
        for (int k = 0; k < 3; ++k) {
            size_t comma = inner.find(',');
            // The first two parts must be followed by a comma and the third must not, so both
            // "rgb(1,2)" and "rgb(1,2,3,4)" are refused.
            if ((k < 2) != (comma != std::string_view::npos)) return std::nullopt;
            std::string part(trim(inner.substr(0, comma)));
            char* end = nullptr;
            c[k] = fnd::strtodC(part.c_str(), &end);
            // Anything left after the number, such as a percent sign, refuses the whole colour.
            if (part.empty() || *end) return std::nullopt;
            inner = k < 2 ? inner.substr(comma + 1) : std::string_view();
        }
        return Color::rgba(c[0] / 255, c[1] / 255, c[2] / 255);
    }
    // The input is lower case by now while Color::named matches exactly, so names spelled there
    // with a capital are reached only through this table.
    static const std::pair<std::string_view, std::string_view> css[] = {
        {"grey", "gray"},           {"darkgray", "darkGray"},   {"darkgrey", "darkGray"},
        {"lightgray", "lightGray"}, {"lightgrey", "lightGray"}, {"transparent", "clear"},
    };
    for (const auto& [from, to] : css)
        if (v == from) return Color::named(to);
    return Color::named(v);
}

struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The first of several attributes with the same name wins. Names were lower-cased by parseTag,
    // so ask in lower case.
    std::optional<std::string> attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (k == n) return v;
        return std::nullopt;
    }
};

// Reads the tag between '<' and '>' (both excluded).
Tag parseTag(std::string_view body) {
    Tag t;
    size_t i = 0;
    if (i < body.size() && body[i] == '/') t.closing = true, ++i;
    size_t start = i;
    while (i < body.size() && (fnd::text::isAsciiAlphanumeric(body[i]) || body[i] == '-')) ++i;
    t.name = lower(body.substr(start, i - start));
    while (i < body.size()) {
        while (i < body.size() && fnd::text::isAsciiSpace(body[i])) ++i;
        // A slash between attributes marks the tag as self-closing wherever it stands, and reading
        // goes on after it.
        if (i < body.size() && body[i] == '/') {
            t.selfClosing = true;
            ++i;
            continue;
        }
        size_t ks = i;
        while (i < body.size() && !fnd::text::isAsciiSpace(body[i]) && body[i] != '=' &&
               body[i] != '/')
            ++i;
        std::string key = lower(body.substr(ks, i - ks));
        std::string value;
        while (i < body.size() && fnd::text::isAsciiSpace(body[i])) ++i;
        if (i < body.size() && body[i] == '=') {
            ++i;
            while (i < body.size() && fnd::text::isAsciiSpace(body[i])) ++i;
            if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
                char q = body[i++];
                size_t vs = i;
                while (i < body.size() && body[i] != q) ++i;
                std::string raw(body.substr(vs, i - vs));
                // Entities are decoded only after the closing quote is found, so an encoded quote
                // inside the value does not end it early.
                for (size_t k = 0; k < raw.size();) {
                    if (raw[k] == '&')
                        decodeEntity(raw, k, value);
                    else
                        value += raw[k++];
                }
                if (i < body.size()) ++i;
            } else {
                // An unquoted value runs to the next blank and takes slashes with it: in <a
                // href=x/> the value is "x/" and the tag is not self-closing.
                size_t vs = i;
                while (i < body.size() && !fnd::text::isAsciiSpace(body[i])) ++i;
                value = std::string(body.substr(vs, i - vs));
            }
        }
        // The key is empty after trailing blanks or at a stray '='; such a turn of the loop adds
        // nothing.
        if (!key.empty()) t.attributes.emplace_back(key, value);
    }
    return t;
}

// The end of the tag that starts at s[i] == '<' (the index of its '>'),
// skipping '>' inside quoted attribute values; npos when it never ends.
size_t tagEnd(std::string_view s, size_t i) {
    // Holds the quote character that is open, or 0. In <a title="x>y"> the first '>' is passed
    // over because the double quote is still open; a single quote there would not close it.
    char quote = 0;
    for (size_t k = i + 1; k < s.size(); ++k) {
        char c = s[k];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return k;
        }
    }
    return std::string_view::npos;
}

class Builder {
  public:
    // The bottom entry holds the base attributes under an empty name. close() never pops it, so
    // stack_.back() is valid throughout.
    explicit Builder(const TextAttributes& base) { stack_.push_back({"", base}); }

    // Runs of blanks become one space, and blanks at the start of a line vanish. The check looks
    // at the piece first and then at the output, so it works across tags: "a <b> b</b>" gives "a
    // b". A decoded no-break space is not an ASCII blank and survives.
    void text(const std::string& decoded) {
        if (skipDepth_ > 0) return;
        std::string piece;
        for (char c : decoded) {
            if (isBlank(c)) {
                if (!atLineStartOrSpace(piece)) piece += ' ';
            } else {
                piece += c;
            }
        }
        emit(piece);
    }

    void open(const Tag& t) {
        const std::string& n = t.name;
        if (n == "br") {
            dropTrailingSpace();
            emit("\n");
            return;
        }
        // These elements have no closing tag, so pushing them would leave them open around the
        // text that follows.
        if (isVoid(n)) return;
        // This is a count rather than a flag because title usually sits inside head: closing title
        // must not make the rest of head visible.
        if (n == "head" || n == "title" || n == "style" || n == "script") ++skipDepth_;
        // The line break comes before the push, so it carries the parent's attributes and not
        // those of the new block.
        if (isBlock(n)) newLine();
        TextAttributes a = stack_.back().attributes;
        if (n == "b" || n == "strong") a.font = withTraits(a, true, traits(a).second);
        if (n == "i" || n == "em") a.font = withTraits(a, traits(a).first, true);
        if (n == "u") a.underline = true;
        if (n == "a") {
            if (auto href = t.attribute("href")) a.link = *href;
        }
        if (n == "font") {
            if (auto c = t.attribute("color"); c && parseColor(*c)) a.foregroundColor = parseColor(*c);
        }
        // Inline style is applied after the meaning of the tag itself, so a colour in it overrides
        // the colour attribute of a font tag.
        if (auto style = t.attribute("style")) applyStyle(*style, a);
        if (n == "ul" || n == "ol") lists_.push_back({n == "ol", 0});
        stack_.push_back({n, a});
        if (n == "li") {
            // Items of an unordered list, and items outside a list, get the bullet. Each ordered
            // list has its own counter, so a nested one starts at 1 and the outer one then carries
            // on where it was.
            std::string marker = "\u2022 ";
            if (!lists_.empty() && lists_.back().ordered)
                marker = std::to_string(++lists_.back().count) + ". ";
            emit(marker);
        }
        if (t.selfClosing) close(n);
    }

    // Closing an outer element also closes whatever is still open inside it. For
    // <ol><li>One<li>Two</ol> the second item is nested in the first, and the final tag pops both
    // items and the list, giving "1. One", "2. Two" and a single line end after each.
    void close(const std::string& n) {
        if (n == "br" || isVoid(n)) return;
        // Close up to the matching open tag; a stray closing tag is ignored.
        size_t at = stack_.size();
        while (at > 1 && stack_[at - 1].name != n) --at;
        if (at <= 1) return;
        while (stack_.size() >= at) {
            const std::string& top = stack_.back().name;
            if (top == "head" || top == "title" || top == "style" || top == "script") --skipDepth_;
            if ((top == "ul" || top == "ol") && !lists_.empty()) lists_.pop_back();
            // This must be read before the pop, since top refers to a string inside the stack
            // entry.
            bool block = isBlock(top);
            stack_.pop_back();
            if (block) newLine();
        }
    }

    AttributedString result() const { return out_; }

  private:
    struct Open {
        std::string name;
        TextAttributes attributes;
    };
    struct List {
        bool ordered;
        int count;
    };

    static bool isBlock(const std::string& n) {
        return n == "p" || n == "div" || n == "li" || n == "ul" || n == "ol" || n == "h1" || n == "h2" ||
               n == "h3" || n == "h4" || n == "h5" || n == "h6" || n == "blockquote";
    }
    static bool isVoid(const std::string& n) {
        return n == "img" || n == "hr" || n == "meta" || n == "link" || n == "input" || n == "col" ||
               n == "wbr";
    }

    static std::pair<bool, bool> traits(const TextAttributes& a) {
        if (!a.font) return {false, false};
        return {a.font->isBold(), a.font->isItalic()};
    }
    // Bold and italic come from the system faces at the run's size.
    static Font withTraits(const TextAttributes& a, bool bold, bool italic) {
        double size = a.font ? a.font->pointSize() : TextMeasurer::defaultFont().pointSize();
        if (bold) return Font::boldSystem(size);
        if (italic) return Font::italicSystem(size);
        return a.font.value_or(Font::system(size));
    }

    // Declarations are applied from left to right, each one seeing the font left by those before
    // it. One without a colon, with an unknown property or with a value that cannot be read is
    // passed over, and the rest still apply.
    static void applyStyle(std::string_view style, TextAttributes& a) {
        while (!style.empty()) {
            size_t semi = style.find(';');
            std::string_view decl = style.substr(0, semi);
            style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
            size_t colon = decl.find(':');
            if (colon == std::string_view::npos) continue;
            std::string prop = lower(trim(decl.substr(0, colon)));
            std::string_view value = trim(decl.substr(colon + 1));
            if (prop == "color") {
                if (auto c = parseColor(value)) a.foregroundColor = c;
            } else if (prop == "background-color") {
                if (auto c = parseColor(value)) a.backgroundColor = c;
            } else if (prop == "font-size") {
                std::string v(value);
                char* end = nullptr;
                double size = fnd::strtodC(v.c_str(), &end);
                // Whatever follows the number is the unit. "14px", "14pt" and "14" all give size
                // 14; "2em" and "120%" change nothing.
                std::string unit = lower(trim(end ? std::string_view(end) : std::string_view()));
                if (size > 0 && (unit == "px" || unit == "pt" || unit.empty())) {
                    Font f = a.font.value_or(TextMeasurer::defaultFont());
                    a.font = f.withSize(size);
                }
            } else if (prop == "font-weight") {
                std::string v = lower(value);
                if (v == "bold" || v == "bolder" || v == "700" || v == "800" || v == "900")
                    a.font = withTraits(a, true, traits(a).second);
            } else if (prop == "font-style") {
                if (lower(value) == "italic" || lower(value) == "oblique")
                    a.font = withTraits(a, traits(a).first, true);
            } else if (prop == "font-family") {
                double size = a.font ? a.font->pointSize() : TextMeasurer::defaultFont().pointSize();
                std::string_view rest = value;
                // Takes the first family in the list that the font table knows: "Foo, Arial,
                // Courier" gives Arial. If none is known, the font stays as it was.
                while (!rest.empty()) {
                    size_t comma = rest.find(',');
                    std::string name(trim(rest.substr(0, comma)));
                    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
                        name = name.substr(1, name.size() - 2);
                    if (auto f = Font::named(name, size)) {
                        a.font = f;
                        break;
                    }
                }
            }
        }
    }

    // Units outside ASCII are replaced by 'x' because narrowing them could fake a blank: U+2020
    // would be cut to 0x20, a space. Empty output counts as the start of a line.
    bool atLineStartOrSpace(const std::string& pending) const {
        char last = 0;
        if (!pending.empty())
            last = pending.back();
        else if (!out_.empty())
            last = static_cast<char>(out_.utf16().back() < 0x80 ? out_.utf16().back() : 'x');
        return last == 0 || last == ' ' || last == '\n';
    }

    // Adds a line end only where the text does not already have one, so neighbouring blocks do not
    // leave empty lines: <p>A</p><p>B</p> gives one line end after A and one after B. The skip
    // test must come first, or a block inside hidden content would strip a space from the visible
    // text.
    void newLine() {
        if (skipDepth_ > 0) return;
        dropTrailingSpace();
        if (!out_.empty() && out_.utf16().back() != u'\n') emit("\n");
    }

    // A space before a line end does not show.
    void dropTrailingSpace() {
        // Removing one space is enough, since text() does not let two stand together.
        if (!out_.empty() && out_.utf16().back() == u' ') out_ = out_.substring({0, out_.length() - 1});
    }

    // Text takes the attributes of the innermost open element, so the stack must be up to date
    // before this is called.
    void emit(const std::string& s) {
        if (!s.empty() && skipDepth_ == 0) out_.append(s, stack_.back().attributes);
    }

    std::vector<Open> stack_;
    std::vector<List> lists_;
    int skipDepth_ = 0;
    AttributedString out_;
};

}  // namespace

std::optional<AttributedString> htmlToAttributed(std::string_view html,
                                                 const TextAttributes& baseAttributes) {
    Builder b(baseAttributes);
    std::string pending;
    size_t i = 0;
    auto flush = [&] {
        if (!pending.empty()) b.text(pending);
        pending.clear();
    };
    while (i < html.size()) {
        char c = html[i];
        // Decoded characters go straight to the pending text and are not scanned again, so
        // "&lt;b&gt;" shows as <b> and opens nothing.
        if (c == '&') {
            decodeEntity(html, i, pending);
            continue;
        }
        // A '<' followed by anything else, as in "a < b", is ordinary text.
        bool startsTag = c == '<' && i + 1 < html.size() &&
                         (fnd::text::isAsciiLetter(html[i + 1]) || html[i + 1] == '/' ||
                          html[i + 1] == '!');
        if (!startsTag) {
            pending += c;
            ++i;
            continue;
        }
        flush();
        if (html.substr(i, 4) == "<!--") {
            size_t end = html.find("-->", i + 4);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 3;
            continue;
        }
        size_t end = tagEnd(html, i);
        if (end == std::string_view::npos) return std::nullopt;
        // Declarations such as a doctype are skipped up to their '>'.
        if (html[i + 1] != '!') {
            Tag t = parseTag(html.substr(i + 1, end - i - 1));
            if (t.closing)
                b.close(t.name);
            else
                b.open(t);
        }
        i = end + 1;
    }
    // Text after the last tag is still pending here. Elements left open need no closing, since
    // their attributes were applied as the text was added.
    flush();
    return b.result();
}

}  // namespace gfx
