#pragma once
// One row of the login-as list: the user's name, the user id, and a square
// avatar that carries the user's initials on a colour chosen by row. Built by
// the interface "TQCLoginAsUserTableViewCell" (see
// TQCSelectLoginAsUserInterface.cpp), reuse identifier "User".
#include <memory>
#include <optional>

#include "graphics/Color.h"
#include "ui/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace tq {

class TQCLoginAsUserTableViewCell : public ui::TableViewCell {
  public:
    static constexpr const char* kInterfaceName = "TQCLoginAsUserTableViewCell";
    static constexpr const char* kReuseIdentifier = "User";

    TQCLoginAsUserTableViewCell();

    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_; }
    std::shared_ptr<ui::Label> emailLabel() const { return emailLabel_; }
    std::shared_ptr<ui::ImageView> avatarImage() const { return avatarImage_; }
    void setOutlets(std::shared_ptr<ui::Label> name, std::shared_ptr<ui::Label> email,
                    std::shared_ptr<ui::ImageView> avatar);

    // Without a name the avatar shows the image "avatar"; otherwise a badge
    // with the initials of the name's first two parts lies over it.
    void updateAvatarImageForRow(long row);
    // The style sheet's "TQKLoginAsAvatarLabel<colour>" of six colours by row.
    static std::optional<gfx::Color> avatarColorForRow(long row);
    // The first character of each of the first two blank-separated parts.
    static std::string initialsForName(const std::string& name);

  private:
    std::shared_ptr<ui::Label> nameLabel_, emailLabel_;
    std::shared_ptr<ui::ImageView> avatarImage_;
};

}  // namespace tq
