#pragma once
// Label behaviour of the kit: colour pulses and changes on the clock, text
// followed by an icon, tap actions that offer to call, FaceTime, mail or open
// a Twitter feed for the text shown, and the rectangle of a character range.
//
// Label texts come from data, so the tap actions percent-encode them before
// they become part of an address another application receives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Range.h"
#include "graphics/Color.h"
#include "ui/Animator.h"
#include "ui/Label.h"

namespace tq {

class LabelTQKExtensions {
public:
    enum ActionType : int { kEmailAction = 0, kPhoneAction = 1, kTwitterAction = 2 };

    // One pulse (0.3 s to the pulse colour, 1 s wait, 0.3 s back), repeated
    // while pulse < maxPulse.
    static void animatePulseColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& pulseColor,
                                  const gfx::Color& startColor, std::int64_t pulse, std::int64_t maxPulse);
    static void animatePulseColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& pulseColor,
                                  const gfx::Color& startColor, std::int64_t numberOfPulses);
    // A cross-dissolve of `duration` whole seconds to the colour.
    static void animateTextToColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& color,
                                   std::int64_t duration, ui::Animator::Completion completion = {});
    // The text followed by an attachment of the main bundle's image of that
    // name (empty when there is none); no text changes nothing.
    static void setText(ui::Label& label, const std::optional<std::string>& text, const std::string& iconName);

    // Makes a label with text blue and tappable; types 0-2 add a tap
    // recogniser for mail, phone or Twitter (one more per call).
    static void addActionOfType(const std::shared_ptr<ui::Label>& label, int type);
    static void performPhoneAction(const std::shared_ptr<ui::Label>& label);
    static void performEmailAction(const std::shared_ptr<ui::Label>& label);
    static void performTwitterAction(const std::shared_ptr<ui::Label>& label);
    // Opens the scheme followed by the encoded text, or shows the alert
    // "Couldn't perform action" with the error message.
    static std::function<void()> makeActionSheetBlockWithScheme(const std::string& scheme, const std::string& text,
                                                                const std::string& errorMessage);

    static fnd::Rect boundingRectForCharacterRange(const ui::Label& label, fnd::Range range);

    // The text as one URL path segment: unreserved characters, sub-delimiters,
    // ":" and "@" stay, everything else is escaped.
    static std::string encodedPathSegment(const std::string& text);
    // The text as one query value: only unreserved characters stay.
    static std::string encodedQueryValue(const std::string& text);
};

}  // namespace tq
