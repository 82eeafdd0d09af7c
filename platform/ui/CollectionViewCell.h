#pragma once
// An item of a collection: a content view, selection and highlight states,
// and a hook run once the cell is made.
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

class CollectionViewCell : public View {
  public:
    explicit CollectionViewCell(std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    View& contentView() const { return *contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // Runs once, after the collection made the cell and before it is used.
    virtual void awake() {}
    virtual void prepareForReuse();
    void layoutSubviews() override;

  private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace ui
