/*
 * Builds line breaking, widths, sizes and truncation on top of the few font metrics that a
 * concrete measurer supplies. lines() runs a LineBreaker, which asks width() again and again while
 * it fits words or characters; width() adds up the text's runs through advance(). size() sums the
 * lines that fit, and truncated() shortens one line until it fits with an ellipsis. One measurer
 * is shared by the whole process behind a mutex and is made when first asked for.
 */
#include "graphics/TextMeasurer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "graphics/Image.h"
#include "graphics/PangoMeasurer.h"
#include "graphics/internal/TextLimits.h"
#include "graphics/internal/Utf16.h"

namespace gfx {

namespace {

const char16_t kEllipsis[] = u"\u2026";

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

std::mutex gSharedMutex;
std::shared_ptr<TextMeasurer> gShared;

// Greedy line breaking over one text, shared by every measurer.
class LineBreaker {
  public:
    // Only CharWrap breaks between any two characters; the other modes, the truncating ones
    // included, break between words. A maxLines of 0 or less means no limit. The text is held by
    // reference, so it must outlive the breaker.
    LineBreaker(const TextMeasurer& m, const AttributedString& t, double maxWidth, LineBreakMode mode, int maxLines,
                double maxHeight)
        : m_(m),
          t_(t),
          text_(t.utf16()),
          maxWidth_(maxWidth),
          charWrap_(mode == LineBreakMode::CharWrap),
          maxLines_(maxLines > 0 ? static_cast<std::size_t>(maxLines) : 0),
          maxHeight_(maxHeight) {}

    std::vector<TextLine> run() {
        std::uint64_t n = text_.size();
        std::uint64_t p = 0;
        while (p < n && !full_) {
            std::uint64_t e = p;
            while (e < n && !internal::isLineBreak(text_[e])) ++e;
            std::uint64_t next = e;
            // A CR and LF pair is one break. In "a\r\n\nb" the paragraphs start at 0, 3 and 4, the
            // middle one being empty. A break at the very end starts no further paragraph, so it
            // adds no line.
            if (next < n) next += (text_[next] == u'\r' && next + 1 < n && text_[next + 1] == u'\n') ? 2 : 1;
            paragraph(p, e, next);
            p = next;
        }
        return std::move(lines_);
    }

  private:
    double w(std::uint64_t a, std::uint64_t b) const {
        return b > a ? m_.width(t_, fnd::Range(a, b - a)) : 0.0;
    }

    // The width of [a, b) when it is at most `limit`; otherwise some width
    // past the limit. A long piece is measured from its start in growing
    // pieces, so a word far wider than a line costs about what a line holds.
    double wUpTo(std::uint64_t a, std::uint64_t b, double limit) const {
        constexpr std::uint64_t kFirstPiece = 64;
        if (!std::isfinite(limit) || b - a <= kFirstPiece) return w(a, b);
        // If a 1000-unit word passes the limit at unit 300, the pieces measured are 64, 128, 256
        // and 512 units long, and the rest is not looked at.
        for (std::uint64_t piece = kFirstPiece;; piece *= 2) {
            std::uint64_t e = piece < b - a ? a + piece : b;
            if (e < b && isHighSurrogate(text_[e - 1])) ++e;  // keep a surrogate pair whole
            const double width = w(a, e);
            if (e == b || width > limit) return width;
        }
    }

    std::uint64_t nextChar(std::uint64_t i, std::uint64_t end) const {
        return (isHighSurrogate(text_[i]) && i + 1 < end) ? i + 2 : i + 1;
    }

    // Adds a line and sets full_ once enough are made; callers must check it and stop. With a
    // height of 10 and lines of 12, the first is already too tall, but breaking goes on until the
    // second, which the caller can then drop.
    void emit(std::uint64_t start, std::uint64_t end, double width) {
        TextLine line;
        line.range = fnd::Range(start, end - start);
        line.width = width;
        verticalMetrics(line);
        lines_.push_back(line);
        height_ += line.height;
        // Past the height, one line more than show (the first always shows)
        // tells the caller whether text follows the last shown line.
        if ((maxLines_ > 0 && lines_.size() >= maxLines_) || (height_ > maxHeight_ + 1e-9 && lines_.size() >= 2))
            full_ = true;
    }

    void verticalMetrics(TextLine& line) const {
        std::uint64_t a = line.range.location, b = line.range.end();
        if (a == b || a >= text_.size()) {
            // An empty line takes the height of the font that would be typed there.
            std::uint64_t at = a > 0 ? std::min<std::uint64_t>(a, text_.size()) - 1 : 0;
            TextAttributes attrs = t_.attributesAt(a < text_.size() ? a : at);
            Font f = attrs.font.value_or(TextMeasurer::defaultFont());
            line.height = m_.lineHeight(f);
            line.ascent = m_.ascender(f);
            return;
        }
        // The tallest font among the runs that touch the line decides, and the range includes
        // trailing blanks and the break.
        for (const auto& r : t_.runs()) {
            if (r.range.intersection(line.range).length == 0) continue;
            Font f = r.attributes.font.value_or(TextMeasurer::defaultFont());
            line.height = std::max(line.height, m_.lineHeight(f));
            line.ascent = std::max(line.ascent, m_.ascender(f));
            if (r.attributes.attachment) {
                double h = r.attributes.attachment->size().height;
                // An attachment stands on the baseline, so its full height counts as ascent and
                // the font's descent comes below it: height 20 with a descender of -4 needs a line
                // of 24.
                line.height = std::max(line.height, h - m_.descender(f));
                line.ascent = std::max(line.ascent, h);
            }
        }
    }

    // Lines of [start, end); `next` is one past the paragraph's line break.
    void paragraph(std::uint64_t start, std::uint64_t end, std::uint64_t next) {
        if (start == end) {
            emit(start, next, 0);
            return;
        }
        if (charWrap_) {
            charLines(start, end, next);
            return;
        }
        // Each turn takes a word and the blanks after it. With a width of 50 and characters 10
        // wide, "aaa bb cc" first reaches lineWidth 40 and shown 30; "bb" would make 60, so [0, 4)
        // is emitted with width 30. Then "bb " gives 30 and "cc" makes exactly 50, which still
        // fits.
        std::uint64_t lineStart = start;
        double lineWidth = 0;  // with trailing blanks
        double shown = 0;      // without them
        std::uint64_t i = start;
        while (i < end) {
            std::uint64_t wordEnd = i;
            while (wordEnd < end && !internal::isBlank(text_[wordEnd])) ++wordEnd;
            std::uint64_t segEnd = wordEnd;
            while (segEnd < end && internal::isBlank(text_[segEnd])) ++segEnd;
            // Past the line's width only "too wide" matters, not by how much.
            double wordW = wUpTo(i, wordEnd, maxWidth_);
            // Blanks do not cause a break themselves and may hang past the edge. If this width was
            // cut short it is already over the limit, so the next word wraps all the same.
            double blankW = wUpTo(wordEnd, segEnd, maxWidth_);
            if (i > lineStart && lineWidth + wordW > maxWidth_) {
                emit(lineStart, i, shown);
                if (full_) return;
                lineStart = i;
                lineWidth = shown = 0;
            }
            // A word this wide has already been moved to a line of its own by the test above, so
            // it is split from a line's start.
            if (i == lineStart && wordW > maxWidth_) {
                // A word wider than a line breaks between its characters.
                std::uint64_t c = i;
                while (c < wordEnd) {
                    std::uint64_t take = nextChar(c, wordEnd);
                    // At least one character is taken even if it is wider than the line, or the
                    // loop would not move on. With a width of 30 and characters 10 wide, a word of
                    // 7 gives lines of 3 and 3 and leaves 1.
                    while (take < wordEnd && w(c, nextChar(take, wordEnd)) <= maxWidth_)
                        take = nextChar(take, wordEnd);
                    if (take < wordEnd) {
                        emit(c, take, w(c, take));
                        if (full_) return;
                        c = take;
                    } else {
                        // The rest of the word stays open as the current line, so following words
                        // can join it.
                        lineStart = c;
                        lineWidth = w(c, wordEnd) + blankW;
                        shown = lineWidth - blankW;
                        c = wordEnd;
                    }
                }
            } else {
                lineWidth += wordW + blankW;
                shown = lineWidth - blankW;
            }
            i = segEnd;
        }
        // The last line takes in the paragraph's break, so the ranges of the lines follow one
        // another without a gap.
        emit(lineStart, next, shown);
    }

    void charLines(std::uint64_t start, std::uint64_t end, std::uint64_t next) {
        std::uint64_t lineStart = start;
        std::uint64_t c = start;
        while (c < end) {
            std::uint64_t after = nextChar(c, end);
            // The line is measured afresh from its start for each character, and its first
            // character is always accepted. With a width of 30 and characters 10 wide, "ab cd"
            // breaks before the c: the line covers 3 units but its width is 20, without the blank.
            if (c > lineStart && w(lineStart, after) > maxWidth_) {
                std::uint64_t shownEnd = c;
                while (shownEnd > lineStart && internal::isBlank(text_[shownEnd - 1])) --shownEnd;
                emit(lineStart, c, w(lineStart, shownEnd));
                if (full_) return;
                lineStart = c;
            }
            c = after;
        }
        std::uint64_t shownEnd = end;
        while (shownEnd > lineStart && internal::isBlank(text_[shownEnd - 1])) --shownEnd;
        emit(lineStart, next, w(lineStart, shownEnd));
    }

    const TextMeasurer& m_;
    const AttributedString& t_;
    const std::u16string& text_;
    double maxWidth_;
    bool charWrap_;
    std::size_t maxLines_;
    double maxHeight_;
    double height_ = 0;
    bool full_ = false;  // the lines asked for are made: break no further
    std::vector<TextLine> lines_;
};

}  // namespace

std::vector<TextLine> TextMeasurer::lines(const AttributedString& text, double maxWidth, LineBreakMode mode,
                                          int maxLines, double maxHeight) const {
    return LineBreaker(*this, text, internal::limitOrInfinity(maxWidth), mode, maxLines,
                       internal::limitOrInfinity(maxHeight))
        .run();
}

double TextMeasurer::width(const AttributedString& text, fnd::Range range) const {
    fnd::Range target = range.intersection(fnd::Range(0, text.length()));
    double total = 0;
    // Each run is measured apart with its own font, and an attachment counts its width once for
    // every unit it covers.
    for (const auto& r : text.runs()) {
        fnd::Range piece = r.range.intersection(target);
        if (piece.length == 0) continue;
        if (r.attributes.attachment) {
            total += r.attributes.attachment->size().width * static_cast<double>(piece.length);
            continue;
        }
        std::u16string_view units(text.utf16().data() + piece.location, piece.length);
        // Line breaks take no width.
        while (!units.empty() && internal::isLineBreak(units.back())) units.remove_suffix(1);
        if (!units.empty()) total += advance(units, r.attributes.font.value_or(defaultFont()));
    }
    return total;
}

double TextMeasurer::width(std::string_view text, const Font& font) const {
    TextAttributes attrs;
    attrs.font = font;
    AttributedString s(text, attrs);
    return width(s, fnd::Range(0, s.length()));
}

fnd::Size TextMeasurer::size(std::string_view text, const Font& font, fnd::Size maxSize, LineBreakMode mode,
                             int maxLines) const {
    TextAttributes attrs;
    attrs.font = font;
    return size(AttributedString(text, attrs), maxSize, mode, maxLines);
}

fnd::Size TextMeasurer::size(const AttributedString& text, fnd::Size maxSize, LineBreakMode mode,
                             int maxLines) const {
    if (text.empty()) return {};
    double maxWidth = internal::limitOrInfinity(maxSize.width);
    double maxHeight = internal::limitOrInfinity(maxSize.height);
    std::vector<TextLine> all = lines(text, maxWidth, mode, maxLines, maxHeight);
    fnd::Size out;
    int count = 0;
    for (const TextLine& l : all) {
        if (maxLines > 0 && count >= maxLines) break;
        if (count > 0 && out.height + l.height > maxHeight + 1e-9) break;
        out.height += l.height;
        // A single character can be wider than the limit, so the width is cut: 12 in a limit of 10
        // reports 10.
        out.width = std::max(out.width, std::min(l.width, maxWidth));
        ++count;
    }
    return out;
}

AttributedString TextMeasurer::truncated(const AttributedString& line, double width, LineBreakMode mode,
                                         bool more) const {
    const std::uint64_t n = line.length();
    auto ellipsisAt = [&](std::uint64_t index) {
        TextAttributes attrs = line.attributesAt(index < n ? index : (n ? n - 1 : 0));
        // Left in place, an attachment would be measured instead of the ellipsis.
        attrs.attachment = nullptr;
        return AttributedString(internal::toUtf8(kEllipsis), attrs);
    };
    const std::u16string& u = line.utf16();
    auto splitsPair = [&](std::uint64_t cut) { return cut > 0 && cut < n && isHighSurrogate(u[cut - 1]); };
    // The first try keeps all n units if more text follows, otherwise n - 1, and each turn keeps
    // one fewer. The last try is the ellipsis alone; if even that is too wide, the result is
    // empty. Cuts inside a surrogate pair are skipped.
    for (std::uint64_t keep = more ? n + 1 : n; keep-- > 0;) {
        AttributedString candidate;
        if (mode == LineBreakMode::TruncateHead) {
            if (splitsPair(n - keep)) continue;
            candidate = ellipsisAt(n - keep) + line.substring({n - keep, keep});
        } else if (mode == LineBreakMode::TruncateMiddle) {
            // The head gets the odd unit: with n = 10 and keep = 5, units 0 to 2 and 8 to 9 stay
            // around the ellipsis.
            std::uint64_t head = (keep + 1) / 2, tail = keep - head;
            if (splitsPair(head) || splitsPair(n - tail)) continue;
            candidate = line.substring({0, head}) + ellipsisAt(head) + line.substring({n - tail, tail});
        } else {
            if (splitsPair(keep)) continue;
            candidate = line.substring({0, keep}) + ellipsisAt(keep ? keep - 1 : 0);
        }
        if (this->width(candidate, {0, candidate.length()}) <= width) return candidate;
    }
    return {};
}

std::shared_ptr<TextMeasurer> TextMeasurer::shared() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    // Made under the lock, so two threads asking at once get the same measurer.
    if (!gShared) gShared = std::make_shared<PangoMeasurer>();
    return gShared;
}

void TextMeasurer::setShared(std::shared_ptr<TextMeasurer> measurer) {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    // Callers still holding the old measurer keep it alive through their own pointer.
    gShared = std::move(measurer);
}

void TextMeasurer::resetForTesting() {
    // With the pointer cleared, the next shared() makes a new PangoMeasurer.
    setShared(nullptr);
}

}  // namespace gfx
