/*
 * Watches a plain SQL dump as psql would read it and refuses one that reaches beyond its database.
 * TPsqlScanner tokenises the bytes given to Take and calls back Token, Semicolon,
 * BackslashCommand, Unclear and LineEnds. The guard keeps the first tokens of each statement to
 * spot the verbs it refuses, COPY ... FROM STDIN and SET standard_conforming_strings. The first
 * refusal is kept and thrown once its line has ended. GuardedDumpInput chains a TDumpReader
 * through the guard for psql's input.
 */
#include "restore/PlainDumpGuard.h"

#include "core/Error.h"

#include <optional>

namespace {

using TTokenKind = TPsqlScanner::TTokenKind;

template <typename TToken> bool IsWord(const TToken& token, const char* word) {
    return token.Kind == TTokenKind::Word && token.Text == word;
}

// A setting's yes or no as the server reads it: on, off, and any start of true, yes, false, no.
template <typename TToken> std::optional<bool> SettingValue(const TToken& token) {
    // Symbols and quoted names are never a setting's value.
    if (token.Kind == TTokenKind::Symbol || token.Kind == TTokenKind::QuotedName)
        return std::nullopt;
    const QByteArray value = token.Text.toLower();
    if (value.isEmpty())
        return std::nullopt;
    // Any prefix counts, as in "t", "ye" or "n"; "o" alone matches neither list and gives nothing.
    if (value == "on" || value == "1" || QByteArray("true").startsWith(value) ||
        QByteArray("yes").startsWith(value))
        return true;
    if (value == "of" || value == "off" || value == "0" || QByteArray("false").startsWith(value) ||
        QByteArray("no").startsWith(value))
        return false;
    return std::nullopt;
}

} // namespace

TPlainDumpGuard::TPlainDumpGuard(const QString& backupName)
    : FBackupName(backupName) {}

void TPlainDumpGuard::Take(QByteArrayView bytes) {
    FScanner.Take(bytes);
}

void TPlainDumpGuard::Finish() {
    FScanner.Finish();
    if (!FReason.isEmpty())
        Throw({});
}

void TPlainDumpGuard::Token(const TPsqlScanner::TToken& token) {
    // Only the first KeptTokens tokens are stored; the count stops at KeptTokens + 1, so checks
    // that ask for the first token still see "more than one" on long statements.
    if (FTokens < KeptTokens)
        FFirst[FTokens] = {token.Kind, token.Text.toByteArray(), token.Line, token.Column};
    if (FTokens <= KeptTokens)
        ++FTokens;
    // FTokens is 2 just after the second token, so this matches only "<verb> database" at the very
    // start of a statement.
    if (FTokens == 2 && IsWord(token, "database")) {
        const TKeptToken& verb = FFirst[0];
        if (IsWord(verb, "create"))
            Refuse(QStringLiteral("creates a database"), verb.Line, verb.Column);
        else if (IsWord(verb, "drop"))
            Refuse(QStringLiteral("drops a database"), verb.Line, verb.Column);
        else if (IsWord(verb, "alter"))
            Refuse(QStringLiteral("alters a database"), verb.Line, verb.Column);
    }
    if (FTokens >= 2 && IsWord(FFirst[0], "copy")) {
        // Once FROM is followed directly by STDIN, the flag stays set until the semicolon.
        FFromStdin = FFromStdin || (FAfterFrom && IsWord(token, "stdin"));
        FAfterFrom = IsWord(token, "from");
    }
}

void TPlainDumpGuard::Semicolon(bool psqlSends) {
    FollowStandardStrings();
    // psql reads COPY data only after a COPY that is a query of its own; where the server would find
    // one inside a longer query, which lines are data cannot be told.
    if (FFromStdin) {
        // COPY data follows only when psql sends this statement by itself, with no earlier
        // statement held back in the same query.
        if (psqlSends && FStatementsUnsent == 0)
            FScanner.CopyDataFollows();
        else
            Unclear(FFirst[0].Line, FFirst[0].Column);
    }
    FTokens = 0;
    FAfterFrom = false;
    FFromStdin = false;
    FStatementStart.clear();
    // Statements psql holds back for one later query are counted, so a COPY among them is treated
    // as unclear.
    FStatementsUnsent = psqlSends ? 0 : FStatementsUnsent + 1;
}

void TPlainDumpGuard::BackslashCommand(const QByteArray& name, qint64 line, qsizetype column) {
    // These two are the ones pg_dump writes around a dump.
    if (name == "restrict" || name == "unrestrict")
        return;
    if (name == "c" || name == "connect")
        Refuse(QStringLiteral("connects to another database"), line, column);
    else
        Refuse(QStringLiteral("runs the psql command \\%1").arg(QString::fromUtf8(name)), line, column);
}

void TPlainDumpGuard::Unclear(qint64 line, qsizetype column) {
    Refuse(QStringLiteral("holds text that psql versions read differently"), line, column);
}

void TPlainDumpGuard::LineEnds(qint64 line, QByteArrayView lineStart) {
    if (!FReason.isEmpty() && FRefusedLine == line)
        Throw(FRefusedColumn < lineStart.size() ? lineStart.sliced(FRefusedColumn) : QByteArrayView());
    if (FTokens > 0 && FFirst[0].Line == line && FFirst[0].Column < lineStart.size())
        FStatementStart = lineStart.sliced(FFirst[0].Column).toByteArray();
}

// SET [SESSION | LOCAL] standard_conforming_strings { = | TO } value, and RESET: psql reads '' strings by
// it from the next line on.
void TPlainDumpGuard::FollowStandardStrings() {
    if (FTokens >= 2 && IsWord(FFirst[0], "reset") &&
        (IsWord(FFirst[1], "standard_conforming_strings") || IsWord(FFirst[1], "all"))) {
        FScanner.SetStandardStrings(true);
        return;
    }
    if (FTokens == 0 || !IsWord(FFirst[0], "set"))
        return;
    int at = 1;
    if (FTokens > at && (IsWord(FFirst[at], "session") || IsWord(FFirst[at], "local")))
        ++at;
    // Needs the name, the assignment and the value after SET and an optional SESSION or LOCAL;
    // with SESSION that is 5 tokens, exactly KeptTokens.
    if (FTokens < at + 3 || !IsWord(FFirst[at], "standard_conforming_strings"))
        return;
    const TKeptToken& assign = FFirst[at + 1];
    if (!(assign.Kind == TTokenKind::Symbol && assign.Text == "=") && !IsWord(assign, "to"))
        return;
    const TKeptToken& value = FFirst[at + 2];
    // DEFAULT is taken as on.
    if (IsWord(value, "default"))
        FScanner.SetStandardStrings(true);
    else if (const std::optional<bool> standard = SettingValue(value))
        FScanner.SetStandardStrings(*standard);
}

// The first refusal counts. It is thrown once its line has ended, so the message can quote the line;
// a statement refused on a later line than it began was quoted when that line ended.
void TPlainDumpGuard::Refuse(const QString& reason, qint64 line, qsizetype column) {
    if (!FReason.isEmpty())
        return;
    FReason = reason;
    FRefusedLine = line;
    FRefusedColumn = column;
    // A line below the scanner's current line has already ended, so no LineEnds call will come for
    // it; the refusal is thrown at once, quoting the kept statement start.
    if (line < FScanner.Line())
        Throw(FStatementStart);
}

void TPlainDumpGuard::Throw(QByteArrayView text) const {
    QString quoted = QString::fromUtf8(text).trimmed();
    // Quotes longer than 80 characters are cut to 80 and followed by "...".
    if (quoted.size() > 80)
        quoted = quoted.left(80) + QStringLiteral("...");
    const QString where = quoted.isEmpty()
                              ? QStringLiteral("line %1").arg(FRefusedLine)
                              : QStringLiteral("line %1: %2").arg(QString::number(FRefusedLine), quoted);
    throw TError(
        QStringLiteral("The backup \"%1\" is a plain SQL dump that %2 (%3); Corvane restores only plain "
                       "dumps of one database, as pg_dump writes them without --create")
            .arg(FBackupName, FReason, where));
}

std::function<QByteArray(std::stop_token)> GuardedDumpInput(TDumpReader& reader, TPlainDumpGuard& guard) {
    return [&reader, &guard](std::stop_token stop) {
        // The block reaches psql only after Take has returned; a throw on its line end keeps it
        // from psql. The empty block at the end runs Finish, which may still throw.
        QByteArray block = reader.Read(TDumpReader::BlockSize, std::move(stop));
        if (block.isEmpty())
            guard.Finish();
        else
            guard.Take(block);
        return block;
    };
}
