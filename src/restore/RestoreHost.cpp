/*
 * Gives a restore host its default behaviour: the download is stopped by the host's stop and shows
 * the host's progress, and client programs run with their lines logged, except for steps that only
 * check the server.
 */
#include "restore/RestoreHost.h"

#include "restore/LogSink.h"

TDownloadOutcome TRestoreHost::Download(const TDownloadRequest& request) {
    TDownloadRequest stoppable = request;
    // A request that brings its own stop keeps it; otherwise the host's StopToken is the one that
    // stops the download.
    if (!stoppable.Limits.Stop.stop_possible())
        stoppable.Limits.Stop = StopToken();
    // A download feeding a reader gets empty progress.
    return DownloadBackup(
        stoppable, [this](const QString& line) { Log(line); },
        request.Reader ? TDownloadProgress{} : DownloadProgress());
}

bool IsServerCheck(TRestoreStep step) {
    switch (step) {
    case TRestoreStep::CheckServer:
    case TRestoreStep::FindDatabase:
    case TRestoreStep::CheckRename:
    case TRestoreStep::WaitForCreate:
        return true;
    default:
        return false;
    }
}

TProgramOutcome TRestoreHost::RunClientProgram(TRestoreStep step, const QString& program,
                                               const QString& parameters, const TProgramWatch& watch) {
    // Server checks get a handler that drops every line.
    if (IsServerCheck(step))
        return RunAndWait(
            program, parameters, [](const QString&) {}, watch);
    return RunAndWait(
        program, parameters, [this](const QString& line) { Log(line); }, watch);
}

void TRestoreHost::LogFmt(const QString& logTemplate, const QStringList& arguments) {
    Log(FormatLogTemplate(logTemplate, arguments));
}
