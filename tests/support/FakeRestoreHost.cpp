#include "support/FakeRestoreHost.h"

#include "core/Error.h"

#include <QFile>
#include <QRegularExpression>

// These names are the keys of Steps and the words after "run " in Events; a value outside the
// switch gives an empty string.
QString TFakeRestoreHost::StepName(TRestoreStep step) {
    switch (step) {
    case TRestoreStep::ProgramVersion:
        return QStringLiteral("program version");
    case TRestoreStep::CheckServer:
        return QStringLiteral("check server");
    case TRestoreStep::WaitForCreate:
        return QStringLiteral("wait for create");
    case TRestoreStep::CheckArchive:
        return QStringLiteral("check archive");
    case TRestoreStep::FindDatabase:
        return QStringLiteral("find database");
    case TRestoreStep::CheckRename:
        return QStringLiteral("check rename");
    case TRestoreStep::CreateDatabase:
        return QStringLiteral("createdb");
    case TRestoreStep::RestoreArchive:
        return QStringLiteral("pg_restore");
    case TRestoreStep::Swap:
        return QStringLiteral("swap");
    case TRestoreStep::DropRestoring:
        return QStringLiteral("drop restoring");
    case TRestoreStep::DropReplaced:
        return QStringLiteral("drop replaced");
    case TRestoreStep::DropLeftover:
        return QStringLiteral("drop leftover");
    }
    return {};
}

void TFakeRestoreHost::Log(const QString& message) {
    const std::lock_guard lock(FMutex);
    LogLines << message;
}

TDownloadOutcome TFakeRestoreHost::Download(const TDownloadRequest& request) {
    {
        const std::lock_guard lock(FMutex);
        // The event is recorded before any answer, so a download that then throws still appears in
        // Events.
        Events << QStringLiteral("download ") + request.ObjectKey;
    }
    // Precedence: DownloadError, then DownloadWith, then the real download, then the five-byte
    // file.
    if (!DownloadError.isEmpty())
        throw TError(DownloadError);
    if (DownloadWith)
        return DownloadWith(request);
    if (RealDownload)
        return TRestoreHost::Download(request);
    QFile file(request.TargetPath);
    // A failed open or a short write throws instead of reporting a download.
    if (!file.open(QIODevice::WriteOnly) || file.write("PGDMP") != 5)
        throw TError(QStringLiteral("Cannot write ") + request.TargetPath);
    Log(QStringLiteral("Downloading backup file"));
    Log(QStringLiteral("Download completed"));
    return TDownloadOutcome::Downloaded;
}

TProgramOutcome TFakeRestoreHost::RunClientProgram(TRestoreStep step, const QString& program,
                                                   const QString& parameters, const TProgramWatch& watch) {
    const QString name = StepName(step);
    const QString commandLine = program + u' ' + parameters;
    {
        const std::lock_guard lock(FMutex);
        Events << QStringLiteral("run ") + name;
        CommandLines << commandLine;
    }
    // OnRun sees the watch before the answer is chosen, so it also runs ahead of real programs.
    if (OnRun)
        OnRun(watch);
    const auto answer = Steps.constFind(name);
    // A real program runs only for a step that has no entry in Steps.
    if (answer == Steps.cend() && RealPrograms)
        return TRestoreHost::RunClientProgram(step, program, parameters, watch);
    // Server check command lines are kept in CommandLines but not in the log.
    if (!IsServerCheck(step))
        Log(commandLine);
    TProgramOutcome outcome = Exited(0);
    if (answer != Steps.cend())
        outcome = answer.value()(parameters);
    else if (step == TRestoreStep::FindDatabase)
        outcome.LastOutputLine = QStringLiteral("1");
    // ServerAnswer goes to the line taker only when the check succeeded, so a Steps answer that
    // fails yields no server line.
    if (step == TRestoreStep::CheckServer && outcome.Succeeded() && watch.TakeLine)
        watch.TakeLine(ServerAnswer);
    return outcome;
}

void RestoreThroughPhases(const TRestoreInput& input, TFakeRestoreHost& host) {
    TRestoreSession session(input);
    TServerCheck check = session.CheckServer(host);
    if (check.PasswordNeeded) {
        host.Events << QStringLiteral("password");
        if (!host.Password)
            return;
        session.SetPassword(*host.Password);
        // The password is tried once; a second refusal throws rather than asking again.
        check = session.CheckServer(host);
        if (check.PasswordNeeded)
            throw TError(QStringLiteral("The server refused the password"));
    }
    if (check.TargetExists) {
        host.Events << QStringLiteral("replace ") + input.Database;
        if (!host.Replace)
            return;
    }
    if (!check.Leftovers.isEmpty()) {
        host.Events << QStringLiteral("leftovers ") + check.Leftovers.join(u',');
        if (host.DropLeftovers)
            session.DropLeftoversFirst(check.Leftovers);
    }
    // Prepare is retried after each replacement until it succeeds, and each round adds a "replace
    // file" event.
    while (!session.Prepare(host)) {
        host.Events << QStringLiteral("replace file ") + session.TargetPath();
        if (!host.ReplaceFile)
            return;
        session.ReplaceExistingFile();
    }
    const TRestoreOutcome restored = session.RestoreIntoTemporary(host);
    if (restored.IgnoredErrors > 0)
        host.Events << QStringLiteral("ask %1 %2").arg(input.Database).arg(restored.IgnoredErrors);
    // The second argument is true when no errors were ignored or the host answered Keep.
    session.Finish(host, restored.IgnoredErrors == 0 || host.Keep);
    session.DropReplaced(host);
}

TProgramOutcome Exited(int code, const QString& lastErrorLine) {
    TProgramOutcome outcome;
    outcome.Started = true;
    outcome.ExitCode = code;
    outcome.LastErrorLine = lastErrorLine;
    return outcome;
}

QStringList WithoutToken(const QStringList& log) {
    // For example, "corvane_restoring_0123456789ab" becomes "corvane_restoring_<token>"; only
    // twelve lowercase hex digits after the prefix match.
    static const QRegularExpression token(QStringLiteral("(corvane_(restoring|replaced)_)[0-9a-f]{12}"));
    QStringList lines;
    for (QString line : log)
        lines << line.replace(token, QStringLiteral("\\1<token>"));
    return lines;
}
