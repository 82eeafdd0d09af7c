#pragma once
// The store's side of manifest reconciliation, as the sync client uses it:
// the summary manifest text (one checksum per item type), the detail manifest
// file of the types the server names, and the sink that hears the progress
// lines ("Calculating CRC for <type>") while the summary is built.
//
// shared() answers the shared data manager's manifests unless another source
// is installed (tests install one that records what was asked).
//
// Rules a caller keeps: build the manifests off the main thread (they read
// every row of the types), and set the sink before building the summary.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tq {

class ReconcileManifestSource {
  public:
    using MessageSink = std::function<void(const std::string&)>;

    virtual ~ReconcileManifestSource() = default;

    // The summary manifest text: "{ " then "\"<type>\":\"<crc>\"," per type,
    // the last character replaced by "}" ("{}" without types).
    virtual std::string buildTypeSummaryManifest() = 0;
    // Replaces the file with the detail manifest of those types, in order;
    // false (and no file) when the rows could not all be read.
    virtual bool buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) = 0;
    // Where the progress lines of buildTypeSummaryManifest go.
    virtual void setReconcileMessageSink(MessageSink sink) = 0;

    static std::shared_ptr<ReconcileManifestSource> shared();
    // nullptr: back to the shared data manager.
    static void setShared(std::shared_ptr<ReconcileManifestSource> source);
};

}  // namespace tq
