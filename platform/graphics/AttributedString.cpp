/*
 * Keeps UTF-16 text beside a list of attribute runs and edits the two together. The runs lie in
 * text order without gaps, none is empty, and neighbours differ in their attributes; an empty text
 * has no runs. Restyling builds a fresh list by splitting the old runs where a range begins and
 * ends, then coalesce() joins equal neighbours again. Lookup, substring and comparison read the
 * runs as they stand and rely on that form.
 */
#include "graphics/AttributedString.h"

#include <algorithm>

#include "graphics/Image.h"
#include "graphics/internal/Utf16.h"

namespace gfx {

TextAttributes TextAttributes::mergedWith(const TextAttributes& o) const {
    TextAttributes r = *this;
    if (o.font) r.font = o.font;
    if (o.foregroundColor) r.foregroundColor = o.foregroundColor;
    if (o.backgroundColor) r.backgroundColor = o.backgroundColor;
    // A plain bool has no unset state, so merging can turn the underline on but not off.
    if (o.underline) r.underline = true;
    if (o.link) r.link = o.link;
    if (o.attachment) r.attachment = o.attachment;
    return r;
}

AttributedString::AttributedString(std::string_view text, const TextAttributes& attributes)
    : text_(internal::toUtf16(text)) {
    if (!text_.empty()) runs_.push_back({fnd::Range(0, text_.size()), attributes});
}

AttributedString AttributedString::withAttachment(std::shared_ptr<const Image> image,
                                                  const TextAttributes& attributes) {
    AttributedString s;
    s.text_ = u"\uFFFC";
    TextAttributes a = attributes;
    a.attachment = std::move(image);
    s.runs_.push_back({fnd::Range(0, 1), a});
    return s;
}

std::string AttributedString::string() const {
    return internal::toUtf8(text_);
}

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows, as the new runs shift by the old length: "cd" appended to "ab"
    // moves its run from 0 to 2.
    std::uint64_t offset = text_.size();
    text_ += other.text_;
    for (const Run& r : other.runs_)
        runs_.push_back({fnd::Range(r.range.location + offset, r.range.length), r.attributes});
    coalesce();
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    append(AttributedString(text, attributes));
}

template <typename Restyle>
void AttributedString::restyle(fnd::Range range, Restyle&& restyleRun) {
    fnd::Range target = range.intersection(fnd::Range(0, text_.size()));
    if (target.length == 0) return;
    std::vector<Run> out;
    for (const Run& r : runs_) {
        fnd::Range overlap = r.range.intersection(target);
        if (overlap.length == 0) {
            out.push_back(r);
            continue;
        }
        // A run splits into up to three pieces: restyling 3 to 7 in a run over 0 to 10 gives 0 to
        // 3 old, 3 to 7 new and 7 to 10 old.
        if (r.range.location < overlap.location)
            out.push_back({fnd::Range(r.range.location, overlap.location - r.range.location), r.attributes});
        out.push_back({overlap, restyleRun(r.attributes)});
        if (overlap.end() < r.range.end())
            out.push_back({fnd::Range(overlap.end(), r.range.end() - overlap.end()), r.attributes});
    }
    runs_ = std::move(out);
    coalesce();
}

void AttributedString::setAttributes(fnd::Range range, const TextAttributes& attributes) {
    restyle(range, [&](const TextAttributes&) { return attributes; });
}

void AttributedString::setAttributes(std::vector<Span> spans) {
    const fnd::Range all(0, text_.size());
    for (auto& span : spans) span.first = span.first.intersection(all);
    std::erase_if(spans, [](const Span& span) { return span.first.length == 0; });
    if (spans.empty()) return;
    // Stable, so of spans with the same start the one listed first comes first and keeps the
    // overlap.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.first.location < b.first.location; });
    std::vector<Run> out;
    out.reserve(runs_.size() + 2 * spans.size());
    std::size_t next = 0;  // the first span that may still reach the current position
    for (const Run& r : runs_) {
        std::uint64_t at = r.range.location;
        const std::uint64_t end = r.range.end();
        // Walks the run in pieces. With spans 2 to 6 and 4 to 8 over a run 0 to 10, the pieces are
        // 0 to 2 old, 2 to 6 first span, 6 to 8 second span, 8 to 10 old.
        while (at < end) {
            while (next < spans.size() && spans[next].first.end() <= at) ++next;
            // The rest of this run is untouched. The index stays put, since its span may start in
            // a later run.
            if (next == spans.size() || spans[next].first.location >= end) {
                out.push_back({fnd::Range(at, end - at), r.attributes});
                break;
            }
            const fnd::Range& span = spans[next].first;
            if (span.location > at) {
                out.push_back({fnd::Range(at, span.location - at), r.attributes});
                at = span.location;
            }
            // A span reaching past this run is cut at the run's end and picked up again by the
            // next run, as its end still lies ahead.
            const std::uint64_t stop = std::min(end, span.end());
            out.push_back({fnd::Range(at, stop - at), spans[next].second});
            at = stop;
        }
    }
    runs_ = std::move(out);
    coalesce();
}

void AttributedString::addAttributes(fnd::Range range, const TextAttributes& attributes) {
    restyle(range, [&](const TextAttributes& old) { return old.mergedWith(attributes); });
}

TextAttributes AttributedString::attributesAt(std::uint64_t index, fnd::Range* effectiveRange) const {
    for (const Run& r : runs_) {
        if (r.range.contains(index)) {
            if (effectiveRange) *effectiveRange = r.range;
            return r.attributes;
        }
    }
    if (effectiveRange) *effectiveRange = fnd::Range::notFound();
    return {};
}

AttributedString AttributedString::substring(fnd::Range range) const {
    fnd::Range target = range.intersection(fnd::Range(0, text_.size()));
    AttributedString s;
    if (target.length == 0) return s;
    s.text_ = text_.substr(target.location, target.length);
    for (const Run& r : runs_) {
        fnd::Range overlap = r.range.intersection(target);
        if (overlap.length)
            s.runs_.push_back({fnd::Range(overlap.location - target.location, overlap.length), r.attributes});
    }
    // No coalescing is needed: cutting the ends leaves neighbours that already differed.
    return s;
}

bool operator==(const AttributedString& a, const AttributedString& b) {
    if (a.text_ != b.text_ || a.runs_.size() != b.runs_.size()) return false;
    // Comparing run by run is enough because equal styling over equal text has just one merged
    // form.
    for (size_t i = 0; i < a.runs_.size(); ++i)
        if (!(a.runs_[i].range == b.runs_[i].range) || !(a.runs_[i].attributes == b.runs_[i].attributes))
            return false;
    return true;
}

void AttributedString::coalesce() {
    std::vector<Run> out;
    for (Run& r : runs_) {
        if (r.range.length == 0) continue;
        if (!out.empty() && out.back().attributes == r.attributes &&
            out.back().range.end() == r.range.location)
            out.back().range.length += r.range.length;
        else
            out.push_back(std::move(r));
    }
    runs_ = std::move(out);
}

}  // namespace gfx
