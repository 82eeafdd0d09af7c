#pragma once
// Start of the discussions library. The host calls install() once at
// start-up (a static registration alone may be dropped by the linker);
// calling it again is harmless. It registers the item class of "Discussion"
// and the suggestions panel under its runtime name, the interfaces of the
// screen, its message cells and attachment rows, of the form's "Discussion"
// section and of the older screen, its cell and sender popover, and gives
// the navigation shell's badge the unread count.
namespace tq {

class TQKDiscussions {
  public:
    static void install();
};

}  // namespace tq
