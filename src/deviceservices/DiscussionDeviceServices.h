#pragma once
// Gives the discussions' attachment rows this library's media cache. The
// discussions sit below the device services and only know the two thumbnail
// operations they declare, so the host calls this once at start-up.
namespace tq {

class DiscussionDeviceServices {
  public:
    static void install();
    // Takes the media cache out again; rows fall back to their placeholder.
    static void uninstall();
};

}  // namespace tq
