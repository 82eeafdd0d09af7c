#pragma once
// A collection view that screens derive from; it adds no behaviour of its own.
#include "ui/CollectionView.h"

namespace ui {

class KeyboardAvoidingCollectionView : public CollectionView {
  public:
    using CollectionView::CollectionView;
};

}  // namespace ui
