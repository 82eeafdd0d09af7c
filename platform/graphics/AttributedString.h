#pragma once
// Text with attributes over ranges of UTF-16 units: font, foreground and
// background colour, underline, link and an attached image. An attachment
// stands in the text as one U+FFFC unit. Runs cover the whole text; neighbour
// runs with equal attributes are merged.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Range.h"
#include "graphics/Color.h"
#include "graphics/Font.h"

namespace gfx {

class Image;

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    bool underline = false;
    std::optional<std::string> link;
    std::shared_ptr<const Image> attachment;  // compared by identity

    // The attributes of `other` that are set, laid over these.
    TextAttributes mergedWith(const TextAttributes& other) const;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class AttributedString {
  public:
    struct Run {
        fnd::Range range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(std::string_view text, const TextAttributes& attributes = {});
    // One attachment unit carrying the image.
    static AttributedString withAttachment(std::shared_ptr<const Image> image,
                                           const TextAttributes& attributes = {});

    // Text as UTF-8, and as the UTF-16 units that ranges count.
    std::string string() const;
    const std::u16string& utf16() const { return text_; }
    std::uint64_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    void append(const AttributedString& other);
    void append(std::string_view text, const TextAttributes& attributes = {});

    // Replaces the attributes over the range; addAttributes lays the set ones
    // over what is there. Ranges past the end are cut to the text.
    void setAttributes(fnd::Range range, const TextAttributes& attributes);
    void addAttributes(fnd::Range range, const TextAttributes& attributes);
    // setAttributes over many ranges at once, in one pass over the runs: the
    // cost grows with the runs and ranges, not with their product, so a text
    // with thousands of styled tokens costs as much again as one with half
    // as many, not four times. Ranges that overlap: the one starting first
    // keeps the overlap.
    using Span = std::pair<fnd::Range, TextAttributes>;
    void setAttributes(std::vector<Span> spans);

    // The attributes at a unit and, when asked, the whole run they hold over.
    // An index at or past the end answers empty attributes and a not-found range.
    TextAttributes attributesAt(std::uint64_t index, fnd::Range* effectiveRange = nullptr) const;
    const std::vector<Run>& runs() const { return runs_; }

    AttributedString substring(fnd::Range range) const;

    friend AttributedString operator+(AttributedString a, const AttributedString& b) {
        a.append(b);
        return a;
    }
    friend bool operator==(const AttributedString& a, const AttributedString& b);

  private:
    // Splits the runs at the range's ends and gives each piece inside it the
    // attributes `restyleRun` makes of its old ones.
    template <typename Restyle>
    void restyle(fnd::Range range, Restyle&& restyleRun);
    void coalesce();

    std::u16string text_;
    std::vector<Run> runs_;
};

}  // namespace gfx
