#pragma once
// What the data model asks of the sync client. The sync controller implements
// it and installs itself at start-up; without one installed, every answer is
// empty (no community, not synced).
#include <memory>
#include <optional>
#include <string>

namespace tq {

class SyncServices {
public:
    virtual ~SyncServices() = default;

    virtual std::optional<std::string> communityName() const = 0;
    virtual bool zelmoreHasSynced() const = 0;
    virtual std::optional<std::string> credentialedUserId() const = 0;
    virtual std::optional<std::string> zelmoreUserName() const = 0;
    // Next value of a server-allocated number sequence, as a base-36 text.
    virtual std::optional<std::string> nextValueBase36String(const std::string& sequenceName) = 0;
    virtual std::optional<std::string> endPointForName(const std::string& name) const = 0;
    // The server the client logs in to; none when no host is set.
    virtual std::optional<std::string> serverName() const { return std::nullopt; }
    // The sync login token (a secret: never log it); none when signed out.
    virtual std::optional<std::string> loginToken() const { return std::nullopt; }
    // Whether the host wants the store's old-style word lookup tables kept.
    virtual bool requiresOldstyleWordlookup() const { return false; }
    // Whether the client has yet to log in to a community: a new install
    // before its first login, and a change of hands (another user's login)
    // until that login names its community. A type registered without a
    // community then waits for the one the login names. A logout alone does
    // not make it so: the last login's community stays the client's.
    virtual bool awaitsCommunity() const { return false; }
    // Why a store whose owner mark is `ownerMark` may not take data for the
    // signed-in names now: the mark names another identity than the names
    // give (a login or a switch of user waits for the server, which moves
    // the store only once it answered), or none, or a change of identity
    // is under way. None when the store is theirs.
    virtual std::optional<std::string> whyStoreIsNotSignedInIdentitys(
        const std::optional<std::string>& ownerMark) const {
        (void)ownerMark;
        return std::nullopt;
    }

    static std::shared_ptr<SyncServices> shared();
    static void setShared(std::shared_ptr<SyncServices> services);
};

}  // namespace tq
