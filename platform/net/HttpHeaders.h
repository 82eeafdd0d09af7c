#pragma once
// Header fields in the order they were set. Names compare without regard to
// case; setting a name replaces every earlier field of that name in place.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

class HttpHeaders {
  public:
    using Field = std::pair<std::string, std::string>;

    void set(const std::string& name, std::string value);
    // Keeps earlier fields of the name (responses repeat Set-Cookie).
    void add(std::string name, std::string value);
    void remove(const std::string& name);
    std::optional<std::string> get(const std::string& name) const;  // the first field of the name
    std::vector<std::string> all(const std::string& name) const;
    bool has(const std::string& name) const { return get(name).has_value(); }

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

  private:
    std::vector<Field> fields_;
};

bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace net
