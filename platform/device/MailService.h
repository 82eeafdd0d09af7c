#pragma once
// Mail on the device. Nothing leaves the machine: a mail the user sends from
// the composer goes into the outbox, which the host or a test reads.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace dev {

struct MailAttachment {
    fnd::Data data;
    std::string mimeType;
    std::string fileName;
};

struct Mail {
    std::string subject;
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::string body;
    bool isHTML = false;
    std::vector<MailAttachment> attachments;
};

class MailService {
  public:
    static MailService& shared();

    // Whether a mail account is set up (not by default).
    bool canSendMail() const;
    void setCanSend(bool canSend);
    // Puts the mail into the outbox; false (and nothing kept) when no account is set up.
    bool send(Mail mail);

    std::vector<Mail> outbox() const;
    void resetForTesting();

  private:
    mutable std::mutex mutex_;
    bool canSend_ = false;
    std::vector<Mail> outbox_;
};

}  // namespace dev
