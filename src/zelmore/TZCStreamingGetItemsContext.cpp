/*
 * Builds a tree of typed nodes as arrays and objects open, and converts a finished subtree to
 * plain values while counting its scalars. A push creates a node and hooks it into its parent at
 * once, so later members are added to the node alone. addValue files a member by the node's type,
 * under the stored key in a dictionary. toValue and takeValue share one recursive pass, in which
 * node walks the containers and member tells child nodes from plain values.
 */
#include "zelmore/TZCStreamingGetItemsContext.h"

#include <type_traits>
#include <utility>

#include "core/TQCLog.h"

namespace tq {

using Context = TZCStreamingGetItemsContext;

// One conversion pass for both the copying and the moving form, so the two
// can never count weights differently.
template <bool Move>
struct ContextConversion {
    using NodeRef = std::conditional_t<Move, Context&, const Context&>;
    using MemberRef = std::conditional_t<Move, fnd::Value&, const fnd::Value&>;

    // Only leaves add to the weight. An object that is not a tree node falls through and counts as
    // one plain value.
    static fnd::Value member(MemberRef m, std::int64_t& weight) {
        if (m.isObject()) {
            if (auto child = m.template objectAs<Context>()) return node(*child, weight);
        }
        ++weight;
        if constexpr (Move) {
            return std::move(m);
        } else {
            return m;
        }
    }

    // As member, for a member that is replaced by its conversion.
    static void convertInPlace(fnd::Value& m, std::int64_t& weight) {
        if (m.isObject()) {
            if (auto child = m.template objectAs<Context>()) {
                m = node(*child, weight);
                return;
            }
        }
        ++weight;
    }

    // For {"a":1,"b":[2,3]} the weight grows by 3: keys and containers add nothing, so an empty
    // array adds 0. The recursion is as deep as the tree, which the parser's enter limits to
    // fnd::Json::kMaxDepth.
    static fnd::Value node(NodeRef n, std::int64_t& weight) {
        switch (n.type_) {
            case Context::kTypeValue:
            case Context::kTypeRoot:
                return member(n.value_, weight);
            case Context::kTypeArray: {
                if constexpr (Move) {
                    // Converted in place and handed over whole: no second
                    // container is built, and plain values stay where they are.
                    for (auto& m : n.array_) convertInPlace(m, weight);
                    fnd::Value out(std::move(n.array_));
                    // Leaves the node empty, as takeValue promises, whatever state the move left
                    // the container in.
                    n.array_.clear();
                    return out;
                }
                fnd::Array out;
                out.reserve(n.array_.size());
                for (auto& m : n.array_) out.push_back(member(m, weight));
                if constexpr (Move) n.array_.clear();
                return fnd::Value(std::move(out));
            }
            case Context::kTypeDictionary: {
                if constexpr (Move) {
                    // As arrays: the keys and the table are kept, not copied.
                    for (auto it = n.dictionary_.begin(); it != n.dictionary_.end(); ++it)
                        convertInPlace(it.value(), weight);
                    fnd::Value out(std::move(n.dictionary_));
                    n.dictionary_.clear();
                    return out;
                }
                fnd::Dictionary out;
                out.reserve(n.dictionary_.size());
                for (auto it = n.dictionary_.begin(); it != n.dictionary_.end(); ++it) {
                    if constexpr (Move) {
                        out.emplace(it->first, member(it.value(), weight));
                    } else {
                        out.emplace(it->first, member(it->second, weight));
                    }
                }
                if constexpr (Move) n.dictionary_.clear();
                return fnd::Value(std::move(out));
            }
            // An unknown type leaves the weight unchanged.
            default:
                return fnd::Value();
        }
    }
};

namespace {

// The type is set first because addValue chooses its storage by it. The parent holds the child
// strongly and the child points back weakly, so no ownership cycle forms. With a dictionary
// parent, setKey must come before the push, since the child is filed under the key held at that
// moment.
std::shared_ptr<Context> pushWithParent(const std::shared_ptr<Context>& parent, std::int64_t type) {
    auto node = std::make_shared<Context>();
    node->setType(type);
    node->setParent(parent);
    if (parent) parent->addValue(fnd::Value(node));
    return node;
}

}  // namespace

std::shared_ptr<Context> Context::pushArrayWithParent(const std::shared_ptr<Context>& parent) {
    return pushWithParent(parent, kTypeArray);
}

std::shared_ptr<Context> Context::pushDictionaryWithParent(const std::shared_ptr<Context>& parent) {
    return pushWithParent(parent, kTypeDictionary);
}

void Context::addValue(fnd::Value&& object) {
    switch (type_) {
        case kTypeValue:
        case kTypeRoot:
            // A second object replaces the first; nothing is collected here.
            value_ = std::move(object);
            break;
        case kTypeArray:
            array_.push_back(std::move(object));
            break;
        case kTypeDictionary:
            // A repeated key keeps the last value: {"a":1,"a":2} ends with 2. The key stays set
            // afterwards, so adding again without setKey overwrites the same member.
            dictionary_.insert_or_assign(key_, std::move(object));
            break;
        default:
            break;
    }
}

// The weight is added to and never reset, so a caller that wants this node's own count starts from
// 0.
fnd::Value Context::toValue(std::int64_t& weight) const {
    return ContextConversion<false>::node(*this, weight);
}

fnd::Value Context::toValue(const fnd::Value& member, std::int64_t& weight) {
    return ContextConversion<false>::member(member, weight);
}

fnd::Value Context::takeValue(std::int64_t& weight) {
    return ContextConversion<true>::node(*this, weight);
}

// Recurses through print for a child node; other values are logged in quotes.
void Context::printVal(const fnd::Value& object) {
    if (object.isObject()) {
        if (auto node = object.objectAs<Context>()) {
            node->print();
            return;
        }
    }
    TQLog("'%@'", object);
}

void Context::print() const {
    switch (type_) {
        case kTypeDictionary:
            TQLog("{");
            for (const auto& [k, member] : dictionary_) {
                TQLog("'%@':", k);
                printVal(member);
                TQLog(",");
            }
            TQLog("}");
            break;
        case kTypeArray:
            TQLog("[");
            for (const auto& member : array_) {
                printVal(member);
                TQLog(",");
            }
            TQLog("]");
            break;
        // Value, root and unknown types end here; a root therefore prints the document held as its
        // value.
        default:
            if (!key_.empty()) TQLog("'%@':", key_);
            printVal(value_);
            break;
    }
}

}  // namespace tq
