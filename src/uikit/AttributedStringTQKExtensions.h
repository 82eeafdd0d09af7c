#pragma once
// Shortcuts for attributed text: text in a font and colours, colours and
// fonts before or after a marker, appending styled text, and text rendered
// from HTML through the platform's subset (which runs no script and fetches
// nothing, so help texts from definitions are safe to show).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Range.h"
#include "foundation/Value.h"
#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"

namespace tq {

class AttributedStringTQKExtensions {
public:
    // None when the markup cannot be rendered.
    static std::optional<gfx::AttributedString> attributedStringFromHtml(const std::string& html);
    static gfx::AttributedString attributedStringWithText(const std::string& text, const gfx::Font& font,
                                                          const gfx::Color& color);
    static gfx::AttributedString attributedStringWithText(const std::string& text, const gfx::Font& font,
                                                          const gfx::Color& color, const gfx::Color& backgroundColor);
    static gfx::AttributedString attributedStringFromString(const std::string& text);

    // Lays the colours that are given over the range.
    static void setForegroundColor(gfx::AttributedString& text, const std::optional<gfx::Color>& foreground,
                                   const std::optional<gfx::Color>& background, fnd::Range range);
    // The text before the marker's first occurrence; nothing when it does not occur.
    static void setColorForTextBeforeString(gfx::AttributedString& text, const gfx::Color& color,
                                            const std::string& marker);
    // From one unit after the start of the marker's first occurrence to the
    // end; nothing when it does not occur.
    static void setColorForTextAfterString(gfx::AttributedString& text, const gfx::Color& color,
                                           const std::string& marker);
    static void setFontForTextAfterString(gfx::AttributedString& text, const gfx::Font& font,
                                          const std::string& marker);
    // With no font the text goes in plain (the colour is not applied either).
    static void appendString(gfx::AttributedString& text, const std::string& appended,
                             const std::optional<gfx::Font>& font, const std::optional<gfx::Color>& color);
    // Formats the arguments like a platform format string ("%@", "%d", ...)
    // and appends the text as appendString does.
    static void appendFontWithArguments(gfx::AttributedString& text, const std::optional<gfx::Font>& font,
                                        const std::optional<gfx::Color>& color, std::string_view format,
                                        const fnd::Array& arguments);
    template <class... Args>
    static void appendFont(gfx::AttributedString& text, const std::optional<gfx::Font>& font,
                           const std::optional<gfx::Color>& color, std::string_view format, Args&&... arguments) {
        appendFontWithArguments(text, font, color, format, fnd::Array{fnd::Value(std::forward<Args>(arguments))...});
    }
};

}  // namespace tq
