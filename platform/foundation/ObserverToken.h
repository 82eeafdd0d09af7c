#pragma once
// The handle of a registered observer or handler. Tokens are compared by
// identity: every registration gets a new one; a default token matches none.
#include <atomic>
#include <cstdint>
#include <functional>

namespace fnd {

class ObserverToken {
  public:
    ObserverToken() = default;
    static ObserverToken make() {
        static std::atomic<std::uint64_t> next{1};
        return ObserverToken(next.fetch_add(1));
    }

    bool isValid() const { return id_ != 0; }
    std::uint64_t id() const { return id_; }
    friend bool operator==(const ObserverToken&, const ObserverToken&) = default;

  private:
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

}  // namespace fnd

template <>
struct std::hash<fnd::ObserverToken> {
    std::size_t operator()(const fnd::ObserverToken& t) const noexcept {
        return std::hash<std::uint64_t>()(t.id());
    }
};
