#pragma once
// A table row whose columns come from a data source and are drawn by its
// TQCMultiColumnView, with a white overlay and a spinner while its figures
// load. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/IndexPath.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"
#include "ui/TableViewCell.h"

namespace ui {
class ActivityIndicator;
}

namespace tq {

class TQCColumnCell;
class TQCMultiColumnView;

class TQCColumnCellDataSource {
  public:
    // (text, font, line-break mode, alignment, colour)
    using ConfigureBlock = std::function<void(const std::optional<std::string>& text, const std::optional<gfx::Font>& font,
                                              int lineBreakMode, int alignment, const std::optional<gfx::Color>& color)>;
    virtual ~TQCColumnCellDataSource() = default;
    virtual int columnCellNumberOfColumns(TQCColumnCell& cell, const fnd::IndexPath& path) = 0;
    virtual float columnCellWidthForColumn(TQCColumnCell& cell, int column) = 0;
    virtual void columnCellConfigure(TQCColumnCell& cell, const fnd::IndexPath& path, int column,
                                     const ConfigureBlock& configure) = 0;
};

class TQCColumnCell : public ui::TableViewCell {
  public:
    TQCColumnCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    // Stores the path and redraws the columns.
    void configureForIndexPath(const fnd::IndexPath& path);
    // The overlay fades in (0.3 s) when loading starts and out when it ends;
    // the spinner runs while loading.
    void setLoading(bool loading);
    bool loading() const { return loading_; }
    void layoutSubviews() override;
    void fadeInLoadingView();
    void fadeOutLoadingView();

    std::shared_ptr<TQCColumnCellDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCColumnCellDataSource> d) { datasource_ = std::move(d); }
    const fnd::IndexPath& indexPath() const { return indexPath_; }
    int cellpadding() const { return cellpadding_; }
    void setCellpadding(int padding) { cellpadding_ = padding; }
    const gfx::Color& borderColor() const { return borderColor_; }
    void setBorderColor(const gfx::Color& color) { borderColor_ = color; }
    const std::shared_ptr<TQCMultiColumnView>& columnView() const { return columnView_; }
    const std::shared_ptr<ui::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::ActivityIndicator>& spinnerView() const { return spinnerView_; }

  private:
    bool loading_ = false;
    std::weak_ptr<TQCColumnCellDataSource> datasource_;
    fnd::IndexPath indexPath_;
    int cellpadding_ = 20;
    gfx::Color borderColor_ = gfx::Color::white(1.0 / 3.0);
    std::shared_ptr<TQCMultiColumnView> columnView_;
    std::shared_ptr<ui::View> loadingView_;
    std::shared_ptr<ui::ActivityIndicator> spinnerView_;
};

}  // namespace tq
