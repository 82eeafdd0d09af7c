/*
 * Gives labels colour effects, a trailing icon and tap actions. addActionOfType ties a tap to one
 * of the perform methods, which read the label's text at the moment of the tap, escape it and
 * offer an action sheet whose buttons try to open an address. The colour pulses are a chain in
 * which each transition or wait is started by the end of the step before it, so no timer or
 * counter is stored anywhere.
 */
#include "uikit/LabelTQKExtensions.h"

#include <algorithm>

#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Url.h"
#include "graphics/AttributedString.h"
#include "graphics/Image.h"
#include "ui/TapGesture.h"
#include "ui/controllers/Alert.h"

namespace tq {

namespace {

constexpr double kLabelPulseSeconds = 0.3;
constexpr double kLabelPulseWaitSeconds = 1.0;

// One false covers an address that does not parse, one that nothing can open and an attempt that
// fails, so callers need a single test before their fallback.
bool labelOpenIfPossible(const std::string& address) {
    auto url = fnd::Url::make(address);
    if (!url || !dev::UrlOpener::shared().canOpen(*url)) return false;
    return dev::UrlOpener::shared().open(*url);
}

void labelShowSheet(const std::shared_ptr<ui::Label>& label,
                    const std::vector<std::pair<std::string, std::function<void()>>>& buttons) {
    auto sheet = ui::Alert::actionSheet("");
    for (const auto& button : buttons) {
        // The handler outlives the button list, which is a temporary at the call sites, so it
        // needs its own copy of the block.
        auto block = button.second;
        sheet->addButton(button.first, ui::AlertActionStyle::Default, [block](ui::Alert&, int) { block(); });
    }
    // A frame is given in the superview's coordinates, so the sheet is anchored in the superview.
    // A label without one serves as its own anchor.
    auto* parent = label->superview();
    sheet->showFromRect(label->frame(), parent ? parent->shared_from_this() : std::static_pointer_cast<ui::View>(label));
}

}  // namespace

// Runs one pulse and then calls itself for the next from the last completion. The blocks hold the
// label by shared_ptr, so it stays alive until the chain ends. The completions ignore their bool,
// so the chain goes on whatever it reports.
void LabelTQKExtensions::animatePulseColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& pulseColor,
                                           const gfx::Color& startColor, std::int64_t pulse, std::int64_t maxPulse) {
    if (!label) return;
    ui::Animator::transition(
        *label, kLabelPulseSeconds, ui::AnimationTransitionCrossDissolve, [label, pulseColor] { label->setTextColor(pulseColor); },
        [label, pulseColor, startColor, pulse, maxPulse](bool) {
            fnd::DispatchQueue::main()->after(kLabelPulseWaitSeconds, [label, pulseColor, startColor, pulse, maxPulse] {
                ui::Animator::transition(
                    *label, kLabelPulseSeconds, ui::AnimationTransitionCrossDissolve,
                    [label, startColor] { label->setTextColor(startColor); },
                    [label, pulseColor, startColor, pulse, maxPulse](bool) {
                        // The test comes after the pulse has run, so at least one pulse is shown
                        // whatever the numbers. Starting at pulse 1 with maxPulse 3 runs pulses 1,
                        // 2 and 3.
                        if (pulse < maxPulse) animatePulseColor(label, pulseColor, startColor, pulse + 1, maxPulse);
                    });
            });
        });
}

void LabelTQKExtensions::animatePulseColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& pulseColor,
                                           const gfx::Color& startColor, std::int64_t numberOfPulses) {
    animatePulseColor(label, pulseColor, startColor, 0, numberOfPulses);
}

// With a null label this returns at once and the completion is not called.
void LabelTQKExtensions::animateTextToColor(const std::shared_ptr<ui::Label>& label, const gfx::Color& color,
                                            std::int64_t duration, ui::Animator::Completion completion) {
    if (!label) return;
    ui::Animator::transition(*label, static_cast<double>(duration), ui::AnimationTransitionCrossDissolve,
                             [label, color] { label->setTextColor(color); }, std::move(completion));
}

void LabelTQKExtensions::setText(ui::Label& label, const std::optional<std::string>& text,
                                 const std::string& iconName) {
    // Only an absent text stops here. An empty string goes on and leaves the label showing just
    // the icon.
    if (!text) return;
    gfx::AttributedString attributed(*text);
    std::shared_ptr<const gfx::Image> icon;
    if (auto bundle = fnd::Bundle::main())
        if (auto image = gfx::Image::named(iconName, *bundle)) icon = std::make_shared<gfx::Image>(*image);
    if (!icon) icon = std::make_shared<gfx::Image>();
    attributed.append(gfx::AttributedString::withAttachment(icon));
    label.setAttributedText(attributed);
}

void LabelTQKExtensions::addActionOfType(const std::shared_ptr<ui::Label>& label, int type) {
    // The text is checked only now but read again at each tap, so a label must have some text when
    // the action is added, and later changes to it are picked up.
    if (!label || label->text().empty()) return;
    label->setTextColor(*gfx::Color::named("blue"));
    label->setUserInteractionEnabled(true);
    void (*handler)(const std::shared_ptr<ui::Label>&) = nullptr;
    switch (type) {
        case kEmailAction: handler = &performEmailAction; break;
        case kPhoneAction: handler = &performPhoneAction; break;
        case kTwitterAction: handler = &performTwitterAction; break;
        default: return;
    }
    auto tap = std::make_shared<ui::TapGesture>();
    // The label is given the recogniser that owns this handler, so a strong pointer here could tie
    // the two in a cycle and keep both alive.
    std::weak_ptr<ui::Label> weakLabel = label;
    tap->addHandler([weakLabel, handler](ui::GestureRecognizer&) {
        if (auto l = weakLabel.lock()) handler(l);
    });
    label->addGestureRecognizer(tap);
}

void LabelTQKExtensions::performPhoneAction(const std::shared_ptr<ui::Label>& label) {
    if (!label) return;
    std::string digits = label->text();
    std::erase(digits, ' ');
    labelShowSheet(label, {{"Call", makeActionSheetBlockWithScheme("tel://", digits,
                                                                   "Your device isn't capable of placing phone calls.")},
                           {"FaceTime", makeActionSheetBlockWithScheme("facetime://", digits, "Facetime not set up.")}});
}

void LabelTQKExtensions::performEmailAction(const std::shared_ptr<ui::Label>& label) {
    if (!label) return;
    // The path-segment escaping keeps the "@" of a mail address but turns "?" into "%3F", so the
    // text cannot begin the query part of the mailto address.
    labelShowSheet(label, {{"Send Email", makeActionSheetBlockWithScheme("mailto:", label->text(),
                                                                         "No mail clients found on this device")}});
}

void LabelTQKExtensions::performTwitterAction(const std::shared_ptr<ui::Label>& label) {
    if (!label) return;
    // The name lands in a query value in the first address, so it takes the stricter escaping; the
    // same string then serves in the path of the web address.
    const std::string name = encodedQueryValue(label->text());
    labelShowSheet(label, {{"View Twitter Feed", [name] {
                                if (labelOpenIfPossible("twitter://user?screen_name=" + name)) return;
                                // Reached only when the twitter address did not open. The result
                                // is dropped, so a second failure shows no alert.
                                labelOpenIfPossible("https://twitter.com/" + name);
                            }}});
}

std::function<void()> LabelTQKExtensions::makeActionSheetBlockWithScheme(const std::string& scheme,
                                                                         const std::string& text,
                                                                         const std::string& errorMessage) {
    // The address is built when the sheet is made, not when the button is pressed, and the block
    // carries its own copies of both strings.
    const std::string address = scheme + encodedPathSegment(text);
    return [address, errorMessage] {
        if (labelOpenIfPossible(address)) return;
        ui::Alert::alertView("Couldn't perform action", errorMessage, std::string("OK"), {})->show();
    };
}

fnd::Rect LabelTQKExtensions::boundingRectForCharacterRange(const ui::Label& label, fnd::Range range) {
    return label.boundingRectForCharacterRange(range);
}

std::string LabelTQKExtensions::encodedPathSegment(const std::string& text) {
    // "%" is in the list so that a literal one is escaped too: "50%/a" becomes "50%25%2Fa".
    return fnd::percentEscape(text, "/?#[]%");
}

std::string LabelTQKExtensions::encodedQueryValue(const std::string& text) {
    // Adds the separators that a path segment may keep, so "a&b=c" becomes "a%26b%3Dc" and stays
    // one value.
    return fnd::percentEscape(text, ":/?#[]@!$&'()*+,;=%");
}

}  // namespace tq
