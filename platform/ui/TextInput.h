#pragma once
// What a keyboard types into. Each call is one key: insertText asks the
// owner's delegate whether the change may happen, then changes the text and
// tells whoever listens.
#include <string>

namespace ui {

class TextInput {
  public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    // Runs for every backspace, also when there is nothing to delete.
    virtual void deleteBackward() = 0;
    virtual void insertReturn() = 0;
};

}  // namespace ui
