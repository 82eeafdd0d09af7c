#pragma once
// The whole kit in one call. The libraries below declare seams (interfaces a
// higher or neighbouring library fills) and registrations (item classes,
// interfaces, function kinds) that a static initializer alone could lose to
// the linker; TQKit::install() fills and registers every one of them, lower
// layers first, so that a host linking tqkit::tqkit gets every screen wired
// as the demo has it. docs/ARCHITECTURE.md lists the seams, who fills each
// and what happens while one is empty.
//
// Call it once at start-up, before the first screen or store is made; any
// thread. Calling it again is harmless: every step replaces a seam's filler
// with an equal one or registers what is already registered. A host that
// wants its own filler for a seam sets it after this call.
namespace tq {

class TQKit {
  public:
    static void install();
};

}  // namespace tq
