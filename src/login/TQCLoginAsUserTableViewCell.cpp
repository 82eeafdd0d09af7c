/*
 * Shows a user in a table row, with a round badge of initials in place of a picture.
 * updateAvatarImageForRow reads the name from the name label, so the outlets and the label's text
 * must be set before it is called. It takes the letters from initialsForName and the background
 * from avatarColorForRow, or falls back to a stock image when there is no name.
 */
#include "login/TQCLoginAsUserTableViewCell.h"

#include <array>

#include "foundation/Bundle.h"
#include "foundation/Format.h"
#include "foundation/Text.h"
#include "graphics/Image.h"
#include "store/TQMDataManager.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {
constexpr int kLoginAsInitialsTag = 7301;
constexpr std::size_t kLoginAsStandardColorWhite = 3;
constexpr float kLoginAsBadgeRadius = 36;
}  // namespace

TQCLoginAsUserTableViewCell::TQCLoginAsUserTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier, kInterfaceName) {}

void TQCLoginAsUserTableViewCell::setOutlets(std::shared_ptr<ui::Label> name, std::shared_ptr<ui::Label> email,
                                             std::shared_ptr<ui::ImageView> avatar) {
    nameLabel_ = std::move(name);
    emailLabel_ = std::move(email);
    avatarImage_ = std::move(avatar);
}

// Takes the first character of each of the first two parts between blanks: "Ada Lovelace" gives
// "AL", "Ada" gives "A" and an empty name gives nothing. An empty part counts as one of the two,
// so " Ada" gives "A".
std::string TQCLoginAsUserTableViewCell::initialsForName(const std::string& name) {
    std::string initials;
    int parts = 0;
    std::size_t start = 0;
    // start may equal the size after a trailing blank; substr accepts that position and returns an
    // empty part.
    while (parts < 2 && start <= name.size()) {
        const std::size_t blank = name.find(' ', start);
        const std::string part = name.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        // One character is one code point, not one byte.
        if (!part.empty()) initials += fnd::text::firstCharacters(part, 1);
        ++parts;
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return initials;
}

std::optional<gfx::Color> TQCLoginAsUserTableViewCell::avatarColorForRow(long row) {
    static const std::array<const char*, 6> names = {"Yellow", "LightGreen", "Cyan", "DarkBlue", "DarkOrange",
                                                     "DarkRed"};
    // The second modulo keeps negative rows in range: -1 becomes 5, "DarkRed", while row 7 becomes
    // 1, "LightGreen".
    const long index = ((row % 6) + 6) % 6;
    return TQKStyleManager::colorForKey(fnd::formatPrintf("TQKLoginAsAvatarLabel%@", {fnd::Value(names[index])}));
}

void TQCLoginAsUserTableViewCell::updateAvatarImageForRow(long row) {
    if (!avatarImage_) return;
    const std::string name = nameLabel_ ? nameLabel_->text() : std::string();
    if (name.empty()) {
        // This is a copy of the list, since removing a view changes the parent's own list during
        // the loop.
        const auto subviews = avatarImage_->subviews();
        for (const auto& subview : subviews) subview->removeFromSuperview();
        const auto bundle = fnd::Bundle::main();
        avatarImage_->setImage(bundle ? gfx::Image::named("avatar", *bundle) : std::nullopt);
        return;
    }
    while (auto* old = avatarImage_->viewWithTag(kLoginAsInitialsTag)) old->removeFromSuperview();
    // Any earlier badge has been removed by its tag, so updating a cell again does not stack
    // badges.
    auto badge = std::make_shared<ui::Label>(avatarImage_->bounds());
    badge->setTag(kLoginAsInitialsTag);
    badge->setText(initialsForName(name));
    if (auto font = TQKStyleManager::fontForKey("TQKLoginAsAvatarLabelTextFont")) badge->setFont(*font);
    badge->setTextColor(TQKStyleManager::standardColorForKey(kLoginAsStandardColorWhite, gfx::Color::white(1)));
    badge->setTextAlignment(gfx::TextAlignment::Center);
    badge->layer().setCornerRadius(kLoginAsBadgeRadius);
    // Clipping makes the corner radius cut the label's background too.
    badge->setClipsToBounds(true);
    if (auto color = avatarColorForRow(row)) badge->setBackgroundColor(*color);
    avatarImage_->addSubview(badge);
    // Clears the stock image an earlier update without a name may have left behind the badge.
    avatarImage_->setImage(std::nullopt);
}

}  // namespace tq
