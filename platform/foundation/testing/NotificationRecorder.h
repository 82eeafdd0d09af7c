#pragma once
// Records every notification of one name (every name when empty) posted to a
// centre while it lives: name, object, userInfo and the posting thread, in
// order. The library never includes this header.
#include <sys/types.h>

#include <memory>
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
    // Shared with the observer block: a post already under way on another
    // thread when the recorder goes still writes into live memory.
    struct State {
        std::mutex mutex;
        std::vector<Record> records;
    };
    NotificationCenter& center_;
    ObserverToken token_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace fnd::testing
