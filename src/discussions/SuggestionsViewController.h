#pragma once
// The autocomplete panel above the compose bar. It owns the compose bar's
// live parser: fed every text change, it looks users ("@"), the discussion's
// tags ("#") and the configured item types ("!") up in the store on its
// background queue and shows them as coloured chips in a list inside its own
// navigation stack; an item reference takes a second step, an item picker
// pushed onto that stack. Chosen rows and items go back to the parser, whose
// tokens reach the delegate. Registered as "TQKSuggestionsViewController".
// Main thread only, apart from the lookups. Lookups run side by side; only
// the answer to the newest text is shown, and none after the panel closed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKTextSelectViewControllerDelegate.h"
#include "discussions/LiveMessageParser.h"
#include "discussions/SuggestionsViewControllerDelegate.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "ui/LayoutConstraint.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class ShapeLayer;
}

namespace tq {

class TQMItem;
class TQKItemSelectViewController;
class TQKTextSelectViewController;

class SuggestionsViewController : public ui::ViewController,
                                  public LiveMessageParserDelegate,
                                  public TQKTextSelectViewControllerDelegate {
  public:
    static constexpr double kMaximumHeight = 500;
    static constexpr double kPickerHeight = 200;
    static constexpr int kListRows = 5;

    // What installing the panel answers: the panel and its four constraints.
    struct Installation {
        std::shared_ptr<SuggestionsViewController> viewController;
        std::shared_ptr<ui::LayoutConstraint> leftConstraint;
        std::shared_ptr<ui::LayoutConstraint> rightConstraint;
        std::shared_ptr<ui::LayoutConstraint> heightConstraint;
        std::shared_ptr<ui::LayoutConstraint> bottomConstraint;
    };
    // Makes the panel a child of the host, its view in the host's view,
    // pinned left and right, its bottom on the target's top, height 0.
    static Installation suggestionsViewController(ui::ViewController& host, ui::View& targetView);
    static void registerClass();

    SuggestionsViewController();
    ~SuggestionsViewController() override;

    void viewDidLoad() override;

    // The compose bar's whole text after every change (submit false) and on
    // send (true); collapses unless a match stays open.
    void updateSuggestions(const std::string& text, bool submit);
    // Back to the list, collapsed.
    void close();

    const std::vector<std::shared_ptr<TQMItem>>& discussionConfigs() const { return discussionConfigs_; }
    // Also recomputes the sorted item types (configurations whose "itemType"
    // is not text are skipped).
    void setDiscussionConfigs(std::vector<std::shared_ptr<TQMItem>> configs);
    const std::vector<std::string>& itemTypes() const { return itemTypes_; }
    const std::optional<std::string>& discussionId() const { return discussionId_; }
    void setDiscussionId(std::optional<std::string> id) { discussionId_ = std::move(id); }
    std::shared_ptr<SuggestionsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SuggestionsViewControllerDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<ui::NavigationController>& navController() const { return navController_; }
    const std::shared_ptr<TQKTextSelectViewController>& textSelectController() const {
        return textSelectController_;
    }
    const std::shared_ptr<TQKItemSelectViewController>& itemSelectViewController() const {
        return itemSelectViewController_;
    }
    const std::shared_ptr<LiveMessageParser>& messageParser() const { return messageParser_; }
    const std::shared_ptr<ui::LayoutConstraint>& heightConstraint() const { return heightConstraint_; }

    // ---- LiveMessageParserDelegate
    void shouldEndMatch(const TokenType& kind, const std::string& matchText,
                        std::function<void(bool end)> callback) override;
    void replacementTextForMatch(const TokenType& kind, const std::string& matchText,
                                 std::function<void(const std::string& replacement)> callback) override;
    void didParseToken(const MessageToken& token, const std::string& fullText,
                       std::function<void(bool complete)> callback) override;
    void didCancelMatch(const std::optional<TokenType>& kind) override;

    // ---- TQKTextSelectViewControllerDelegate
    std::uint64_t implements() const override { return DidCalculateHeightNeeded | DidSelectValue; }
    void textSelectViewControllerDidCalculateHeightNeeded(TQKTextSelectViewController& list,
                                                          float height) override;
    void textSelectViewControllerDidSelectValue(TQKTextSelectViewController& list,
                                                const std::string& value) override;

  private:
    using Chips = std::vector<gfx::AttributedString>;
    void collapse();
    void setPanelHeight(double height);
    void removeBorder();
    bool pickerOnTop() const;
    void popToListIfPickerOnTop();
    void fetchMentionSuggestions(const std::string& matchText);
    void fetchHashSuggestions(const std::string& matchText);
    void fetchRefSuggestions(const std::string& matchText);
    void selectItemOfType(const std::string& itemType);
    void showSuggestions(const Chips& chips);
    // Runs the lookup on the store's background queue and shows its chips on
    // the main queue.
    void lookUp(std::function<Chips()> lookup);
    std::shared_ptr<SuggestionsViewController> self();

    std::shared_ptr<ui::NavigationController> navController_;
    std::shared_ptr<TQKTextSelectViewController> textSelectController_;
    std::vector<std::shared_ptr<TQMItem>> discussionConfigs_;
    std::vector<std::string> itemTypes_;
    std::shared_ptr<ui::LayoutConstraint> heightConstraint_;
    std::weak_ptr<ui::ShapeLayer> borderShape_;
    std::weak_ptr<SuggestionsViewControllerDelegate> delegate_;
    std::optional<std::string> previousTopResult_;
    std::optional<std::string> currentValue_;
    std::shared_ptr<TQKItemSelectViewController> itemSelectViewController_;
    gfx::Font font_;
    std::optional<std::string> discussionId_;
    std::shared_ptr<LiveMessageParser> messageParser_;
    // Counts the asks (each lookup, each answer given at once, each close);
    // a lookup's answer is shown only while it is the newest.
    std::uint64_t asked_ = 0;
};

}  // namespace tq
