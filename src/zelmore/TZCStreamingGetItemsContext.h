#pragma once
// One node of the partial document tree that TZCStreamingGetItemsParser keeps
// while a get-items stream is read: the root of the stream, an open array or
// an open object. Members are plain values (string, number, Boolean, null) or
// child nodes; plain containers are built from the nodes only when an element
// completes, by toValue.
//
// A child holds its parent weakly: whoever holds the root (the parser) keeps
// the tree alive. Nodes are not locked; one thread uses a tree at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TZCStreamingGetItemsContext : public fnd::Object {
  public:
    static constexpr std::int64_t kTypeValue = 0;
    static constexpr std::int64_t kTypeArray = 1;
    static constexpr std::int64_t kTypeDictionary = 2;
    static constexpr std::int64_t kTypeRoot = 3;

    TZCStreamingGetItemsContext() = default;  // a value node

    // A new array (dictionary) node under `parent`, already added to it with
    // addValue. A null parent gives a parentless node.
    static std::shared_ptr<TZCStreamingGetItemsContext> pushArrayWithParent(
        const std::shared_ptr<TZCStreamingGetItemsContext>& parent);
    static std::shared_ptr<TZCStreamingGetItemsContext> pushDictionaryWithParent(
        const std::shared_ptr<TZCStreamingGetItemsContext>& parent);

    // Value and root nodes take the object as their value, arrays append it,
    // dictionaries store it under the key read last. Other types ignore it.
    void addValue(fnd::Value&& object);

    // The node as plain values; every plain value met adds 1 to `weight`.
    // A node of an unknown type converts to nil.
    fnd::Value toValue(std::int64_t& weight) const;
    // One member: a child node converts as above, a plain value is itself.
    static fnd::Value toValue(const fnd::Value& member, std::int64_t& weight);
    // As toValue, but moves the plain values out instead of copying them; the
    // node is left empty. For a node that is discarded right after.
    fnd::Value takeValue(std::int64_t& weight);

    // Debug dump to the verbose log, one token a line.
    static void printVal(const fnd::Value& object);
    void print() const;

    std::shared_ptr<TZCStreamingGetItemsContext> parent() const { return parent_.lock(); }
    void setParent(const std::shared_ptr<TZCStreamingGetItemsContext>& parent) { parent_ = parent; }
    std::int64_t type() const { return type_; }
    void setType(std::int64_t type) { type_ = type; }
    const std::string& key() const { return key_; }
    // Keys are short and one is set for every member read: written over the
    // held one, which skips assign's general (overlap-aware) path.
    void setKey(std::string_view key) {
        key_.clear();
        key_.append(key.data(), key.size());
    }
    const fnd::Value& value() const { return value_; }
    void setValue(fnd::Value value) { value_ = std::move(value); }
    fnd::Array& array() { return array_; }
    const fnd::Array& array() const { return array_; }
    fnd::Dictionary& dictionary() { return dictionary_; }
    const fnd::Dictionary& dictionary() const { return dictionary_; }

    std::string className() const override { return "TZCStreamingGetItemsContext"; }

  private:
    template <bool Move>
    friend struct ContextConversion;

    std::weak_ptr<TZCStreamingGetItemsContext> parent_;
    std::int64_t type_ = kTypeValue;
    std::string key_;
    fnd::Value value_;
    fnd::Array array_;
    fnd::Dictionary dictionary_;
};

}  // namespace tq
