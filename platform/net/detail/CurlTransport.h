#pragma once
// The libcurl transport: one net thread drives a curl multi handle for every
// transfer. Peer and host-name checks are always on.
#include <memory>

#include "net/Transport.h"

namespace net::detail {

class CurlTransport : public Transport {
  public:
    CurlTransport();
    ~CurlTransport() override;
    void start(TransferId id, TransferSpec plan, std::shared_ptr<TransferSink> sink) override;
    void cancel(TransferId id) override;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net::detail
