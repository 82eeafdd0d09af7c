#pragma once
// The evaluated row texts of a list's cells, kept per item (by client id)
// and statement, so a row scrolled back into view is not evaluated again
// while the store is unchanged. Every kept text is dropped on the store's
// item-change notification, whatever item it names, and when the context
// gains an item: a row statement may read a related item or a context entry
// ("Customer.name"), not only the row's own fields.
//
// Items without a client id are evaluated every time. The texts of at most
// kMaxItems items are kept; past that all are dropped and gathered anew.
//
// Main thread only: the item-change notification is posted there, and the
// context's, posted on any thread, is heard on the main queue. The observers
// hold the texts weakly, so they may outlive the owner.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObserverToken.h"

namespace tq {

class TQMItem;

class PickerRowTexts {
  public:
    using Evaluate = std::function<std::string()>;
    using EvaluateStatement = std::function<std::string(const std::string& statement)>;

    static constexpr std::size_t kMaxItems = 5000;

    PickerRowTexts();
    ~PickerRowTexts();
    PickerRowTexts(const PickerRowTexts&) = delete;
    PickerRowTexts& operator=(const PickerRowTexts&) = delete;

    // The kept text of the statement for the item, else evaluate()'s, kept.
    std::string text(const TQMItem& item, const std::string& statement, const Evaluate& evaluate);
    // The texts of several statements for the item, in their order, each
    // as text() answers it; the item's kept texts are looked up once (a
    // cell shows several statements of one item).
    std::vector<std::string> texts(const TQMItem& item, const std::vector<std::string>& statements,
                                   const EvaluateStatement& evaluate);
    // Drops every kept text.
    void clear();

  private:
    struct Texts;
    std::shared_ptr<Texts> texts_;
    std::vector<fnd::ObserverToken> observers_;
};

}  // namespace tq
