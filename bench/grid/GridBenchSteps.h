#pragma once
// Steps both grid benchmarks time: a scroll through a grid a screen at a
// time, and the two hand-written baselines of a grid screen: the SQL read of
// its rows into the texts its columns show, and the drawing of the visible
// cells of those texts straight with pango and cairo.
//
// A grid scrolls one of two ways, as its host shows it: a grid the height of
// its screen scrolls its own tables (the sub-grid left at its view's size);
// a grid embedded in a form sizes itself to its rows with its tables' scrolling
// off, and the form's scroll view moves the whole grid, header and all.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "graphics/Font.h"
#include "graphics/ImageContext.h"
#include "grid/TQKNewDataGridView.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace gridbench {

// The columns both grids show: title, width, and the field read for them;
// the second column is the statement "toUpper(name) region".
struct Column {
    const char* title;
    double width;
    const char* field;
};
inline constexpr Column kColumns[] = {{"Name", 130, "name"}, {"Name and region", 180, nullptr},
                                      {"Region", 90, "region"}, {"F0", 90, "f0"},
                                      {"F1", 110, "f1"},        {"F2", 110, "f2"},
                                      {"F3", 90, "f3"},         {"F4", 110, "f4"}};
inline constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// The texts of a row's cells, column by column.
using RowTexts = std::vector<std::string>;

// Runs one round of both sides, the side that goes first alternating by round.
// The first round goes library first: it learns the grid's geometry. False
// when the library side failed (the round is not counted).
template <typename Library, typename Hand>
bool runInTurns(int round, Library& library, Hand& hand) {
    if (round % 2 == 0) {
        if (!library()) return false;
        hand();
    } else {
        hand();
        if (!library()) return false;
    }
    return true;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The content offsets a scroll through `rows` rows stops at, a screen apart.
inline std::vector<double> scrollOffsets(double rows, double rowHeight, double screen) {
    std::vector<double> out;
    for (double y = 0; y < rows * rowHeight; y += screen) out.push_back(y);
    return out;
}

// The content offsets a scroll view `screen` high stops at through content
// `height` high, a screen apart, the last one showing the content's end (a
// scroll view does not move past it).
inline std::vector<double> hostOffsets(double height, double screen) {
    std::vector<double> out;
    double y = 0;
    for (; y + screen < height; y += screen) out.push_back(y);
    out.push_back(std::max(0.0, height - screen));
    return out;
}

// The host's scroll view moved to each offset, the window (of the given size)
// drawn at each step; answers the seconds.
inline double scrollHostThrough(ui::Window& window, fnd::Size size, ui::ScrollView& host,
                                const std::vector<double>& offsets) {
    const auto start = std::chrono::steady_clock::now();
    gfx::ImageContext frame(size, false, 1.0);
    for (double y : offsets) {
        host.setContentOffset(fnd::Point{0, y});
        ui::Renderer::renderView(window, frame);
    }
    frame.flush();
    return secondsSince(start);
}

// The grid's tables moved to each offset, the window (of the given size)
// drawn at each step; answers the seconds.
inline double scrollThrough(ui::Window& window, fnd::Size size, tq::TQKNewDataGridView& grid,
                            const std::vector<double>& offsets) {
    const auto start = std::chrono::steady_clock::now();
    // Each frame is drawn over the last, as a screen redraws its one frame buffer.
    gfx::ImageContext frame(size, false, 1.0);
    for (double y : offsets) {
        for (const auto& table : grid.tableViews()) table->setContentOffset(fnd::Point{0, y});
        ui::Renderer::renderView(window, frame);
    }
    frame.flush();
    return secondsSince(start);
}

// The hand read: the rows by hand-written SQL, made into items by the store
// (fetchItemsFromSqlQuery), every shown field read by valueForKey into the
// texts the columns show; answers the seconds.
inline double handRead(tq::TQMDataManager& store, const std::string& sql, const tq::TQMItemSchemaPtr& schema,
                       std::vector<RowTexts>& rows) {
    const auto start = std::chrono::steady_clock::now();
    const fnd::Array items = store.fetchItemsFromSqlQuery(sql, schema, nullptr, false);
    rows.clear();
    rows.reserve(items.size());
    for (const auto& value : items) {
        const auto item = value.objectAs<tq::TQMItem>();
        RowTexts texts;
        texts.reserve(kColumnCount);
        for (const auto& column : kColumns) {
            if (column.field) {
                texts.push_back(item->valueForKey(column.field).stringValue());
            } else {
                std::string name = item->valueForKey("name").stringValue();
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                texts.push_back(name + " " + item->valueForKey("region").stringValue());
            }
        }
        rows.push_back(std::move(texts));
    }
    return secondsSince(start);
}

// The hand drawing of a grid screen into a cairo image surface of the
// window's size: the background, the header titles, and each visible cell's
// text in a pango layout made for that cell, its row's separator below. The
// fonts are described once. Without `gridTop` the header stays at the top and
// the offsets scroll the rows under it; with it the grid's header lies at
// `gridTop` of a scrolled content and the offsets move header and rows alike.
class HandDraw {
  public:
    HandDraw(fnd::Size size, double rowHeight, double headerHeight, std::optional<double> gridTop = std::nullopt)
        : size_(size),
          rowHeight_(rowHeight),
          headerHeight_(headerHeight),
          gridTop_(gridTop),
          cellFont_(describe(gfx::Font::system(17))),
          headerFont_(describe(gfx::Font::boldSystem(12))) {}
    ~HandDraw() {
        pango_font_description_free(cellFont_);
        pango_font_description_free(headerFont_);
    }
    HandDraw(const HandDraw&) = delete;
    HandDraw& operator=(const HandDraw&) = delete;

    // One frame per offset into one surface; answers the seconds.
    double draw(const std::vector<RowTexts>& rows, const std::vector<double>& offsets) const {
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size_.width),
                                                              static_cast<int>(size_.height));
        cairo_t* cr = cairo_create(surface);
        PangoContext* context = pango_cairo_create_context(cr);
        for (double y : offsets) drawFrame(cr, context, rows, y);
        g_object_unref(context);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        return secondsSince(start);
    }

  private:
    static PangoFontDescription* describe(const gfx::Font& font) {
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, font.family().c_str());
        pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
        return d;
    }

    void drawText(cairo_t* cr, PangoContext* context, const PangoFontDescription* font, const std::string& text,
                  double x, double y, double width, double height) const {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, static_cast<int>((width - 8) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_move_to(cr, x + 4, y + (height - h) / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    void drawFrame(cairo_t* cr, PangoContext* context, const std::vector<RowTexts>& rows, double offset) const {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Where the header row lies on screen, where the rows' area begins,
        // and how far the first row is scrolled above it.
        const double headerTop = gridTop_ ? *gridTop_ - offset : 0;
        const double rowsTop = std::max(0.0, headerTop + headerHeight_);
        const double scrolled = rowsTop - (headerTop + headerHeight_) + (gridTop_ ? 0 : offset);
        const double screen = std::max(0.0, size_.height - rowsTop);
        const auto first = static_cast<std::size_t>(std::floor(scrolled / rowHeight_));
        const auto end = std::min(rows.size(), static_cast<std::size_t>(std::ceil((scrolled + screen) / rowHeight_)));
        cairo_save(cr);
        cairo_rectangle(cr, 0, rowsTop, size_.width, screen);
        cairo_clip(cr);
        for (std::size_t row = first; row < end; ++row) {
            const double top = rowsTop + static_cast<double>(row) * rowHeight_ - scrolled;
            double x = 0;
            cairo_set_source_rgb(cr, 0, 0, 0);
            for (std::size_t c = 0; c < kColumnCount && x < size_.width; ++c) {
                drawText(cr, context, cellFont_, rows[row][c], x, top, kColumns[c].width, rowHeight_);
                x += kColumns[c].width;
            }
            cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
            cairo_rectangle(cr, 0, top + rowHeight_ - 1, size_.width, 1);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        if (headerHeight_ <= 0 || headerTop + headerHeight_ <= 0 || headerTop >= size_.height) return;
        cairo_set_source_rgb(cr, 0.16, 0.33, 0.55);
        cairo_rectangle(cr, 0, headerTop, size_.width, headerHeight_);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        double x = 0;
        for (const auto& column : kColumns) {
            drawText(cr, context, headerFont_, column.title, x, headerTop, column.width, headerHeight_);
            x += column.width;
        }
    }

    fnd::Size size_;
    double rowHeight_;
    double headerHeight_;
    std::optional<double> gridTop_;
    PangoFontDescription* cellFont_;
    PangoFontDescription* headerFont_;
};

}  // namespace gridbench
