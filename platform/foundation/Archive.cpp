/*
 * Turns a tree of values and objects into JSON text and back. On the way out, Writer builds a
 * tagged tree of plain JSON kinds, asking each object for its fields through a coder, and the JSON
 * writer turns that tree into text. On the way in, the text is parsed first, then Reader undoes
 * the tags and makes the objects through the class registry. In both directions a failure inside a
 * container fails the whole archive, and the first error met is the one reported.
 */
#include "foundation/Archive.h"

#include <cmath>
#include <mutex>  // ClassRegistry.h uses std::unique_lock
#include <unordered_set>

#include "foundation/Base64.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Json.h"

namespace fnd {

namespace {

// Kinds JSON cannot tell apart are written as one-member objects tagged with a
// "$" name; a dictionary is always tagged, so its own keys never clash.
constexpr const char* kInt64 = "$int64";
constexpr const char* kDouble = "$double";
constexpr const char* kDecimal = "$decimal";
constexpr const char* kDate = "$date";
constexpr const char* kData = "$data";
constexpr const char* kDict = "$dict";
constexpr const char* kClass = "$class";
constexpr const char* kFields = "$fields";
// Must not be empty: Writer and Reader take an empty error domain to mean that no failure has been
// recorded yet.
constexpr const char* kDomain = "Archive";

Error failure(long long code, const std::string& why) { return Error::withDescription(kDomain, code, why); }

Value tagged(const char* tag, Value v) {
    Dictionary d;
    d[tag] = std::move(v);
    return Value(std::move(d));
}

// JSON has no NaN or infinity: such doubles are written as text.
Value doubleOut(double d) {
    if (std::isnan(d)) return Value("nan");
    if (std::isinf(d)) return Value(d > 0 ? "inf" : "-inf");
    return Value(d);
}

double doubleIn(const Value& v) {
    // Text other than these three names falls through to the value's own number conversion.
    if (v.isString()) {
        if (v.string() == "nan") return std::nan("");
        if (v.string() == "inf") return HUGE_VAL;
        if (v.string() == "-inf") return -HUGE_VAL;
    }
    return v.doubleValue();
}

class Writer {
public:
    // Recurses through containers and objects; an empty result means failure. Kinds that get a tag
    // keep their type: a 64-bit 5 becomes {"$int64":5}, while a 32-bit 5 stays a bare 5.
    std::optional<Value> write(const Value& v) {
        using K = Value::Kind;
        switch (v.kind()) {
            case K::Nil: return std::nullopt;  // only reachable inside containers
            case K::Null: return Value::null();
            case K::Boolean: return Value(v.boolValue());
            case K::Int32: return Value::int32(v.intValue());
            case K::Int64: return tagged(kInt64, Value::int64(v.integerValue()));
            case K::Double: return tagged(kDouble, doubleOut(v.doubleValue()));
            case K::Decimal: return tagged(kDecimal, Value(v.decimal().toString()));
            case K::String: return Value(v.string());
            case K::Date: return tagged(kDate, doubleOut(v.date().timeIntervalSince1970()));
            case K::Data: return tagged(kData, Value(base64Encode(v.data())));
            case K::Array: {
                Array out;
                for (const auto& e : v.array()) {
                    auto w = write(e);
                    // Nil fails here because skipping it would shift the later elements. If the
                    // element failed for a deeper reason, fail() keeps that earlier error.
                    if (!w) return fail(1, "An array holds nil.");
                    out.push_back(std::move(*w));
                }
                return Value(std::move(out));
            }
            case K::Dictionary: {
                auto fields = writeFields(v.dictionary());
                if (!fields) return std::nullopt;
                return tagged(kDict, std::move(*fields));
            }
            case K::Object: return writeObject(v.object());
        }
        return std::nullopt;
    }

    Error error;

private:
    std::optional<Value> fail(long long code, const std::string& why) {
        // The innermost failure is recorded first, and the callers it passes through must not
        // overwrite it.
        if (error.domain().empty()) error = failure(code, why);
        return std::nullopt;
    }

    std::optional<Value> writeFields(const Dictionary& d) {
        Dictionary out;
        for (const auto& [k, e] : d) {
            // A nil field is left out rather than refused; decoding its key later gives nil again,
            // so nothing is lost.
            if (e.isNil()) continue;
            auto w = write(e);
            if (!w) return std::nullopt;
            out[k] = std::move(*w);
        }
        return Value(std::move(out));
    }

    std::optional<Value> writeObject(const std::shared_ptr<Object>& o) {
        auto* coding = dynamic_cast<const Coding*>(o.get());
        if (!coding) return fail(2, "The object of class " + o->className() + " cannot be archived.");
        // Holds only the objects between the root and this one, which catches endless recursion.
        // An object that appears twice side by side is allowed: it is written out twice and comes
        // back as two separate objects.
        if (!onPath_.insert(o.get()).second) return fail(3, "The object of class " + o->className() + " contains itself.");
        ArchiveEncoder coder;
        coding->encodeWithCoder(coder);
        auto fields = writeFields(coder.fields());
        // Runs before the failure check, so the object leaves the path on either outcome.
        onPath_.erase(o.get());
        if (!fields) return std::nullopt;
        Dictionary d;
        d[kClass] = Value(o->className());
        d[kFields] = std::move(*fields);
        return Value(std::move(d));
    }

    std::unordered_set<const Object*> onPath_;
};

// Rebuilds values from the tagged tree, with nil as the sign of failure at every level. A JSON
// null is a value of its own and passes through.
class Reader {
public:
    Value read(const Value& v) {
        if (v.isNull() || v.isBoolean() || v.isInt32() || v.isString()) return v;
        if (v.isArray()) {
            Array out;
            for (const auto& e : v.array()) {
                Value r = read(e);
                if (r.isNil()) return Value();
                out.push_back(std::move(r));
            }
            return Value(std::move(out));
        }
        if (!v.isDictionary()) return fail(10, "The archive holds an unexpected value.");
        const auto& d = v.dictionary();
        // A caller's dictionary that uses these two keys is not mistaken for an object, since it
        // was written inside a "$dict" member.
        if (d.size() == 2 && v.contains(kClass) && v.contains(kFields)) return readObject(v[kClass], v[kFields]);
        if (d.size() != 1) return fail(10, "The archive holds an unexpected value.");
        const auto& [tag, inner] = *d.begin();
        // The tag decides the kind, not the size of the number: {"$int64":5} comes back as a
        // 64-bit 5.
        if (tag == kInt64 && inner.isInteger()) return Value::int64(inner.integerValue());
        if (tag == kDouble && (inner.isNumber() || inner.isString())) return Value(doubleIn(inner));
        if (tag == kDecimal) {
            // Text that does not parse matches no later tag and ends at the failure below; bad
            // base64 does the same.
            if (auto dec = Decimal::fromString(inner.string())) return Value(*dec);
        }
        if (tag == kDate && (inner.isNumber() || inner.isString())) return Value(Date(doubleIn(inner)));
        if (tag == kData && inner.isString()) {
            if (auto bytes = base64Decode(inner.string())) return Value(std::move(*bytes));
        }
        if (tag == kDict && inner.isDictionary()) {
            auto fields = readFields(inner.dictionary());
            return fields ? Value(std::move(*fields)) : Value();
        }
        return fail(10, "The archive holds an unexpected value.");
    }

    Error error;

private:
    Value fail(long long code, const std::string& why) {
        if (error.domain().empty()) error = failure(code, why);
        return Value();
    }

    std::optional<Dictionary> readFields(const Dictionary& d) {
        Dictionary out;
        for (const auto& [k, e] : d) {
            Value r = read(e);
            if (r.isNil()) return std::nullopt;
            out[k] = std::move(r);
        }
        return out;
    }

    Value readObject(const Value& className, const Value& fieldsValue) {
        if (!className.isString() || !fieldsValue.isDictionary()) return fail(10, "The archive holds an unexpected value.");
        // Fields are read first, so nested objects are complete before the outer object is
        // initialised from them.
        auto fields = readFields(fieldsValue.dictionary());
        if (!fields) return Value();
        auto object = ClassRegistry<Object>::shared().make(className.string());
        auto* coding = dynamic_cast<Coding*>(object.get());
        // The cast gives null both when the registry made no object and when the class does not
        // support coding, so one check covers both.
        if (!coding) return fail(11, "The class " + className.string() + " cannot be read from an archive.");
        // The decoder is a temporary: references that decode() returns into its fields end with
        // this call, so an object must copy what it keeps.
        if (!coding->initWithCoder(ArchiveDecoder(std::move(*fields)))) {
            return fail(12, "The object of class " + className.string() + " refused the archive.");
        }
        return Value(object);
    }
};

}  // namespace

const Value& ArchiveDecoder::decode(const std::string& key) const {
    auto it = fields_.find(key);
    // A missing key reads as nil, which is also how a field skipped in writing comes back.
    return it == fields_.end() ? Value::nilValue() : it->second;
}

std::optional<std::string> archive(const Value& root, Error* error) {
    Writer writer;
    auto tree = writer.write(root);
    if (!tree) {
        // Without a recorded error the root itself was nil, the one case that returns empty
        // without calling fail().
        if (error) *error = writer.error.domain().empty() ? failure(1, "Nil cannot be archived.") : writer.error;
        return std::nullopt;
    }
    Json::WriteOptions options;
    // Lets the root be a bare value such as a string or a 32-bit number, which Writer leaves
    // without an enclosing object.
    options.allowFragments = true;
    auto text = Json::write(*tree, options);
    if (!text && error) *error = failure(4, "The archive is nested too deeply.");
    return text;
}

Value unarchive(std::string_view text, Error* error) {
    Json::ReadOptions options;
    options.allowFragments = true;
    Value tree = Json::parse(text, options);
    if (tree.isNil()) {
        if (error) *error = failure(10, "The data is not an archive.");
        return Value();
    }
    Reader reader;
    Value result = reader.read(tree);
    // On success the caller's error is left untouched, so the result must be tested and not the
    // error.
    if (result.isNil() && error) *error = reader.error;
    return result;
}

}  // namespace fnd
