/*
 * Union, intersection and "minus" fill a fresh result and leave their inputs alone. The symmetric
 * difference works in place on both sets, and its copying form runs it on a copy of s.
 */
#include "core/SetOperations.h"

namespace tq {

ValueSet newSetWithSymmetricDifference(const ValueSet& s, ValueSet& t) {
    ValueSet result = s;
    symmetricDifference(result, t);
    return result;
}

ValueSet newSetMinusSet(const ValueSet& s, const ValueSet& t) {
    ValueSet result;
    for (const fnd::Value& v : s) {
        if (!t.count(v)) result.insert(v);
    }
    return result;
}

ValueSet newSetUnionSet(const ValueSet& s, const ValueSet& t) {
    ValueSet result = s;
    result.insert(t.begin(), t.end());
    return result;
}

ValueSet newSetIntersectionSet(const ValueSet& s, const ValueSet& t) {
    ValueSet result;
    for (const fnd::Value& v : s) {
        if (t.count(v)) result.insert(v);
    }
    return result;
}

// Passes through t once: with s {1, 2} and t {2, 3}, 2 leaves both and 3 is copied to s, giving s
// {1, 3} and t {3}.
void symmetricDifference(ValueSet& s, ValueSet& t) {
    // s and t may be the same set: then every element is shared.
    if (&s == &t) {
        // Handled apart, since erasing from s below would invalidate the iterator into t.
        s.clear();
        return;
    }
    for (auto it = t.begin(); it != t.end();) {
        if (s.erase(*it)) {
            it = t.erase(it);
        } else {
            s.insert(*it);
            ++it;
        }
    }
}

}  // namespace tq
