/*
 * Runs the image picker controller from the request for a camera or library photo to the delivery
 * of a media item and its JPEG data, with a faked camera and photo library. A test stores a camera
 * definition if it needs one, asks for a photo with a recording handler, lets the queued
 * presentation run, picks a picture, and then waits for the dismissal, the background work and the
 * delivery on the main queue. The picker is one shared instance whose handler and media type
 * outlive a call, so the fixture resets it around each test. The config reader is also checked by
 * itself, without the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKCameraConfig.h"
#include "controls/TQKImagePickerController.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "device/PhotoLibrary.h"
#include "device/testing/CameraTesting.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/ImageContext.h"
#include "store/frame/StoreFixture.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/ImagePickerController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/LRPopoverManager.h"

using tq::TQKCameraConfig;
using tq::TQKImagePickerController;

namespace {

// The first type is the item a photo is delivered as, with the fields the picker fills in; the
// second holds the application definition from which the camera settings are read. A store without
// the first still delivers the data, only with no item.
const std::vector<const char*> kPhotoSchemas = {
    R"({"type":"MediaAbstract","category":"media","community":"north","fields":[
        {"name":"mediaId","dataType":"string","primary":true},{"name":"fileName","dataType":"string"},
        {"name":"createdAt","dataType":"date"},{"name":"mediaType","dataType":"string"},
        {"name":"filesize","dataType":"int"}]})",
    R"({"type":"Definition","category":"config","community":"north","fields":[
        {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
        {"name":"definition","dataType":"string"}]})",
};

// What one call of the handler received. The thread is noted inside the handler, because
// afterwards it can no longer be found out.
struct PhotoDelivery {
    std::shared_ptr<tq::TQMItem> media;
    fnd::Data jpeg;
    int status = 0;
    bool onMain = false;
};

// One flat colour is enough, since the tests compare sizes and byte counts and not the picture's
// content. The width and height come back as pixels: an unscaled 1600 x 1200 photo decodes to 1600
// x 1200.
gfx::Image photoPicture(double width, double height) {
    gfx::ImageContext context({width, height}, true, 1);
    context.setFillColor(gfx::Color::rgba(0.2, 0.5, 0.8));
    context.fillRect({0, 0, width, height});
    return context.makeImage();
}

class PhotoCaptureTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // setup would go on with a store that did not open.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kPhotoSchemas));
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        dev::PhotoLibrary::shared().resetForTesting();
        TQKImagePickerController::sharedInstance()->resetForTesting();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        // Work still under way may call a recorder, which writes into this fixture. It is
        // therefore run to its end before the shared objects are reset and the store is torn down.
        settle();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        TQKImagePickerController::sharedInstance()->resetForTesting();
        ui::testing::resetControllersForTesting();
        tq::LRPopoverManager::resetForTesting();
        dev::PhotoLibrary::shared().resetForTesting();
        dev::testing::resetCamera();
        ui::Application::shared().resetForTesting();
        StoreFixture::TearDown();
    }
    // Queued blocks and the animations they start (the camera is presented
    // from the main queue).
    void settle() {
        // The first round drains the queue, which presents the camera and so starts an animation;
        // the second finishes that animation and runs what its end has queued. One round would
        // leave the picker halfway up.
        for (int round = 0; round < 2; ++round) {
            ui::Animator::finishAllAnimations();
            fnd::testing::drainMainQueue();
        }
    }
    void cameraDefinition(const fnd::Dictionary& camera) {
        auto item = store->itemInstanceForTypeName("Definition");
        ASSERT_TRUE(item);
        // The client id is the same on every call, and the definition stored last is the one in
        // force. The tests that go through a table of settings rely on this.
        item->header()->setClientId("PHOTODEF");
        item->setValueForKey("defType", fnd::Value("appDef"));
        item->setValueForKey("type", fnd::Value("gadget"));
        // The settings sit under "camera" inside the definition, here as a ready dictionary;
        // photoCameraDefinitionText stores the same shape as JSON text.
        item->setValueForKey("definition", fnd::Value(fnd::Dictionary{{"camera", fnd::Value(camera)}}));
        store->updateDefinitionItem(item);
    }
    TQKImagePickerController::SelectImageHandler recorder() {
        // The handler captures the fixture by its address, so it must not run after the test has
        // ended.
        return [this](const std::shared_ptr<tq::TQMItem>& media, const fnd::Data& jpeg, int status) {
            deliveries.push_back({media, jpeg, status, fnd::Thread::isMainThread()});
        };
    }
    // Lets the dismissal, the background work and the main-queue delivery finish.
    void waitForDeliveries(std::size_t count) {
        // The camera screen's dismissal animation starts the background work.
        ASSERT_TRUE(fnd::testing::runUntil([&] {
            ui::Animator::finishAllAnimations();
            return deliveries.size() >= count;
        }));
        // The wait above ends as soon as enough deliveries are in. Running the rest of the work as
        // well brings out a surplus one, so a caller's check for exactly one delivery means
        // something.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        settle();
    }
    ui::ImagePickerController* shownPicker() {
        // Null when nothing is presented and also when the presented controller is of another
        // type.
        return dynamic_cast<ui::ImagePickerController*>(root->presentedViewController());
    }

    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::vector<PhotoDelivery> deliveries;
};

TEST(CameraConfigTest, TheDictionaryIsReadAsItIsAndOnlyNoneGivesTheDefaults) {
    struct Case {
        std::optional<fnd::Dictionary> dict;
        std::string description;
    };
    // Without a dictionary the defaults hold. With one, each missing key counts as NO or 0 and
    // does not fall back to its default: {"supportCamera": true} alone turns the library off and
    // gives a box of 0 x 0. A resolution that is not exactly a pair, such as [1, 2, 3], also gives
    // 0 x 0.
    const std::vector<Case> cases = {
        {std::nullopt, "Camera: YES, Library YES, Resolution: {897, 1200}, Compression: 0.750000"},
        {fnd::Dictionary{{"supportCamera", fnd::Value(true)}},
         "Camera: YES, Library NO, Resolution: {0, 0}, Compression: 0.000000"},
        {fnd::Dictionary{{"targetResolution", fnd::Value(fnd::Array{fnd::Value(1), fnd::Value(2), fnd::Value(3)})},
                         {"compression", fnd::Value(0.5)},
                         {"supportImageLibrary", fnd::Value(true)}},
         "Camera: NO, Library YES, Resolution: {0, 0}, Compression: 0.500000"},
        {fnd::Dictionary{{"targetResolution", fnd::Value(fnd::Array{fnd::Value(600), fnd::Value(800.5)})}},
         "Camera: NO, Library NO, Resolution: {600, 800.5}, Compression: 0.000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(TQKCameraConfig::cameraConfigFromDict(c.dict)->description(), c.description);

    // A config built without a dictionary has the upright default box of 897 x 1200. Orientations
    // 2 and 3 swap its sides; the other values from 0 to 7 leave it as it is.
    TQKCameraConfig config;
    for (int orientation = 0; orientation <= 7; ++orientation) {
        const fnd::Size target = config.targetResolutionForImageOrientation(orientation);
        const bool sideways = orientation == 2 || orientation == 3;
        EXPECT_EQ(target.width, sideways ? 1200 : 897) << orientation;
        EXPECT_EQ(target.height, sideways ? 897 : 1200) << orientation;
    }
}

TEST_F(PhotoCaptureTest, ACameraPhotoIsScaledCompressedAndDescribedOnce) {
    ASSERT_NO_FATAL_FAILURE(
        cameraDefinition({{"supportCamera", fnd::Value(true)},
                          {"targetResolution", fnd::Value(fnd::Array{fnd::Value(600), fnd::Value(800)})},
                          {"compression", fnd::Value(0.5)}}));
    // Both conditions have to hold for the camera to appear: the device has one and the definition
    // allows it.
    dev::testing::setCameraAvailable(true);
    TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder());
    EXPECT_EQ(shownPicker(), nullptr);  // queued on the main queue
    settle();
    ASSERT_NE(shownPicker(), nullptr);
    EXPECT_EQ(shownPicker()->sourceType(), ui::ImagePickerSourceType::Camera);

    ASSERT_TRUE(ui::testing::pickImage(photoPicture(1600, 1200)));
    ASSERT_NO_FATAL_FAILURE(waitForDeliveries(1));
    EXPECT_EQ(shownPicker(), nullptr);
    ASSERT_EQ(deliveries.size(), 1u);
    const PhotoDelivery& photo = deliveries[0];
    EXPECT_EQ(photo.status, 1);
    EXPECT_TRUE(photo.onMain);
    const auto decoded = gfx::Image::decode(gfx::Bytes(photo.jpeg.begin(), photo.jpeg.end()));
    ASSERT_TRUE(decoded.has_value());
    // The photo is wider than high, so the box 600 x 800 is turned to 800 x 600. The scale is the
    // smaller of 800/1600 and 600/1200, both 0.5, which gives 800 x 600.
    EXPECT_EQ(decoded->size().width, 800);
    EXPECT_EQ(decoded->size().height, 600);
    ASSERT_TRUE(photo.media);
    // The size in the item is that of the compressed data delivered with it, not that of the
    // picture taken.
    EXPECT_EQ(photo.media->valueForKey("filesize").integerValue(), std::int64_t(photo.jpeg.size()));
    // The manual clock stands still unless it is moved, so the time of the photo can be compared
    // exactly.
    EXPECT_EQ(photo.media->valueForKey("createdAt").date(), clock->now());
    const std::string mediaId = photo.media->valueForKey("mediaId").stringValue();
    EXPECT_FALSE(mediaId.empty());
    // A camera photo has no name of its own, so it is named after its generated id.
    EXPECT_EQ(photo.media->valueForKey("fileName").stringValue(), mediaId + ".jpg");
    EXPECT_EQ(photo.media->valueForKey("mediaType").stringValue(), "/Data/mediaType[Image]");

    // The handler was cleared: a second picture runs nothing.
    TQKImagePickerController::sharedInstance()->selectImageFromCamera();
    settle();
    ASSERT_TRUE(ui::testing::pickImage(photoPicture(1600, 1200)));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    settle();
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(PhotoCaptureTest, ACameraTheConfigurationForbidsShowsNothing) {
    ASSERT_NO_FATAL_FAILURE(cameraDefinition({{"supportCamera", fnd::Value(false)}}));
    // The device does have a camera here, so it is the definition alone that keeps the picker
    // away.
    dev::testing::setCameraAvailable(true);
    TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder());
    settle();
    EXPECT_EQ(shownPicker(), nullptr);
    // Returns false because no picker is up to take the picture.
    EXPECT_FALSE(ui::testing::pickImage(photoPicture(100, 100)));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    settle();
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(PhotoCaptureTest, LibraryPhotosKeepTheirNameOrTheGeneratedOne) {
    struct Case {
        std::string name;
        bool denied;
        std::optional<fnd::Dictionary> camera;
        std::string fileName;  // empty: the generated one
        double width, height;
    };
    // The rows without a camera dictionary must come first. They rely on no definition being
    // stored, and one that a row stores stays in force for the rows after it. In the default box
    // the scale is the smaller of 1200/1600 = 0.75 and 897/1200 = 0.7475, so 1600 x 1200 becomes
    // 1196 x 897.
    const std::vector<Case> cases = {
        // A landscape photo goes into the sideways box 1200 x 897.
        {"seeded", false, std::nullopt, "IMG_0042.JPG", 1196, 897},
        {"denied", true, std::nullopt, "", 1196, 897},
        // A box of 0 x 0 keeps the photo at its own size.
        {"no box", false, fnd::Dictionary{{"supportCamera", fnd::Value(true)}}, "IMG_0042.JPG", 1600, 1200},
    };
    // The asset's name differs from the last part of its URL, "42.JPG", so the expected name can
    // only have come from the library's own record.
    dev::PhotoLibrary::shared().seedAsset("assets-library://asset/42.JPG", "IMG_0042.JPG");
    auto anchor = std::make_shared<ui::View>(fnd::Rect{10, 10, 40, 40});
    window->addSubview(anchor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliveries.clear();
        // Set for every row, so that the refusal in the second does not carry over to the third. A
        // refusal costs only the name: the photo is still delivered, under its generated name.
        dev::PhotoLibrary::shared().setAccessDenied(c.denied);
        if (c.camera) {
            ASSERT_NO_FATAL_FAILURE(cameraDefinition(*c.camera));
        }
        // The rectangle is in the anchor's own coordinates and covers it whole, which is why it
        // starts at 0, 0 although the anchor sits at 10, 10 in the window.
        TQKImagePickerController::selectImageFromPhotoLibraryFromRect({0, 0, 40, 40}, anchor, 15, recorder(),
                                                                      "/Data/mediaType[Image]");
        settle();
        ASSERT_TRUE(ui::testing::pickImage(photoPicture(1600, 1200), fnd::Url::make("assets-library://asset/42.JPG")));
        ASSERT_NO_FATAL_FAILURE(waitForDeliveries(1));
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(shownPicker(), nullptr);
        // A library picker may be shown in a popover and not as a presented controller, so both
        // places are checked for leftovers.
        EXPECT_TRUE(ui::testing::visiblePopovers().empty());
        ASSERT_TRUE(deliveries[0].media);
        EXPECT_TRUE(deliveries[0].onMain);
        const std::string mediaId = deliveries[0].media->valueForKey("mediaId").stringValue();
        EXPECT_EQ(deliveries[0].media->valueForKey("fileName").stringValue(),
                  c.fileName.empty() ? mediaId + ".jpg" : c.fileName);
        const auto decoded = gfx::Image::decode(gfx::Bytes(deliveries[0].jpeg.begin(), deliveries[0].jpeg.end()));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->size().width, c.width);
        EXPECT_EQ(decoded->size().height, c.height);
    }
}

TEST_F(PhotoCaptureTest, CancelKeepsTheHandlerAndAMediaTypeStaysForLaterCalls) {
    dev::testing::setCameraAvailable(true);
    TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder(), "/Data/mediaType[Video]");
    settle();
    ASSERT_TRUE(ui::testing::cancelPicker());
    settle();
    EXPECT_EQ(shownPicker(), nullptr);
    // A cancel leaves the handler in place, whereas a delivered photo clears it.
    EXPECT_TRUE(TQKImagePickerController::sharedInstance()->didSelectImageHandler());

    TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder());
    settle();
    ASSERT_TRUE(ui::testing::pickImage(photoPicture(300, 400)));
    ASSERT_NO_FATAL_FAILURE(waitForDeliveries(1));
    ASSERT_TRUE(deliveries[0].media);
    // The second call names no media type, yet the item carries the one from the cancelled call:
    // the shared picker keeps it until another is given or it is reset.
    EXPECT_EQ(deliveries[0].media->valueForKey("mediaType").stringValue(), "/Data/mediaType[Video]");
}

TEST_F(PhotoCaptureTest, WithoutAMediaSchemaTheDataComesWithoutAnItem) {
    tq::StoreServices::setShared(nullptr);
    // A data manager with no schemas loaded. It has no camera definition either, so the default
    // settings apply and the camera is allowed.
    auto bare = std::make_shared<tq::TQMDataManager>();
    tq::StoreServices::setShared(bare);
    dev::testing::setCameraAvailable(true);
    TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder());
    settle();
    ASSERT_TRUE(ui::testing::pickImage(photoPicture(300, 400)));
    ASSERT_NO_FATAL_FAILURE(waitForDeliveries(1));
    EXPECT_FALSE(deliveries[0].media);
    EXPECT_FALSE(deliveries[0].jpeg.empty());
}

// A camera definition as a sync leaves it: the definition's JSON text.
void photoCameraDefinitionText(tq::TQMDataManager& store, const std::string& json) {
    auto item = store.itemInstanceForTypeName("Definition");
    ASSERT_TRUE(item);
    item->header()->setClientId("PHOTODEF");
    item->setValueForKey("defType", fnd::Value("appDef"));
    item->setValueForKey("type", fnd::Value("gadget"));
    // The value is the text itself and not a dictionary, so the picker's reading of the settings
    // has to parse it, malformed shapes included.
    item->setValueForKey("definition", fnd::Value(json));
    store.updateDefinitionItem(item);
}

// Hostile camera settings and pictures: each pick delivers once, on the
// main queue, a photo that decodes at a sane size, or (for a picture with
// no pixels) no data; none crashes, allocates without bound or hangs.
TEST_F(PhotoCaptureTest, HostileCameraSettingsAndPicturesDeliverASanePhotoOnce) {
    struct Case {
        std::string name;
        std::string definition;  // the appDef's JSON text
        gfx::Image photo;
        double width, height;  // what the delivered JPEG decodes to; 0: no data
    };
    const gfx::Image photo = photoPicture(1600, 1200);
    // A box that cannot be used leaves the photo at 1600 x 1200. A "camera" that is no dictionary
    // counts as no settings at all, so the default box applies and gives 1196 x 897. The thin
    // photo of 1 x 4000 is scaled by 800/4000 = 0.2; its width would come to 0.2 pixels and is
    // held at 1.
    const std::vector<Case> cases = {
        {"zero box", R"({"camera":{"supportCamera":true,"targetResolution":[0,0]}})", photo, 1600, 1200},
        {"negative box", R"({"camera":{"supportCamera":true,"targetResolution":[-600,-800]}})", photo, 1600, 1200},
        {"one side zero", R"({"camera":{"supportCamera":true,"targetResolution":[0,800]}})", photo, 1600, 1200},
        // A box far past what a picture may hold keeps the photo as it is
        // rather than enlarging it without bound.
        {"enormous box", R"({"camera":{"supportCamera":true,"targetResolution":[1e12,1e12]}})", photo, 1600, 1200},
        {"huge box", R"({"camera":{"supportCamera":true,"targetResolution":[30000,30000]}})", photo, 1600, 1200},
        {"box of texts", R"({"camera":{"supportCamera":true,"targetResolution":["a","b"]}})", photo, 1600, 1200},
        {"box as object", R"({"camera":{"supportCamera":true,"targetResolution":{"w":600,"h":800}}})", photo, 1600,
         1200},
        {"box null", R"({"camera":{"supportCamera":true,"targetResolution":null}})", photo, 1600, 1200},
        {"compression wrong", R"({"camera":{"supportCamera":"yes","targetResolution":[600,800],"compression":-7}})",
         photo, 800, 600},
        {"compression huge", R"({"camera":{"supportCamera":1,"targetResolution":[600,800],"compression":1e300}})",
         photo, 800, 600},
        {"camera not a dictionary", R"({"camera":[1,2,3]})", photo, 1196, 897},
        {"thin photo", R"({"camera":{"supportCamera":true,"targetResolution":[600,800]}})", photoPicture(1, 4000), 1,
         800},
        {"photo without pixels", R"({"camera":{"supportCamera":true,"targetResolution":[600,800]}})", gfx::Image(), 0,
         0},
    };
    dev::testing::setCameraAvailable(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliveries.clear();
        ASSERT_NO_FATAL_FAILURE(photoCameraDefinitionText(*store, c.definition));
        TQKImagePickerController::selectImageFromCameraWithCompletionHandler(recorder());
        settle();
        // Also shows that "yes" and 1 are read as true for "supportCamera"; with false no picker
        // would come up.
        ASSERT_NE(shownPicker(), nullptr);
        // Reset only now, so the peak covers the work on this pick and not the building of the
        // test pictures. The limit below is 64 MiB. At four bytes a pixel the photo takes
        // 7,680,000 bytes, so several copies fit, while enlarging it to 30000 x 22500 would take
        // 2.7 billion.
        gfx::Image::resetPeakImageBytes();
        ASSERT_TRUE(ui::testing::pickImage(c.photo));
        ASSERT_NO_FATAL_FAILURE(waitForDeliveries(1));
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].status, 1);
        EXPECT_TRUE(deliveries[0].onMain);
        // Never more pixels than a few copies of the photo or of the box.
        EXPECT_LT(gfx::Image::peakImageBytes(), std::size_t(64) << 20);
        ASSERT_TRUE(deliveries[0].media);
        EXPECT_EQ(deliveries[0].media->valueForKey("filesize").integerValue(),
                  std::int64_t(deliveries[0].jpeg.size()));
        // A picture without pixels is still delivered with status 1 and an item, whose "filesize"
        // is then 0; there is just nothing to decode.
        if (c.width == 0) {
            EXPECT_TRUE(deliveries[0].jpeg.empty());
            continue;
        }
        const auto decoded = gfx::Image::decode(gfx::Bytes(deliveries[0].jpeg.begin(), deliveries[0].jpeg.end()));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->size().width, c.width);
        EXPECT_EQ(decoded->size().height, c.height);
    }
}

}  // namespace
