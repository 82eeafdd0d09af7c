#pragma once
// Gives the discussions' attachment rows the device services' media cache.
// The discussions sit below the device services and only know the two
// thumbnail operations they declare; TQKit::install() calls this.
namespace tq {

class DiscussionDeviceServices {
  public:
    static void install();
    // Takes the media cache out again; rows fall back to their placeholder.
    static void uninstall();
};

}  // namespace tq
