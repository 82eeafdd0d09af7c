/*
 * Builds and restyles attributed text by filling a set of attributes with just the fields to
 * change, then laying it over a range or giving it to new text. The functions that work around a
 * marker share one search, whose answer is an offset in UTF-16 units, and they leave the text
 * untouched when it finds nothing. Formatted appending expands the format first and then takes the
 * same path as plain appending.
 */
#include "uikit/AttributedStringTQKExtensions.h"

#include "foundation/Format.h"
#include "foundation/Text.h"
#include "graphics/Html.h"

namespace tq {

namespace {

std::optional<std::uint64_t> attributedMarkerStart(const gfx::AttributedString& text, const std::string& marker) {
    // A search for an empty string succeeds at offset 0, so without this check an empty marker
    // would style everything after the first unit instead of nothing.
    if (marker.empty()) return std::nullopt;
    // The marker is converted first because the offset must count UTF-16 units, not UTF-8 bytes.
    // In "é: 5" the marker ":" is at unit 1, though it is at byte 2 of the UTF-8 text.
    const auto at = text.utf16().find(fnd::text::toUtf16(marker));
    if (at == std::u16string::npos) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

}  // namespace

std::optional<gfx::AttributedString> AttributedStringTQKExtensions::attributedStringFromHtml(const std::string& html) {
    // Whatever the renderer throws ends here as an empty result, so callers need to test the
    // optional but need no handler of their own.
    try {
        return gfx::htmlToAttributed(html);
    } catch (...) {
        return std::nullopt;
    }
}

gfx::AttributedString AttributedStringTQKExtensions::attributedStringWithText(const std::string& text,
                                                                              const gfx::Font& font,
                                                                              const gfx::Color& color) {
    gfx::TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = color;
    return gfx::AttributedString(text, attributes);
}

gfx::AttributedString AttributedStringTQKExtensions::attributedStringWithText(const std::string& text,
                                                                              const gfx::Font& font,
                                                                              const gfx::Color& color,
                                                                              const gfx::Color& backgroundColor) {
    gfx::TextAttributes attributes;
    attributes.font = font;
    attributes.foregroundColor = color;
    attributes.backgroundColor = backgroundColor;
    return gfx::AttributedString(text, attributes);
}

gfx::AttributedString AttributedStringTQKExtensions::attributedStringFromString(const std::string& text) {
    return gfx::AttributedString(text);
}

void AttributedStringTQKExtensions::setForegroundColor(gfx::AttributedString& text,
                                                       const std::optional<gfx::Color>& foreground,
                                                       const std::optional<gfx::Color>& background,
                                                       fnd::Range range) {
    gfx::TextAttributes attributes;
    attributes.foregroundColor = foreground;
    attributes.backgroundColor = background;
    text.addAttributes(range, attributes);
}

void AttributedStringTQKExtensions::setColorForTextBeforeString(gfx::AttributedString& text, const gfx::Color& color,
                                                                const std::string& marker) {
    auto start = attributedMarkerStart(text, marker);
    if (!start) return;
    gfx::TextAttributes attributes;
    attributes.foregroundColor = color;
    // The range is a start and a length, so the marker itself stays out. In "Name: Bob" the marker
    // ":" is at 4 and {0, 4} covers "Name"; a marker at the very start gives a length of 0.
    text.addAttributes({0, *start}, attributes);
}

void AttributedStringTQKExtensions::setColorForTextAfterString(gfx::AttributedString& text, const gfx::Color& color,
                                                               const std::string& marker) {
    auto start = attributedMarkerStart(text, marker);
    if (!start) return;
    gfx::TextAttributes attributes;
    attributes.foregroundColor = color;
    // In "Name: Bob", 9 units long with ":" at 4, the range is {5, 4}, which is " Bob". With a
    // longer marker such as "->" the range already begins at its second unit, ">". A marker that
    // was found starts before the end of the text, so the subtraction cannot go below 0.
    text.addAttributes({*start + 1, text.length() - (*start + 1)}, attributes);
}

void AttributedStringTQKExtensions::setFontForTextAfterString(gfx::AttributedString& text, const gfx::Font& font,
                                                              const std::string& marker) {
    auto start = attributedMarkerStart(text, marker);
    if (!start) return;
    gfx::TextAttributes attributes;
    attributes.font = font;
    // The range is worked out as in setColorForTextAfterString, so a font and a colour set with
    // the same marker cover the same text.
    text.addAttributes({*start + 1, text.length() - (*start + 1)}, attributes);
}

void AttributedStringTQKExtensions::appendString(gfx::AttributedString& text, const std::string& appended,
                                                 const std::optional<gfx::Font>& font,
                                                 const std::optional<gfx::Color>& color) {
    gfx::TextAttributes attributes;
    if (font) {
        attributes.font = font;
        attributes.foregroundColor = color;
    }
    text.append(appended, attributes);
}

void AttributedStringTQKExtensions::appendFontWithArguments(gfx::AttributedString& text,
                                                            const std::optional<gfx::Font>& font,
                                                            const std::optional<gfx::Color>& color,
                                                            std::string_view format, const fnd::Array& arguments) {
    // Since the format is expanded before anything is styled, the substituted arguments get the
    // same font and colour as the text around them.
    appendString(text, fnd::formatPrintf(format, arguments), font, color);
}

}  // namespace tq
