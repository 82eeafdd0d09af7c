#pragma once
// The item class of type "MediaAbstract": a photo, document, video or a link
// to one, whose content lives on the server's media endpoint or behind the
// item's "link". Field properties read and write the item's field of that
// name; the others are plain values the object holds.
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQCMediaAbstract : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQCMediaAbstract() : TQMItem(nullptr) {}
    static constexpr const char* kType = "MediaAbstract";

    // Registers "TQCMediaAbstract" (superclass "TQMItem") with the class
    // registry, once.
    static void registerClasses();
    std::string className() const override { return "TQCMediaAbstract"; }

    // Fields.
    std::string mediaId() const { return valueForKey("mediaId").stringValue(); }
    void setMediaId(const std::string& v) { setValueForKey("mediaId", fnd::Value(v)); }
    std::string name() const { return valueForKey("name").stringValue(); }
    void setName(const std::string& v) { setValueForKey("name", fnd::Value(v)); }
    fnd::Value tags() const { return valueForKey("tags"); }
    void setTags(const fnd::Value& v) { setValueForKey("tags", v); }
    std::string createdBy() const { return valueForKey("createdBy").stringValue(); }
    void setCreatedBy(const std::string& v) { setValueForKey("createdBy", fnd::Value(v)); }
    fnd::Value createdAt() const { return valueForKey("createdAt"); }
    void setCreatedAt(const fnd::Value& v) { setValueForKey("createdAt", v); }
    fnd::Value updatedAt() const { return valueForKey("updatedAt"); }
    void setUpdatedAt(const fnd::Value& v) { setValueForKey("updatedAt", v); }
    std::string fileName() const { return valueForKey("fileName").stringValue(); }
    void setFileName(const std::string& v) { setValueForKey("fileName", fnd::Value(v)); }
    std::string contentType() const { return valueForKey("contentType").stringValue(); }
    void setContentType(const std::string& v) { setValueForKey("contentType", fnd::Value(v)); }
    fnd::Value filesize() const { return valueForKey("filesize"); }
    void setFilesize(const fnd::Value& v) { setValueForKey("filesize", v); }
    // The dimensions, as the item's field values.
    fnd::Value productHierarchy() const { return valueForKey("productHierarchy"); }
    void setProductHierarchy(const fnd::Value& v) { setValueForKey("productHierarchy", v); }
    // Read as the field's dimension by the mail composer, so a field too.
    fnd::Value mediaType() const { return valueForKey("mediaType"); }
    void setMediaType(const fnd::Value& v) { setValueForKey("mediaType", v); }

    // Held by the object.
    const std::optional<std::string>& userId() const { return userId_; }
    void setUserId(std::optional<std::string> v) { userId_ = std::move(v); }
    const std::optional<std::string>& accountId() const { return accountId_; }
    void setAccountId(std::optional<std::string> v) { accountId_ = std::move(v); }
    const std::optional<std::string>& orgPath() const { return orgPath_; }
    void setOrgPath(std::optional<std::string> v) { orgPath_ = std::move(v); }
    const std::optional<std::string>& link() const { return link_; }
    void setLink(std::optional<std::string> v) { link_ = std::move(v); }
    const std::optional<std::string>& updatedBy() const { return updatedBy_; }
    void setUpdatedBy(std::optional<std::string> v) { updatedBy_ = std::move(v); }

    // The item's own description (TQMItem's).
    std::string description() const override { return TQMItem::description(); }

  private:
    std::optional<std::string> userId_;
    std::optional<std::string> accountId_;
    std::optional<std::string> orgPath_;
    std::optional<std::string> link_;
    std::optional<std::string> updatedBy_;
};

}  // namespace tq
