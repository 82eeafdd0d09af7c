#pragma once
// Spinning wheels of rows, one per component. The data source gives the
// counts; the delegate titles rows and hears the user's choice. Code that
// selects a row does not tell the delegate; a user's spin (spin()) does.
// Each component has a selected row: 0 when it has rows, -1 when empty;
// reloading keeps selections within the new counts.
#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
  public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView& picker) = 0;
    virtual int numberOfRows(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
  public:
    enum Optional : unsigned { Title = 1, RowHeight = 2, DidSelect = 4 };
    virtual ~PickerViewDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual std::string title(PickerView& picker, int row, int component) {
        (void)picker, (void)row, (void)component;
        return {};
    }
    virtual double rowHeight(PickerView& picker, int component) {
        (void)picker, (void)component;
        return 32;
    }
    virtual void didSelect(PickerView& picker, int row, int component) {
        (void)picker, (void)row, (void)component;
    }
};

class PickerView : public View {
  public:
    static constexpr double kDefaultRowHeight = 32;

    using View::View;

    void setDataSource(std::weak_ptr<PickerViewDataSource> source);
    void setDelegate(std::weak_ptr<PickerViewDelegate> delegate) { delegate_ = std::move(delegate); }

    int numberOfComponents() const { return static_cast<int>(rows_.size()); }
    int numberOfRows(int component) const;
    // Ignored outside the rows.
    void selectRow(int row, int component, bool animated = false);
    int selectedRow(int component) const;
    void reloadAllComponents();
    // What the delegate titles the row ("" when it titles none).
    std::string title(int row, int component);
    double rowHeight(int component);

    // --- test hook: a user's spin to a row, told to the delegate.
    bool spin(int component, int row);

  private:
    std::weak_ptr<PickerViewDataSource> source_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<int> rows_;
    std::vector<int> selected_;
};

}  // namespace ui
