#pragma once
// Records every notification of one name (every name when empty) posted to a
// centre while it lives: name, object, userInfo and the posting thread, in
// order. The library never includes this header.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"

namespace fnd::testing {

class NotificationRecorder {
  public:
    struct Record {
        std::string name;
        Value object;
        Value userInfo;
        pid_t threadId = 0;
        bool onMainThread = false;
    };

    explicit NotificationRecorder(std::string name,
                                  NotificationCenter& center = NotificationCenter::defaultCenter());
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<Record> records() const;
    std::size_t count() const;
    void clear();

  private:
    NotificationCenter& center_;
    ObserverToken token_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace fnd::testing
