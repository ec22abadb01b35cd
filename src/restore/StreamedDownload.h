#pragma once

#include "restore/DownloadBackup.h"
#include "restore/RestoreHost.h"
#include "restore/StreamedBackup.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

// A restore's download on a thread of its own, handing the backup over to a TStreamedBackup as it
// arrives, so that the client program restores while the rest is still on its way. The host's stop
// stops it, and so does the end of this object: a restore that ends early stops its download and waits
// for it, which keeps what a ranged download can continue from.
class TStreamedDownload {
  public:
    // downloaded is set, on the download's thread, once the download has fetched the backup into the
    // request's target (not when a copy was there already): read it once this object has gone.
    TStreamedDownload(TRestoreHost& host, const TDownloadRequest& request, bool& downloaded);
    ~TStreamedDownload();
    TStreamedDownload(const TStreamedDownload&) = delete;
    TStreamedDownload& operator=(const TStreamedDownload&) = delete;

    TStreamedBackup& Backup() const { return FBackup; }

  private:
    std::stop_source FStop;
    std::stop_callback<std::function<void()>> FHostStop;
    mutable TStreamedBackup FBackup;
    std::jthread FThread; // last: it starts once everything above is there
};
