/*
 * Drives the capture device, the capture session and the photo library against a simulated camera
 * that dev::testing switches on, feeds and resets. An injected code passes through the session's
 * metadata output to a recorder on its own serial queue, and a test reads it back only once the
 * queues are idle. The fixture's reset leaves no camera, so a test that needs one calls
 * setCameraAvailable before it asks for the default device. The photo library is a shared object
 * outside that fixture, so its test resets it at both ends.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "device/CaptureSession.h"
#include "device/PhotoLibrary.h"
#include "device/testing/CameraTesting.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"

namespace {

using dev::CaptureDevice;
using dev::MachineReadableCode;

// Written on its queue and read from the test's thread, so the codes sit behind the mutex and the
// count of misplaced calls is atomic.
struct CodeRecorder : dev::MetadataOutputDelegate {
    std::shared_ptr<fnd::DispatchQueue> queue = fnd::DispatchQueue::serial("myQueue");
    std::mutex mutex;
    std::vector<MachineReadableCode> codes;
    std::atomic<int> offQueue{0};
    void didOutput(const std::vector<MachineReadableCode>& output) override {
        if (!queue->isCurrent()) ++offQueue;
        std::lock_guard lock(mutex);
        codes.insert(codes.end(), output.begin(), output.end());
    }
    std::vector<MachineReadableCode> seen() {
        // The wait comes before the lock: with the mutex held, a pending didOutput would block on
        // it and the queue could not become idle.
        EXPECT_TRUE(fnd::testing::waitUntilIdle());
        std::lock_guard lock(mutex);
        return codes;
    }
};

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override { dev::testing::resetCamera(); }
    void TearDown() override { dev::testing::resetCamera(); }

    // A running scanner session as the capture screen builds it.
    std::shared_ptr<dev::CaptureSession> scanner(std::shared_ptr<CodeRecorder> recorder,
                                                 std::vector<std::string> types) {
        auto device = CaptureDevice::defaultVideo(nullptr);
        // EXPECT, since the ASSERT macros return without a value and so do not compile in a
        // function that returns one.
        EXPECT_NE(device, nullptr);
        auto session = dev::CaptureSession::make();
        session->setSessionPreset(dev::CaptureSession::kPresetPhoto);
        EXPECT_TRUE(session->addInput(device));
        auto output = dev::MetadataOutput::make();
        EXPECT_TRUE(session->addOutput(output));
        // The recorder's own queue is handed over, because didOutput checks against that same
        // queue.
        output->setDelegate(recorder, recorder->queue);
        output->setMetadataTypes(types);
        session->start();
        return session;
    }
};

TEST_F(CameraTest, WithoutACameraThereIsNoDeviceAndADescribedError) {
    fnd::Error error;
    EXPECT_EQ(CaptureDevice::defaultVideo(&error), nullptr);
    EXPECT_EQ(error.code(), CaptureDevice::kErrorNoCamera);
    EXPECT_EQ(error.localizedDescription(), "This device has no camera.");
    EXPECT_FALSE(dev::PhotoLibrary::isSourceTypeAvailable(dev::PhotoLibrary::SourceType::Camera));
    EXPECT_TRUE(dev::PhotoLibrary::isSourceTypeAvailable(dev::PhotoLibrary::SourceType::PhotoLibrary));

    auto session = dev::CaptureSession::make();
    session->start();
    EXPECT_FALSE(session->isRunning()) << "no input, nothing to run";
}

TEST_F(CameraTest, TorchAndFlashChangeOnlyWhileLockedAndSupported) {
    // The setters' result and the mode read back must agree: a refused change returns false and
    // leaves Off. The last row shows that Off is accepted even without a torch, as long as the
    // device is locked.
    struct Case {
        bool hasTorch;
        bool locked;
        CaptureDevice::Mode mode;
        bool changes;
    } cases[] = {
        {true, true, CaptureDevice::Mode::On, true},   {true, true, CaptureDevice::Mode::Auto, true},
        {true, false, CaptureDevice::Mode::On, false}, {false, true, CaptureDevice::Mode::On, false},
        {false, true, CaptureDevice::Mode::Off, true},
    };
    for (const auto& c : cases) {
        // The trace is made of digits, torch then lock then mode, so a failure in the third row
        // starts with "10".
        SCOPED_TRACE(std::to_string(c.hasTorch) + std::to_string(c.locked) + std::to_string(static_cast<int>(c.mode)));
        // The third row expects Off although the second one set Auto, so modes must not carry over
        // from one round to the next.
        dev::testing::setCameraAvailable(true, c.hasTorch);
        auto device = CaptureDevice::defaultVideo(nullptr);
        ASSERT_NE(device, nullptr);
        if (c.locked) { ASSERT_TRUE(device->lockForConfiguration(nullptr)); }
        EXPECT_EQ(device->setTorchMode(c.mode), c.changes);
        EXPECT_EQ(device->setFlashMode(c.mode), c.changes);
        EXPECT_EQ(device->torchMode(), c.changes ? c.mode : CaptureDevice::Mode::Off);
        EXPECT_EQ(device->flashMode(), c.changes ? c.mode : CaptureDevice::Mode::Off);
        device->unlockForConfiguration();
        // Off would be accepted on a locked device with or without a torch, so this refusal can
        // only come from the missing lock.
        EXPECT_FALSE(device->setTorchMode(CaptureDevice::Mode::Off));
    }
}

TEST_F(CameraTest, CodesOfTheAskedTypesReachTheDelegateOnItsQueue) {
    dev::testing::setCameraAvailable(true);
    auto recorder = std::make_shared<CodeRecorder>();
    // Aztec is asked for but does not appear in the output's list below, so the Aztec code
    // injected later is dropped too.
    auto session = scanner(recorder, {MachineReadableCode::kTypeQR, MachineReadableCode::kTypeEAN13, "Aztec"});
    EXPECT_EQ(session->outputs()[0]->metadataTypes(),
              (std::vector<std::string>{MachineReadableCode::kTypeQR, MachineReadableCode::kTypeEAN13}));

    dev::testing::injectCode(MachineReadableCode::kTypeEAN13, "4006381333931");
    dev::testing::injectCode("Aztec", "ignored");
    auto picture = gfx::Image::fromFile(std::string(TQ_FIXTURES_DIR) + "/device/qr.png");
    ASSERT_TRUE(picture);
    // The result counts the codes found in the picture, here the single QR code.
    EXPECT_EQ(dev::testing::injectPicture(*picture), 1u);

    EXPECT_EQ(recorder->seen(),
              (std::vector<MachineReadableCode>{{MachineReadableCode::kTypeEAN13, "4006381333931"},
                                                {MachineReadableCode::kTypeQR, "https://example.com/item?id=42"}}));
    // Read after seen() has waited, so every delivery so far has been counted.
    EXPECT_EQ(recorder->offQueue.load(), 0);

    session->stop();
    dev::testing::injectCode(MachineReadableCode::kTypeQR, "after stop");
    EXPECT_EQ(recorder->seen().size(), 2u);
}

TEST_F(CameraTest, OnlyTheAskedTypesOfAnOutputArrive) {
    dev::testing::setCameraAvailable(true);
    auto recorder = std::make_shared<CodeRecorder>();
    auto session = scanner(recorder, {MachineReadableCode::kTypeEAN13});
    // QR is a type the output accepts when asked, as the test above shows, so here it is held back
    // by the asked list alone.
    dev::testing::injectCode(MachineReadableCode::kTypeQR, "not asked");
    EXPECT_TRUE(recorder->seen().empty());
}

TEST(PhotoLibraryTest, FileNamesOfSeededPicturesOnTheMainQueue) {
    auto& library = dev::PhotoLibrary::shared();
    library.resetForTesting();
    library.seedAsset("assets-library://asset/asset.JPG?id=1&ext=JPG", "IMG_0001.JPG");

    // An unknown asset is a result without a name, not a failure. Denied access is a failure even
    // for the seeded asset.
    struct Case {
        const char* url;
        bool denied;
        std::optional<std::string> name;
        bool fails;
    } cases[] = {
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", false, "IMG_0001.JPG", false},
        {"assets-library://asset/asset.JPG?id=2&ext=JPG", false, std::nullopt, false},
        {"assets-library://asset/asset.JPG?id=1&ext=JPG", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        library.setAccessDenied(c.denied);
        int results = 0, failures = 0;
        std::optional<std::string> name;
        // The callbacks hold references to this round's locals, so the queue has to be drained
        // before the round ends.
        library.assetFilename(*fnd::Url::make(c.url), [&](std::optional<std::string> n) { ++results, name = n; },
                              [&](const fnd::Error&) { ++failures; });
        // Neither callback may run inside the call itself; both wait for the main queue.
        EXPECT_EQ(results + failures, 0);
        fnd::testing::drainMainQueue();
        EXPECT_EQ(results, c.fails ? 0 : 1);
        EXPECT_EQ(failures, c.fails ? 1 : 0);
        // In the denied row the result callback does not run, so the name keeps its initial empty
        // value.
        EXPECT_EQ(name, c.name);
    }
    // The last row leaves access denied on the shared library, which outlives this test.
    library.resetForTesting();
}

}  // namespace
