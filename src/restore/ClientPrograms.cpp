/*
 * Builds the ordered list of folders in which the PostgreSQL client programs are looked for, finds
 * a program there, and checks a download's arguments for those programs. SystemClientProgramSearch
 * gathers the raw sources: the override variable and PATH, plus the registry's installations and
 * Program Files on Windows. ClientProgramFolders turns them into folders, and FindClientProgram
 * scans those in order for the first executable file. Only the override cuts the search short;
 * registered and version-root folders are sorted by version, while PATH keeps its own order.
 */
#include "restore/ClientPrograms.h"

#include "core/Error.h"
#include "core/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVersionNumber>

#include <algorithm>

namespace {

// Newest first by the version each folder goes with; folders of the same version keep their order.
QStringList NewestFirst(QList<QPair<QString, QString>> folders) {
    // The greater-than comparison puts the newest first, with segments compared as numbers: "16"
    // comes before "9.6" because 16 > 9. Being stable, the sort keeps two folders of the same
    // version in the order they were appended.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return QVersionNumber::fromString(a.second) > QVersionNumber::fromString(b.second);
    });
    QStringList ordered;
    for (const auto& [folder, version] : folders)
        ordered << folder;
    return ordered;
}

// root/<major>/bin of every folder under root named by a version ("16", "9.6").
QList<QPair<QString, QString>> VersionFolders(const QString& root) {
    QList<QPair<QString, QString>> found;
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The parse reports in suffix where it stopped, and requiring that to be the whole name
        // rejects folders such as "16beta" that merely start with a version.
        qsizetype suffix = 0;
        if (!QVersionNumber::fromString(entry, &suffix).isNull() && suffix == entry.size())
            found.append({QDir(root).filePath(entry + QStringLiteral("/bin")), entry});
    }
    return found;
}

QString Bin(const QString& baseDirectory) {
    // Native separators are turned into slashes first, so a registry path written with backslashes
    // joins with "bin" just as one written with slashes does.
    return QDir(QDir::fromNativeSeparators(baseDirectory)).filePath(QStringLiteral("bin"));
}

} // namespace

TClientProgramSearch SystemClientProgramSearch() {
    TClientProgramSearch search;
    search.Override = qEnvironmentVariable(qPrintable(ClientProgramFolderVariable));
    // SkipEmptyParts drops the empty entries of a list such as "a;;b" before any quote handling.
    for (QString entry : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        // Windows allows a quoted entry.
        if (entry.size() > 1 && entry.startsWith(u'"') && entry.endsWith(u'"'))
            entry = entry.mid(1, entry.size() - 2);
        search.Path << entry;
    }
#ifdef Q_OS_WIN
    // A 32-bit installer writes its entry into the 32-bit view of the registry (WOW6432Node).
    for (const QSettings::Format view : {QSettings::Registry64Format, QSettings::Registry32Format}) {
        // Both views open the same key, so an installation listed in both appears twice in
        // Registered; FindClientProgram stops at the first folder that holds the program anyway.
        QSettings installations(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\PostgreSQL\\Installations"),
                                view);
        for (const QString& key : installations.childGroups()) {
            // An installation without a base directory is skipped, because Bin of an empty path
            // would give a relative "bin".
            const QString base = installations.value(key + QStringLiteral("/Base Directory")).toString();
            if (!base.isEmpty())
                search.Registered.append(
                    {base, installations.value(key + QStringLiteral("/Version")).toString()});
        }
    }
    if (const QString programFiles = qEnvironmentVariable("ProgramFiles"); !programFiles.isEmpty())
        search.VersionRoots << QDir::fromNativeSeparators(programFiles) + QStringLiteral("/PostgreSQL");
#else
    search.VersionRoots << QStringLiteral("/usr/lib/postgresql");
#endif
    return search;
}

QStringList ClientProgramFolders(const TClientProgramSearch& search) {
    // The override is returned on its own and is not checked for existence: when it does not hold
    // the program, FindClientProgram finds nothing.
    if (!search.Override.isEmpty())
        return {search.Override};
    QList<QPair<QString, QString>> installed;
    for (const auto& [base, version] : search.Registered)
        installed.append({Bin(base), version});
    for (const QString& root : search.VersionRoots)
        installed += VersionFolders(root);
    QStringList path;
    for (const QString& entry : search.Path) {
        // Only absolute entries are kept, so "." and other relative entries never make the search
        // depend on the current folder.
        if (QDir::isAbsolutePath(entry))
            path << entry;
    }
#ifdef Q_OS_WIN
    // Windows's installer leaves PATH alone, so the registered and versioned folders go first
    // there; on other systems PATH goes first.
    return NewestFirst(installed) + path;
#else
    return path + NewestFirst(installed);
#endif
}

QString FindClientProgram(const QStringList& folders, const QString& fileName) {
    for (const QString& folder : folders) {
        // isFile rejects a folder with the program's name, and isExecutable rejects a file that
        // lacks execute permission.
        const QFileInfo program(QDir(folder).filePath(fileName));
        if (program.isFile() && program.isExecutable())
            return QDir::toNativeSeparators(program.absoluteFilePath());
    }
    // This is also the result when folders is empty, for instance when no source gave any folder.
    return {};
}

QString MissingClientProgramAdvice() {
#ifdef Q_OS_WIN
    const QString package = QStringLiteral("PostgreSQL's installer for Windows, with its Command Line Tools");
#else
    const QString package = QStringLiteral("the package postgresql-client");
#endif
    return QStringLiteral("install the PostgreSQL client programs (%1), or name the folder that holds them "
                          "in the environment variable %2")
        .arg(package, ClientProgramFolderVariable);
}

void CheckProgramArguments(const QString& database, const QString& user, const QString& workingFolder,
                           const QString& targetPath) {
    // Each text is paired with its wording, so that the error names the argument that failed.
    const QList<std::pair<QString, QString>> arguments{
        {QStringLiteral("The database name"), database},
        {QStringLiteral("The database user name"), user},
        {QStringLiteral("The working folder"), workingFolder},
        {QStringLiteral("The backup's file path"), targetPath}};
    for (const auto& [what, text] : arguments) {
        // The first argument that fails throws, and the ones after it are not checked.
        if (!ProgramArgumentsCarry(text))
            throw TError(QStringLiteral("%1 \"%2\" holds characters that %3 does not have, in which the "
                                        "PostgreSQL client programs read their arguments, so nothing was "
                                        "downloaded: use only characters that code page holds")
                             .arg(what, text, ProgramArgumentsCodePage()));
    }
    // pg_restore opens the backup by this path, never by its ".part"; psql reads a plain dump from its
    // input, but the format is known only once the backup is here.
    if (!ProgramPathFits(targetPath))
        throw TError(QStringLiteral("The backup's file path \"%1\" is too long for the PostgreSQL client "
                                    "programs to open (%2), so nothing was downloaded: choose a working "
                                    "folder with a shorter path")
                         .arg(targetPath, ProgramPathLimit()));
}
