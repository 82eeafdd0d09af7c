/*
 * Turns a value's kind into the class name shown in logs: booleans and the three plain number
 * kinds share one name, while an object is asked for its own.
 */
#include "datamodel/ValueClassName.h"

namespace tq {

std::string valueClassName(const fnd::Value& v) {
    using K = fnd::Value::Kind;
    switch (v.kind()) {
        case K::Nil: return "nil";
        case K::Null: return "NSNull";
        case K::Boolean:
        case K::Int32:
        case K::Int64:
        case K::Double: return "NSNumber";
        case K::Decimal: return "NSDecimalNumber";
        case K::String: return "NSString";
        case K::Date: return "NSDate";
        case K::Data: return "NSData";
        case K::Array: return "NSArray";
        case K::Dictionary: return "NSDictionary";
        case K::Object: return v.object() ? v.object()->className() : "nil";
    }
    // Reached only by a kind the switch does not list.
    return "nil";
}

}  // namespace tq
