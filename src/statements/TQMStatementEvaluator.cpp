/*
 * Evaluates a statement against an item: the text is cut into fragments, each fragment is resolved
 * to a value, and the values are written back in place. A fragment can be a literal, a function
 * call, a relation to another item, a path into a block of items, or a field or variable. The
 * result is the rebuilt text, unless the last fragment gave an item or an array, which is then
 * returned itself. Full evaluation can start further evaluations, so thread-local counters bound
 * their depth and number. The basic form uses no context, path, variables or library functions and
 * returns text.
 */
#include "statements/TQMStatementEvaluator.h"

#include <atomic>
#include <mutex>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/DateFormatter.h"
#include "foundation/TimeZone.h"
#include "statements/TQMContext.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementServices.h"

namespace tq {

namespace {

// Evaluations active on this thread; 1 means the outermost one, which resets the work counters
// below.
thread_local int tNestingDepth = 0;
// The statements evaluated within the outermost one on this thread, and
// whether that evaluation ran out of its budget.
thread_local int tWorkDone = 0;
thread_local bool tWorkExhausted = false;
std::atomic<int> gWorkLimit{TQMStatementEvaluator::kWorkLimit};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Counts one nested evaluation for the life of the scope.
class NestingGuard {
public:
    NestingGuard() { ++tNestingDepth; }
    // Runs on every way out of the evaluation, exceptions included. A missed decrement would make
    // later outermost calls on this thread look nested, and their budget would not be reset.
    ~NestingGuard() { --tNestingDepth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool exceeded() const { return tNestingDepth > TQMStatementEvaluator::kNestingLimit; }
};

// A relation fragment read from its end: the name between the last "(" and
// the last ".", the field after that "." up to the last ")".
struct Relation {
    std::string name, field;
};

// Splitting at the last "." lets the name hold dots: "x->(Path.Order.total)" gives name
// "Path.Order" and field "total". The field may be a block path: "(Order.lines/qty)" gives
// "lines/qty".
Relation splitRelation(const std::string& text) {
    Relation r;
    const auto dot = text.rfind('.');
    if (dot == std::string::npos) {
        r.field = text;
        return r;  // "a->b": no name
    }
    const auto paren = text.rfind('(', dot);
    const std::size_t nameStart = paren == std::string::npos ? 0 : paren + 1;
    r.name = text.substr(nameStart, dot - nameStart);
    const auto close = text.rfind(')');
    const std::size_t fieldEnd = (close == std::string::npos || close < dot) ? text.size() : close;
    r.field = text.substr(dot + 1, fieldEnd - dot - 1);
    return r;
}

struct BlockPath {
    std::string blockField, field, selectorKey, selectorValue;
};

// Reads "lines/qty[kind:tax]" as block field "lines", field "qty", selector key "kind" and
// selector value "tax". Without a slash the whole text is the block field. Anything after a second
// slash is dropped before the brackets are read.
BlockPath splitBlockPath(const std::string& text) {
    BlockPath b;
    const auto slash = text.find('/');
    b.blockField = text.substr(0, slash);
    if (slash == std::string::npos) return b;
    std::string second = text.substr(slash + 1);
    const auto nextSlash = second.find('/');
    if (nextSlash != std::string::npos) second = second.substr(0, nextSlash);
    const auto open = second.find('[');
    if (open == std::string::npos) {
        b.field = second;
        return b;
    }
    b.field = second.substr(0, open);
    const auto colon = second.find(':', open);
    const auto close = colon == std::string::npos ? std::string::npos : second.find(']', colon);
    if (close == std::string::npos) return b;  // malformed: no selector
    b.selectorKey = second.substr(open + 1, colon - open - 1);
    b.selectorValue = second.substr(colon + 1, close - colon - 1);
    return b;
}

std::vector<TQMItemPtr> blockItems(const TQMItem& owner, const std::string& field) {
    std::vector<TQMItemPtr> items;
    const fnd::Value value = owner.valueForKey(field);
    if (auto single = value.objectAs<TQMItem>()) {
        items.push_back(single);
    } else {
        for (const auto& element : value.array())
            if (auto item = element.objectAs<TQMItem>()) items.push_back(item);
    }
    return items;
}

bool isDateField(const TQMItem& item, const std::string& name) {
    const auto map = item.itemSchema() ? item.itemSchema()->fieldsByName() : nullptr;
    const auto field = map ? map->find(name) : nullptr;
    return field && field->dataType() == "date";
}

bool isNullText(const fnd::Value& v) { return v.isString() && v.string() == "null"; }

std::string dateTimeText(const fnd::Date& date) {
    const fnd::Value text = TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(
        std::string("toShortDateWithTime"), fnd::Value(date));
    return text.stringValue();
}

// Elements described as 3 and 5 give '3','5'; an empty array gives empty text.
std::string arrayText(const fnd::Array& array) {
    std::string text;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) text += ",";
        text += "'" + array[i].description() + "'";
    }
    return text;
}

// The statement rebuilt in one pass: each fragment, in the order the scanner
// hands them over, is replaced where it stands in the statement (never inside
// a value written before it), so the work is linear in the statement.
class Rebuilt {
public:
    // Keeps a reference, so the statement must outlive this object.
    explicit Rebuilt(const std::string& statement) : statement_(statement) {}

    // The search runs in the statement from the cursor, not in the output. For "a a" with the
    // value "a b", the first call writes "a b" and moves the cursor to 1, the second finds the "a"
    // at 2, and the result is "a b a b". A fragment not found from the cursor on changes nothing.
    void replace(const std::string& fragment, const std::string& replacement) {
        const auto at = statement_.find(fragment, cursor_);
        if (at == std::string::npos) return;
        out_.append(statement_, cursor_, at - cursor_);
        out_ += replacement;
        cursor_ = at + fragment.size();
    }
    // A fragment that stays as written.
    void keep(const std::string& fragment) { replace(fragment, fragment); }
    std::string text() const { return out_ + statement_.substr(cursor_); }

private:
    const std::string& statement_;
    std::string out_;
    std::size_t cursor_ = 0;
};

// One full evaluation: the receiver and what it is evaluated with.
class Evaluation {
public:
    Evaluation(TQMItemPtr item, std::shared_ptr<TQMContext> context, TQMItemPathPtr path,
               TQMStatementEvaluator::Variables variables)
        : item_(std::move(item)), context_(std::move(context)), path_(std::move(path)),
          variables_(std::move(variables)) {}

    // Each fragment overwrites resultValue, so the last one decides: an item or array there is
    // returned as a value, otherwise the rebuilt text is. A date ends as formatted text, since
    // substitute sets no result for it.
    fnd::Value run(const std::string& statement) {
        auto& manager = TQMFunctionManager::sharedInstance();
        manager.setPath(path_);
        Rebuilt text(statement);
        fnd::Value resultValue;
        TQMStatementEvaluator::fragment(statement, [&](const std::string& fragment) {
            fnd::Value value;
            if (isLiteral(fragment)) {
                value = fnd::Value(stringByRemovingOuterQuotes(fragment));
            } else {
                value = processArgument(fragment);
                if (value.isNil() || isNullText(value)) value = fnd::Value(std::string());
            }
            substitute(fragment, value, text, resultValue);
        });
        return resultValue.isNil() ? fnd::Value(text.text()) : resultValue;
    }

private:
    // The order of the tests matters: a function's argument can itself hold a relation or a block,
    // and a relation's field can hold a block path.
    fnd::Value processArgument(const std::string& fragment) {
        if (containsFunction(fragment)) return processFunction(fragment);
        if (containsRelation(fragment)) return processRelation(fragment, false);
        if (containsBlock(fragment)) return processBlock(fragment, *item_, false);
        return fieldText(*item_, fragment);
    }

    // Variables win over fields of the same name, also when a related or block item is read
    // through here. A variable's value is returned unconverted. From a field, numbers, dimensions
    // and enumerations become text and dates stay dates; other values, such as items or arrays,
    // give nil, which run writes as empty text.
    fnd::Value fieldText(const TQMItem& item, const std::string& name) const {
        if (variables_) {
            auto it = variables_->find(name);
            if (it != variables_->end()) return it->second;
        }
        const fnd::Value value = item.valueForKey(name);
        if (value.isNil()) return fnd::Value(std::string());
        if (value.isString() || value.isDate()) return value;
        if (value.isNumber()) return fnd::Value(value.stringValue());
        if (auto dimension = value.objectAs<TQMDimension>()) return fnd::Value(dimension->stringValue());
        if (auto enumeration = value.objectAs<TQMEnumeration>()) return fnd::Value(enumeration->stringValue());
        return {};
    }

    void substitute(const std::string& fragment, const fnd::Value& value, Rebuilt& text, fnd::Value& resultValue) {
        // Cleared first, so an item or array from an earlier fragment does not survive a later
        // one.
        resultValue = {};
        std::string replacement;
        if (value.objectAs<TQMItem>()) {
            resultValue = value;  // the fragment stays in the text
            text.keep(fragment);
            return;
        }
        // An enumeration object is written as its element here, but fieldText has already turned a
        // plain enumeration field into its stringValue. The element form applies to objects that
        // arrive from functions, variables or relations.
        if (value.isString()) replacement = value.string();
        else if (value.isNumber()) replacement = value.stringValue();
        else if (auto dimension = value.objectAs<TQMDimension>()) replacement = dimension->stringValue();
        else if (auto enumeration = value.objectAs<TQMEnumeration>()) replacement = enumeration->element();
        else if (value.isDate()) replacement = dateTimeText(value.date());
        else if (value.isArray()) {
            resultValue = value;
            replacement = arrayText(value.array());
        } else {
            replacement = value.description();
        }
        text.replace(fragment, replacement);
    }

    // Takes the text between the first "(" and the last ")" as the one argument. For "f(g(x))"
    // that is "g(x)", which only eval evaluates as a statement; for other functions argumentValue
    // reads it without calling g.
    fnd::Value processFunction(const std::string& fragment) {
        const auto open = fragment.find('(');
        const auto close = fragment.rfind(')');
        if (close == std::string::npos || close < open) return {};
        const std::string name = fragment.substr(0, open);
        const std::string argument = fragment.substr(open + 1, close - open - 1);
        auto& manager = TQMFunctionManager::sharedInstance();
        // Set before each call, because a nested evaluation may have left its own variables in the
        // shared manager.
        manager.setVarDict(variables_);
        if (name == "eval") {
            // Evaluates twice: if field f holds the text "name", eval(f) first gives "name" and
            // then the item's name. A first result that is no string is returned as it is. Both
            // steps go through valueForStatement and so count towards the nesting and work limits.
            const fnd::Value first = TQMStatementEvaluator::valueForStatement(item_, argument, context_, path_, variables_);
            if (first.isString())
                return TQMStatementEvaluator::valueForStatement(item_, first.string(), context_, path_, variables_);
            return first;
        }
        if (argument == "self") {
            // An earlier fragment may have evaluated a statement with a different path, so this
            // one is set again before the function gets the item.
            manager.setPath(path_);
            return manager.executeMethodNamedWithArgument(name, fnd::Value(item_));
        }
        if (argument.empty()) return manager.executeMethodNamed(name);
        return manager.executeMethodNamedWithArgument(name, argumentValue(argument));
    }

    // Gives functions typed values where the schema knows the field: a dimension or enumeration is
    // built from the raw value, and dates and lists are not turned into text. For these types a
    // variable of the same name is not looked at; other fields go through fieldText.
    fnd::Value argumentValue(const std::string& argument) {
        if (containsRelation(argument)) return processRelation(argument, true);
        if (containsBlock(argument)) return processBlock(argument, *item_, true);
        const auto field = item_->itemSchema() ? item_->itemSchema()->schemaFieldForField(argument) : nullptr;
        if (field) {
            if (field->isDimension() || field->isEnumeration())
                return field->fieldValueFromValue(item_->rawValueForKey(argument));
            if (field->isDate()) return item_->valueForKey(argument);
            if (field->isList()) return item_->valueForComplexKey(argument);
        }
        return fieldText(*item_, argument);
    }

    TQMItemPtr entryItem(const std::string& name) const {
        return TQMStatementServices::shared()->itemForEntryNamed(name);
    }

    // Finds the item a relation names and reads the field from it. A name that is not reserved, no
    // item type, and unknown to the context and the entries goes to the services as a relation of
    // the item, and the first related item is used. valueOnly asks for the raw value, as function
    // arguments need, instead of text.
    fnd::Value processRelation(const std::string& fragment, bool valueOnly) {
        const Relation relation = splitRelation(fragment);
        const std::string& n = relation.name;
        if (n.empty()) return {};
        const auto services = TQMStatementServices::shared();
        const bool special =
            n == "Current" || startsWith(n, "Path") || n == "CoreItem" || services->isValidItemType(n);
        if (!special && !(context_ && context_->itemOfType(n)) && !entryItem(n)) {
            const fnd::Dictionary supporting = path_ ? path_->relationshipsDict() : fnd::Dictionary{};
            const fnd::Array related = services->itemsWithRelationNamed(n, item_, supporting);
            const auto first = related.empty() ? nullptr : related[0].objectAs<TQMItem>();
            if (!first) return {};
            return valueOnly ? first->valueForKey(relation.field) : fieldText(*first, relation.field);
        }
        // The entry item comes first, then the context's item of that type. With a path, "Current"
        // replaces either, even by nil when the path is empty; "Path.Order" takes the entry named
        // "Order" if there is one, else the last Order item on the path.
        TQMItemPtr found = entryItem(n);
        if (!found && context_) found = context_->itemOfType(n);
        if (path_) {
            if (n == "Current") {
                found = path_->currentItem();
            } else if (startsWith(n, "Path")) {
                const auto dot = n.find('.');
                if (dot == std::string::npos) return {};  // no type to look for
                const std::string type = n.substr(dot + 1);
                found = entryItem(type);
                if (!found) found = path_->lastItemOfType(type);
            }
        }
        if (!found) {
            TQLog("Checking for ContextEntries named %@, to see if there is a defaultStatement", n);
            // Last resort: a ContextEntry item may carry a statement that yields the item. It is
            // evaluated against the current context, without this evaluation's path and variables,
            // and has to give an item. A statement that leads back to its own entry is stopped by
            // the nesting or work limit.
            const auto entry = services->itemOfTypeWithId("ContextEntry", n);
            const std::string statement = entry ? entry->valueForKey("defaultStatement").stringValue() : std::string();
            if (statement.empty()) return {};
            const fnd::Value value = TQMStatementEvaluator::valueForStatement(item_, statement);
            found = value.objectAs<TQMItem>();
            if (!found) return {};
            TQLog("ContextEntry named %@ had a defaultStatement of %@ which evaluated to an item", n, statement);
        }
        if (containsBlock(relation.field)) return processBlock(relation.field, *found, valueOnly);
        // Unlike a related item's field, this value is not turned into text first, so items,
        // arrays and enumerations reach substitute as objects.
        return found->valueForKey(relation.field);
    }

    // With items whose kind is "net" and "tax" and whose qty is 3 and 5, "lines/qty[kind:tax]"
    // gives 5, and "lines/qty[kind:x]" falls back to the first item's 3. Function arguments and
    // date fields take the first item without looking at the selector.
    fnd::Value processBlock(const std::string& text, const TQMItem& owner, bool valueOnly) {
        const BlockPath path = splitBlockPath(text);
        const auto items = blockItems(owner, path.blockField);
        if (items.empty()) return {};
        const auto& first = items.front();
        if (valueOnly || isDateField(*first, path.field)) return first->valueForKey(path.field);
        if (!path.selectorKey.empty()) {
            for (const auto& item : items) {
                const fnd::Value key = fieldText(*item, path.selectorKey);
                if (key.isString() && key.string() == path.selectorValue) return fieldText(*item, path.field);
            }
        }
        return fieldText(*first, path.field);
    }

    TQMItemPtr item_;
    std::shared_ptr<TQMContext> context_;
    TQMItemPathPtr path_;
    TQMStatementEvaluator::Variables variables_;
};

// Evaluation without context, path, variables or library functions.
class BasicEvaluation {
public:
    explicit BasicEvaluation(TQMItemPtr item) : item_(std::move(item)) {}

    // Follows the full evaluation but returns text in each case: an item leaves its fragment as
    // written, even as the last one, and an array becomes its quoted list.
    std::string run(const std::string& statement) {
        Rebuilt text(statement);
        TQMStatementEvaluator::fragment(statement, [&](const std::string& fragment) {
            fnd::Value value;
            if (isLiteral(fragment)) {
                value = fnd::Value(stringByRemovingOuterQuotes(fragment));
            } else {
                value = processArgument(fragment);
                if (value.isNil() || isNullText(value)) value = fnd::Value(std::string());
            }
            if (value.objectAs<TQMItem>()) return text.keep(fragment);
            std::string replacement;
            if (value.isString()) replacement = value.string();
            else if (value.isNumber()) replacement = value.stringValue();
            else if (auto dimension = value.objectAs<TQMDimension>()) replacement = dimension->stringValue();
            else if (value.isDate()) replacement = deviceDateText(value.date());
            else if (value.isArray()) replacement = arrayText(value.array());
            else replacement = value.description();
            text.replace(fragment, replacement);
        });
        return text.text();
    }

private:
    static std::string deviceDateText(const fnd::Date& date) {
        fnd::DateFormatter formatter;
        formatter.setTimeZone(fnd::TimeZone::defaultZone());
        formatter.setPattern("MM/dd/yy hh:mm a");
        return formatter.format(date);
    }

    fnd::Value processArgument(const std::string& fragment) {
        if (containsFunction(fragment)) {
            // The argument is computed as in full evaluation, but no library
            // function runs: the fragment writes empty text.
            const auto open = fragment.find('(');
            const auto close = fragment.rfind(')');
            if (close != std::string::npos && close > open) {
                const std::string argument = fragment.substr(open + 1, close - open - 1);
                if (containsRelation(argument)) (void)processRelation(argument);
                else if (containsBlock(argument)) (void)processBlock(argument);
            }
            return {};
        }
        if (containsRelation(fragment)) return processRelation(fragment);
        if (containsBlock(fragment)) return processBlock(fragment);
        return fieldText(*item_, fragment);
    }

    // Has no enumeration case, so an enumeration field gives nil and ends as empty text.
    static fnd::Value fieldText(const TQMItem& item, const std::string& name) {
        const fnd::Value value = item.valueForKey(name);
        if (value.isNil()) return fnd::Value(std::string());
        if (value.isString() || value.isDate()) return value;
        if (value.isNumber()) return fnd::Value(value.stringValue());
        if (auto dimension = value.objectAs<TQMDimension>()) return fnd::Value(dimension->stringValue());
        return {};
    }

    fnd::Value processRelation(const std::string& fragment) {
        const Relation relation = splitRelation(fragment);
        const std::string& n = relation.name;
        if (n.empty()) return {};
        const auto services = TQMStatementServices::shared();
        // Full evaluation resolves these names through the path, the context or an entry; here
        // they end as empty text.
        if (n == "Current" || startsWith(n, "Path") || n == "CoreItem" || services->isValidItemType(n)) return {};
        const fnd::Array related = services->itemsWithRelationNamed(n, item_, fnd::Dictionary{});
        const auto first = related.empty() ? nullptr : related[0].objectAs<TQMItem>();
        return first ? fieldText(*first, relation.field) : fnd::Value();
    }

    fnd::Value processBlock(const std::string& text) {
        const BlockPath path = splitBlockPath(text);
        const auto items = blockItems(*item_, path.blockField);
        if (items.empty()) return {};
        // The last item is the fallback here, where full evaluation uses the first: with qty 3 and
        // 5, "lines/qty" gives 5 here and 3 there.
        const auto& last = items.back();
        if (isDateField(*last, path.field)) return last->valueForKey(path.field);
        if (!path.selectorKey.empty()) {
            for (const auto& item : items) {
                const fnd::Value key = fieldText(*item, path.selectorKey);
                if (key.isString() && key.string() == path.selectorValue) return fieldText(*item, path.field);
            }
        }
        return fieldText(*last, path.field);
    }

    TQMItemPtr item_;
};

}  // namespace

void TQMStatementEvaluator::setWorkLimitForTesting(int statements) { gWorkLimit.store(statements); }

int TQMStatementEvaluator::workLimit() { return gWorkLimit.load(); }

fnd::Value TQMStatementEvaluator::valueForStatement(const TQMItemPtr& item,
                                                    const std::optional<std::string>& statement) {
    return valueForStatementUsingPath(item, statement, nullptr);
}

fnd::Value TQMStatementEvaluator::valueForStatementUsingPath(const TQMItemPtr& item,
                                                             const std::optional<std::string>& statement,
                                                             const TQMItemPathPtr& path) {
    return valueForStatement(item, statement, TQMStatementServices::shared()->currentContext(), path);
}

fnd::Value TQMStatementEvaluator::valueForStatement(const TQMItemPtr& item,
                                                    const std::optional<std::string>& statement,
                                                    const std::shared_ptr<TQMContext>& context,
                                                    const TQMItemPathPtr& path, const Variables& variables) {
    if (!statement || !item) return {};
    NestingGuard guard;
    const bool outermost = tNestingDepth == 1;
    if (outermost) {
        tWorkDone = 0;
        tWorkExhausted = false;
    }
    // Too deep a statement gives nil for itself only; the statements around it go on.
    if (guard.exceeded()) {
        TQLog("Statement nesting limit reached: %@", *statement);
        return {};
    }
    if (tWorkExhausted) return {};
    // With a limit of 3 the fourth statement fails. From then on each further nested evaluation
    // returns nil at once, until the outermost call has ended.
    if (++tWorkDone > gWorkLimit.load(std::memory_order_relaxed)) {
        tWorkExhausted = true;
        TQLog("Statement work limit reached: %@", *statement);
        return {};
    }
    TQMItemPathPtr usedPath = path;
    if (!usedPath && context) usedPath = context->path();
    fnd::Value value = Evaluation(item, context, usedPath, variables).run(*statement);
    // The text built so far may have blanks where nested statements were cut off, so the whole
    // result is dropped.
    if (outermost && tWorkExhausted) return {};
    return value;
}

fnd::Array TQMStatementEvaluator::evaluateParameters(const TQMItemPtr& item,
                                                      const std::vector<std::string>& statements) {
    fnd::Array values;
    // A failed statement adds a nil, which keeps each value at the index of its statement. Called
    // outside an evaluation, each statement gets its own work budget.
    for (const auto& statement : statements) values.push_back(valueForStatement(item, statement));
    return values;
}

std::string TQMStatementEvaluator::valueForStatementBasic(const TQMItemPtr& item,
                                                          const std::optional<std::string>& statement) {
    if (!statement || !item) return {};
    return BasicEvaluation(item).run(*statement);
}

// Cuts at spaces outside quotes and on both sides of a quoted text, which keeps its quotes: a "b
// c"d gives a, then "b c", then d. A quote after a backslash does not close the text, and an
// unclosed one takes the rest as one fragment. Parentheses are not tracked, so f(a b) arrives in
// two pieces, cut at the space.
void TQMStatementEvaluator::fragment(const std::string& text, const std::function<void(const std::string&)>& block) {
    std::string buffer;
    bool inQuote = false;
    char previous = '\0';
    auto handOver = [&]() {
        if (!buffer.empty()) {
            block(buffer);
            buffer.clear();
        }
    };
    for (char c : text) {
        if (c == '"') {
            if (!inQuote) {
                handOver();
                inQuote = true;
            } else if (previous != '\\') {
                inQuote = false;
            }
            buffer += c;
        } else if (c == ' ') {
            if (inQuote) buffer += c;
            else handOver();
        } else {
            if (!inQuote && previous == '"') handOver();
            buffer += c;
        }
        previous = c;
    }
    handOver();
}

void TQMStatementEvaluator::installHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        TQMItem::setStatementValueHook([](const TQMItem& item, const std::string& statement) {
            // shared_from_this needs the item to be owned by a shared_ptr already; the const_cast
            // is there because the evaluator takes a pointer to a non-const item.
            auto self = std::dynamic_pointer_cast<TQMItem>(const_cast<TQMItem&>(item).shared_from_this());
            return valueForStatement(self, statement);
        });
        // A filter's statement is evaluated against the current item on the context's path. A
        // statement that is no string, or a missing or empty path, gives nil.
        TQMFilter::setStatementResolver([](const fnd::Value& statement) -> fnd::Value {
            if (!statement.isString()) return {};
            const auto context = TQMStatementServices::shared()->currentContext();
            const auto path = context ? context->path() : nullptr;
            const auto item = path ? path->currentItem() : nullptr;
            return item ? valueForStatementUsingPath(item, statement.string(), path) : fnd::Value();
        });
    });
}

}  // namespace tq
