#pragma once
// A small screen for typing an e-mail address, with a table listing
// addresses. Done hands the field's text to the done block unchecked (also
// when empty), then dismisses the screen.
//
// Rules a caller keeps:
// - Set isPresentingModally (Done button) and defaultEmail before the view
//   loads.
// - Loading empties `emails`: set it after the view has loaded, then reload
//   the table.
//
// Its interface, "TQKSimpleEmailPickerViewController" in the framework
// bundle, is built in code: a 320 x 480 root with the field (10, 10, 300, 31)
// at the top and the table below it from y 51, stretching with the root; the
// screen is the table's data source and delegate. Rows are plain cells
// "Email", 44 high; selecting one does nothing. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKSimpleEmailPickerViewController : public ui::ViewController {
  public:
    using DoneBlock = std::function<void(const std::string& email)>;

    static constexpr const char* kInterfaceName = "TQKSimpleEmailPickerViewController";
    static constexpr const char* kCellIdentifier = "Email";

    TQKSimpleEmailPickerViewController();
    ~TQKSimpleEmailPickerViewController() override;
    static void registerInterface();

    void viewDidLoad() override;
    void donePressed();

    bool isPresentingModally() const { return isPresentingModally_; }
    void setIsPresentingModally(bool modally) { isPresentingModally_ = modally; }
    const DoneBlock& doneBlock() const { return doneBlock_; }
    void setDoneBlock(DoneBlock block) { doneBlock_ = std::move(block); }
    const std::string& defaultEmail() const { return defaultEmail_; }
    void setDefaultEmail(std::string email) { defaultEmail_ = std::move(email); }
    const std::vector<std::string>& emails() const { return emails_; }
    void setEmails(std::vector<std::string> emails) { emails_ = std::move(emails); }
    // Outlets, connected by the interface.
    const std::shared_ptr<ui::TextField>& emailField() const { return emailField_; }
    void setEmailField(std::shared_ptr<ui::TextField> field) { emailField_ = std::move(field); }
    const std::shared_ptr<ui::TableView>& emailTable() const { return emailTable_; }
    void setEmailTable(std::shared_ptr<ui::TableView> table) { emailTable_ = std::move(table); }

  private:
    class TableSource;
    class TableActions;

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    bool isPresentingModally_ = false;
    DoneBlock doneBlock_;
    std::string defaultEmail_;
    std::vector<std::string> emails_;
    std::shared_ptr<ui::TextField> emailField_;
    std::shared_ptr<ui::TableView> emailTable_;
};

}  // namespace tq
