#pragma once
// A relation between two item types and the fields that join them: items of
// the "from" type relate to items of the "to" type where the listed fields of
// both sides hold the same values, position by position. The server sends
// these as JSON objects next to the item schemas; the store registers them by
// name.
//
// Field entries: a text holding a double quote is a literal; "h_<name>" reads
// a header field; "parent_..." a header value of that whole name; "a:b" reads
// the field before the colon as the entry and the field after it as the value;
// anything else is a field name.
//
// Made once per JSON object and not changed afterwards.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMRelationshipSchema {
  public:
    // None when the text is no JSON object.
    static std::shared_ptr<TQMRelationshipSchema> initWithJSONString(const std::string& text);
    static std::shared_ptr<TQMRelationshipSchema> initWithJSONData(const fnd::Data& data);
    static std::shared_ptr<TQMRelationshipSchema> withDict(const fnd::Dictionary& dict);
    void setupWithDict(const fnd::Dictionary& dict);

    const std::string& name() const { return name_; }
    const std::string& fromType() const { return fromType_; }
    const std::string& toType() const { return toType_; }
    const std::vector<std::string>& fromField() const { return fromField_; }
    const std::vector<std::string>& toField() const { return toField_; }
    const fnd::Array& moreFrom() const { return moreFrom_; }
    const std::string& cloneAction() const { return cloneAction_; }
    bool exactDimensionMatch() const { return exactDimensionMatch_; }
    bool likeRelationType() const { return likeRelationType_; }

    std::size_t countOfFields() const { return toField_.size(); }
    std::size_t countOfFromFields() const { return fromField_.size(); }
    // The join fields of the side the type stands on (following the type's
    // extended type when it is on neither side); none when it is unrelated.
    std::optional<std::vector<std::string>> fieldsForType(const std::string& type) const;
    // The type across the relation from the given one.
    std::string otherType(const std::string& type) const;
    // The entry at a join position for the type (the item's header type when
    // empty); an "a:b" entry names the item's value of "a".
    std::optional<std::string> fieldAtIndex(std::size_t index, const std::string& type,
                                            const TQMItem& item) const;
    // The value the item gives at a join position; a dimension as its path.
    fnd::Value fieldValueAtIndex(std::size_t index, const TQMItem& item) const;
    // The entry at the same position on the other side (the to side when it
    // holds the entry, else the from side); none when the entry is on neither
    // or the other side is shorter.
    std::optional<std::string> otherField(const std::string& entry) const;
    // True when either side's schema extends the other side's type.
    bool isCompositeToExtendsRelation() const;

    // The registered schemas of a relation path (names joined by "."), in
    // path order; names the store does not know are left out.
    static std::vector<std::shared_ptr<TQMRelationshipSchema>> relationshipSchemasForRelationPath(
        const std::string& relationPath);
    // Whether a relation is read from its underlying from side: both flags
    // true or both false.
    static bool isUnderlyingFromForside(bool fromSide, bool direction);
    // The kind of a field entry, for writing it into a relation query:
    // kLiteralField for an empty entry or a quoted literal, kNegatedLiteralField
    // for "!" followed by a quote, kBlockPathField for a block path, else
    // kColumnField.
    static constexpr int kLiteralField = 0;
    static constexpr int kColumnField = 1;
    static constexpr int kBlockPathField = 2;
    static constexpr int kNegatedLiteralField = 3;
    static int fieldCategory(const std::optional<std::string>& entry);

  private:
    std::optional<std::string> entryAtIndex(std::size_t index, const std::string& type) const;

    std::string name_, fromType_, toType_, cloneAction_;
    std::vector<std::string> fromField_, toField_;
    fnd::Array moreFrom_;
    bool exactDimensionMatch_ = false;
    bool likeRelationType_ = false;
};

using TQMRelationshipSchemaPtr = std::shared_ptr<TQMRelationshipSchema>;

}  // namespace tq
