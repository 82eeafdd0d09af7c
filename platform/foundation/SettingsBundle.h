#pragma once
// The host's settings file: "Settings.bundle/Root.plist" in a bundle, an XML
// (or binary) property list whose "PreferenceSpecifiers" array lists the
// settings; a specifier with a "Key" names a user-defaults key and its
// "DefaultValue" gives that key's default.
#include <optional>

#include "foundation/Value.h"

namespace fnd {

class Bundle;

class SettingsBundle {
  public:
    // The "PreferenceSpecifiers" array; nullopt when the bundle has no
    // "Settings.bundle" or its "Root.plist" cannot be read. A list that is
    // missing or not an array reads as empty.
    static std::optional<Array> preferenceSpecifiers(const Bundle& bundle);
    // Key -> DefaultValue of every specifier that has both, in list order.
    // Specifiers without a text "Key" or without "DefaultValue" are skipped.
    static Dictionary defaultValues(const Array& specifiers);
};

}  // namespace fnd
