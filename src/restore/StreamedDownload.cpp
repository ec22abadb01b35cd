/*
 * Runs the host's download on FThread, which feeds FBackup and stops on FStop; the host's stop
 * also triggers FStop through FHostStop. Every outcome reaches the backup as Finish or Fail,
 * because the lambda catches every exception, so a waiting restore is woken either way. The
 * destructor closes the backup first, which wakes a Take held back by a full window, and then
 * stops the download; FThread is destroyed first and joins it.
 */
#include "restore/StreamedDownload.h"

#include "core/Error.h"

#include <QFileInfo>

TStreamedDownload::TStreamedDownload(TRestoreHost& host, const TDownloadRequest& request, bool& downloaded)
    : FHostStop(host.StopToken(), [this] { FStop.request_stop(); })
    , FThread([this, &host, request, &downloaded] {
        TDownloadRequest streamed = request;
        streamed.Reader = &FBackup;
        streamed.Limits.Stop = FStop.get_token();
        try {
            const TDownloadOutcome outcome = host.Download(streamed);
            // The restore has already begun: there is no asking now whether to replace a file in its way.
            if (outcome == TDownloadOutcome::TargetDiffers)
                throw TError(QStringLiteral("Another file named \"%1\" appeared in the working folder during "
                                            "the restore")
                                 .arg(request.TargetPath));
            downloaded = outcome == TDownloadOutcome::Downloaded;
            FBackup.Finish(request.TargetPath, QFileInfo(request.TargetPath).size());
        } catch (...) {
            FBackup.Fail(std::current_exception());
        }
    }) {}

TStreamedDownload::~TStreamedDownload() {
    FBackup.Close();
    FStop.request_stop();
}
