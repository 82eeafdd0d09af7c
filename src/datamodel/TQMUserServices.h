#pragma once
// What the data model and the log items ask about the signed-in user: the
// permission code of an item type and the user's system-user item. The
// store's user functions answer them and install themselves at start-up;
// until one is installed, every type answers 2 (no access) and there is no
// system user.
#include <memory>
#include <string>

namespace tq {

class TQMItem;

class TQMUserServices {
public:
    virtual ~TQMUserServices() = default;
    // 0 read only, 1 read and write, 2 no access.
    virtual int permissionsForType(const std::string& type) = 0;
    virtual std::shared_ptr<TQMItem> getSystemUser() = 0;

    static std::shared_ptr<TQMUserServices> shared();
    static void setShared(std::shared_ptr<TQMUserServices> services);
    // Installs the services only when none are installed; answers whether it did.
    static bool setSharedIfNone(std::shared_ptr<TQMUserServices> services);
    // The installed answers, or the defaults without one.
    static int permissionsFor(const std::string& type);
    static std::shared_ptr<TQMItem> systemUser();
};

}  // namespace tq
