#pragma once
// Gives forms the device services' calendar writer, call manager and month
// calendar. Forms sit below the device services and only know their small
// interfaces (forms/FormSeams.h); TQKit::install() calls this, after which an
// appointment saved from a form lands in the device calendar and a phone
// field places calls.
namespace tq {

class FormsDeviceServices {
  public:
    static void install();
    // Takes both out again; forms fall back to answering NO and dialling nothing.
    static void uninstall();
};

}  // namespace tq
