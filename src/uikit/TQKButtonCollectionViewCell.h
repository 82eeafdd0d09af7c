#pragma once
// A collection cell showing one kit button that fills its content view. The
// button's class is chosen with setButtonClass (TQCButton or a class derived
// from it); the next layout pass adds and sizes the new button. Main thread
// only.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "ui/CollectionViewCell.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQKButtonCollectionViewCell : public ui::CollectionViewCell {
  public:
    // A button class: whether it is a kit button, how to make one and how
    // to tell its instances (those of classes derived from it included).
    struct ButtonClass {
        bool isKitButton = false;
        std::function<std::shared_ptr<TQCButton>()> make;
        std::function<bool(const ui::View&)> isInstance;
    };
    template <class T>
    static ButtonClass buttonClass() {
        ButtonClass c;
        c.isKitButton = std::is_base_of_v<TQCButton, T>;
        if constexpr (std::is_base_of_v<TQCButton, T>) c.make = [] { return std::make_shared<T>(); };
        c.isInstance = [](const ui::View& view) { return dynamic_cast<const T*>(&view) != nullptr; };
        return c;
    }

    explicit TQKButtonCollectionViewCell(std::string reuseIdentifier);

    const std::shared_ptr<TQCButton>& button() const { return button_; }
    void setButton(std::shared_ptr<TQCButton> button) { button_ = std::move(button); }
    // Ignores a class that is no kit button, and keeps a button that already
    // is of the class; otherwise replaces the button with a new one.
    void setButtonClass(const ButtonClass& buttonClass);

    void layoutSubviews() override;

  private:
    std::shared_ptr<TQCButton> button_;
};

}  // namespace tq
