// The information popover over a store filled by a real first sync of the
// login-flow dataset: the synced connected service, feedback address and
// cloud-connect endpoint drive its rows, its mail and the Office 365 page.
#include "LoginScreenFixture.h"
#include "tqkit/TQKit.h"
#include "controls/TQKSimpleWebViewController.h"
#include "device/MailService.h"
#include "foundation/PercentEncoding.h"
#include "login/TQCInfoViewController.h"
#include "login/TQCOffice365ConnectViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "ui/Animator.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace logintests {
namespace {

class SyncedPopoverTest : public LoginScreenFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "alice"}, {"zelmorePassword", "alice-pw"}};
    }
    std::string datasetFolder() override { return std::string(TQ_FIXTURES_DIR) + "/syncserver/loginflow"; }
    void SetUp() override {
        LoginScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        dev::MailService::shared().resetForTesting();
        tq::TQKit::install();
    }
    void TearDown() override {
        tq::TQKWebScreens::setShared(nullptr);
        dev::MailService::shared().resetForTesting();
        LoginScreenFixture::TearDown();
    }
    void launchAndSync() {
        registerWithCount(5);
        ASSERT_TRUE(ui::Application::shared().launch(host));
        ASSERT_NO_FATAL_FAILURE(syncUntilMainScreen());
    }
};

TEST_F(SyncedPopoverTest, TheSyncedEnvironmentAndServiceFeedThePopover) {
    launchAndSync();
    if (HasFatalFailure()) return;

    // The Office 365 row, after its background query over the synced item.
    auto popover = tq::TQKInfoDelegateDatasource::makeInfoViewController(0);
    auto source = std::dynamic_pointer_cast<tq::TQKInfoDelegateDatasource>(popover->datasource());
    popover->view();
    popover->viewWillAppear(false);
    const std::string key = tq::TQCInfoViewController::keyForSection(0, 4);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return popover->textsByKey().at(key) != "Loading Office365 connection status";
    }));
    EXPECT_EQ(popover->textsByKey().at(key), "Connected to alice@office.example Office365");

    // The feedback mail goes to the synced address with the synced subject.
    dev::MailService::shared().setCanSend(true);
    source->infoViewControllerDidSelectOptionText(*popover, "Send Feedback", fnd::IndexPath::forRow(2, 0));
    settle();
    ui::Animator::finishAllAnimations();
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    settle();
    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].subject, "Field feedback");
    EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"ops@example.test"});
    popover->viewWillDisappear(false);

    // The Office 365 page from the synced endpoint, its redirect escaped.
    auto office = std::make_shared<tq::TQCOffice365ConnectViewController>();
    office->view();
    office->viewWillAppear(false);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return office->webScreen() != nullptr;
    }));
    auto* web = dynamic_cast<tq::TQKSimpleWebViewController*>(office->webScreen().get());
    ASSERT_TRUE(web && web->url());
    const std::string url = web->url()->absoluteString();
    EXPECT_EQ(url.rfind(server->baseUrl() + "/ext/cloudConnect?code=", 0), 0u) << url;
    EXPECT_NE(url.find("redirect_uri=https%3A%2F%2Fr.example%2Fback%3Fa%3D1%26b%3D2%23top"), std::string::npos) << url;
}

}  // namespace
}  // namespace logintests
