/*
 * Checks TLikePattern, a matcher over UTF-8 bytes where "%" stands for any run, "_" for one
 * character and a backslash makes the next character literal. It is checked against fixed
 * expectations and against TReferenceLike, a simpler matcher defined here. Each case goes through
 * Matches on one text and through MatchEach over a list, whose reported indices must equal those
 * the reference accepts one by one. Table rows cover anchoring, escapes and multi-byte characters,
 * further rows put lengths around multiples of 64, and a seeded random run compares both matchers
 * on twenty thousand short patterns.
 */
#include "catalogue/LikePattern.h"
#include "core/Text.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

// The matcher TLikePattern replaced, kept here as the reference its results must equal: it finds the
// pieces between the "%" signs one after another, each at its leftmost place, at a cost that grows with
// the text times the pattern.
class TReferenceLike {
  public:
    // Splits the pattern at each "%" into pieces made of steps: a run of literal characters
    // becomes one step and each "_" its own step, so "%ab_c" gives one piece with steps "ab", _,
    // "c" and Characters 4. Empty pieces from runs of "%" are dropped, and FAnchoredAtEnd stays
    // false when no character follows the last "%".
    explicit TReferenceLike(const QByteArray& pattern) {
        FAnchoredAtStart = !pattern.startsWith('%');
        TPiece piece;
        qsizetype at = 0;
        while (at < pattern.size()) {
            const char c = pattern[at];
            if (c == '%') {
                if (!piece.Steps.empty())
                    FPieces.push_back(std::move(piece));
                piece = {};
                FAnchoredAtEnd = false;
                ++at;
                continue;
            }
            // c still holds the backslash after at moves on, so the escaped character is taken
            // below as a literal even when it is "%" or "_". A backslash at the very end is
            // dropped without touching the anchors, so "ab%\" stays open at its end.
            if (c == '\\' && ++at == pattern.size())
                break;
            FAnchoredAtEnd = true;
            ++piece.Characters;
            if (c == '_') {
                piece.Steps.push_back({true, {}});
                ++at;
                continue;
            }
            // A literal joins the previous step when that step is also literal, so consecutive
            // characters are compared by one memcmp.
            const qsizetype length = CharacterLength(pattern, at);
            if (piece.Steps.empty() || piece.Steps.back().AnyCharacter)
                piece.Steps.push_back({});
            piece.Steps.back().Literal.append(pattern.constData() + at, length);
            at += length;
        }
        if (!piece.Steps.empty())
            FPieces.push_back(std::move(piece));
    }

    // Places an anchored-start piece at byte 0, finds every middle piece at its leftmost place
    // after the one before, then fits an anchored-end piece to the last Characters characters of
    // the text. For "ab%ba" against "abba", "ab" ends at 2, the tail starts two characters back at
    // 2 and runs to the end.
    bool Matches(const QByteArray& text) const {
        // Only "%" signs or nothing: any text matches, unless the pattern had no "%" at all, as
        // with "", in which case only the empty text matches.
        if (FPieces.empty())
            return !(FAnchoredAtStart && FAnchoredAtEnd) || text.isEmpty();
        qsizetype at = 0;
        size_t first = 0;
        size_t last = FPieces.size();
        if (FAnchoredAtStart) {
            if (!MatchPieceAt(FPieces.front(), text, 0, &at))
                return false;
            first = 1;
            // A single piece anchored at both ends must use up the whole text, and it is not
            // treated again as the tail below.
            if (FPieces.size() == 1 && FAnchoredAtEnd)
                return at == text.size();
        }
        // The last piece is kept for the tail check rather than searched for, since it must end
        // where the text ends, not at its leftmost place.
        if (FAnchoredAtEnd)
            last = FPieces.size() - 1;
        for (size_t i = first; i < last; ++i) {
            if (!FindPiece(FPieces[i], text, at, &at))
                return false;
        }
        if (!FAnchoredAtEnd)
            return true;
        const TPiece& tail = FPieces.back();
        qsizetype start = text.size();
        // Steps back one character at a time and never past at, so the tail cannot overlap pieces
        // already matched. For "ab%ba" against "aba", at is 2 and the second step back leaves
        // start at 2, so the match fails.
        for (qsizetype n = 0; n < tail.Characters; ++n) {
            if (start <= at)
                return false;
            --start;
            while (start > at && IsContinuationByte(text[start]))
                --start;
        }
        qsizetype end = 0;
        // The tail was sized in characters, so its literal bytes may still fall short of or run
        // past the text's end; end must land exactly on it.
        return MatchPieceAt(tail, text, start, &end) && end == text.size();
    }

  private:
    // Either one "_" (AnyCharacter) or a run of literal bytes.
    struct TStep {
        bool AnyCharacter = false;
        QByteArray Literal;
    };
    // The steps between two "%" signs. Characters counts the characters they stand for, which the
    // tail check uses to step back from the text's end.
    struct TPiece {
        std::vector<TStep> Steps;
        qsizetype Characters = 0;
    };

    // Bytes in the character starting at at: that byte plus any continuation bytes after it, so
    // always at least 1.
    static qsizetype CharacterLength(const QByteArray& text, qsizetype at) {
        qsizetype next = at + 1;
        while (next < text.size() && IsContinuationByte(text[next]))
            ++next;
        return next - at;
    }

    // Runs the steps from at in order: "_" takes one whole character, and a literal must match
    // byte for byte. *end is written only on success, to the byte after the piece.
    static bool MatchPieceAt(const TPiece& piece, const QByteArray& text, qsizetype at, qsizetype* end) {
        for (const TStep& step : piece.Steps) {
            if (step.AnyCharacter) {
                if (at >= text.size())
                    return false;
                at += CharacterLength(text, at);
                continue;
            }
            const qsizetype length = step.Literal.size();
            if (text.size() - at < length ||
                memcmp(text.constData() + at, step.Literal.constData(), length) != 0)
                return false;
            at += length;
        }
        *end = at;
        return true;
    }

    // A literal head lets indexOf jump to its next occurrence, retrying one byte further on, so
    // starts are byte positions and may fall inside a character. A "_" head is tried at each
    // character start instead.
    static bool FindPiece(const TPiece& piece, const QByteArray& text, qsizetype from, qsizetype* end) {
        const TStep& head = piece.Steps.front();
        if (!head.AnyCharacter) {
            for (qsizetype start = text.indexOf(head.Literal, from); start >= 0;
                 start = text.indexOf(head.Literal, start + 1)) {
                if (MatchPieceAt(piece, text, start, end))
                    return true;
            }
            return false;
        }
        for (qsizetype start = from; start < text.size(); start += CharacterLength(text, start)) {
            if (MatchPieceAt(piece, text, start, end))
                return true;
        }
        return false;
    }

    std::vector<TPiece> FPieces;
    // Both flags start true, so a pattern without "%" is anchored at both ends.
    bool FAnchoredAtStart = true;
    bool FAnchoredAtEnd = true;
};

// A random text of up to maxCharacters characters drawn from the given ones.
QString RandomText(QRandomGenerator& random, const QStringList& alphabet, int maxCharacters) {
    QString text;
    // bounded(maxCharacters + 1) draws from 0 to maxCharacters inclusive, so empty texts come up
    // too.
    for (int n = random.bounded(maxCharacters + 1); n > 0; --n)
        text += alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

// "a_a_…": letters with a "_" between each, length characters in all, ending in last.
QString Alternating(int length, QChar last) {
    QString text;
    // Alternating(5, u'b') gives "a_a_b". For an even length the character before last is "a", as
    // in Alternating(4, u'b') giving "a_ab".
    while (text.size() < length - 1)
        text += text.size() % 2 == 0 ? u'a' : u'_';
    return text + last;
}

// The indices of the texts that MatchEach finds, which steps several texts side by side.
QList<qsizetype> FoundEach(const TLikePattern& like, const QList<QByteArray>& texts) {
    // Collects indices in the order MatchEach reports them; the comparison with FoundByReference,
    // which lists them ascending, holds MatchEach to that order.
    QList<qsizetype> found;
    like.MatchEach(
        0, texts.size(), [&texts](qsizetype i) { return QByteArrayView(texts[i]); },
        [&found](qsizetype i) { found << i; });
    return found;
}

// The indices of the texts the reference matches.
QList<qsizetype> FoundByReference(const TReferenceLike& reference, const QList<QByteArray>& texts) {
    QList<qsizetype> found;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (reference.Matches(texts[i]))
            found << i;
    }
    return found;
}

} // namespace

// Each *_data slot fills a QTest table whose rows the slot of the same name runs one by one.
class TestLikePattern : public QObject {
    Q_OBJECT

  private slots:
    void matches_data();
    void matches();
    void matchesAsTheReference_data();
    void matchesAsTheReference();
    void randomPatternsMatchAsTheReference();
    void bytesOutsideUtf8_data();
    void bytesOutsideUtf8();
};

void TestLikePattern::matches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("contains") << "%db%"
                              << "backup_db_2023" << true;
    QTest::newRow("contains, absent") << "%db%"
                                      << "backup" << false;
    QTest::newRow("runs of % act as one") << "%%db%%"
                                          << "db" << true;
    // Comparison is by exact bytes, so "backup" does not find "BACKUP" and this row fails even
    // though the pieces are in order.
    QTest::newRow("pieces in order") << "%backup%2023%"
                                     << "BACKUP-x-2023" << false;
    QTest::newRow("pieces in order, lower") << "%backup%2023%"
                                            << "db-backup-2023" << true;
    QTest::newRow("pieces out of order") << "%backup%2023%"
                                         << "2023-backup" << false;
    QTest::newRow("anchored at start") << "db%"
                                       << "xdb" << false;
    QTest::newRow("anchored at end") << "%db"
                                     << "dbx" << false;
    QTest::newRow("anchored at end, matches") << "%db"
                                              << "xdbdb" << true;
    QTest::newRow("anchored both ends") << "db"
                                        << "db" << true;
    QTest::newRow("anchored both ends, longer text") << "db"
                                                     << "dbb" << false;
    QTest::newRow("start and end pieces may not overlap") << "ab%ba"
                                                          << "aba" << false;
    QTest::newRow("start and end pieces side by side") << "ab%ba"
                                                       << "abba" << true;
    QTest::newRow("underscore is one character") << "%db_1%"
                                                 << "db-1" << true;
    QTest::newRow("underscore needs a character") << "%db_1%"
                                                  << "db1" << false;
    // "é" takes two bytes in UTF-8 and "😀" four; "_" must take each one whole for the "b" to line
    // up.
    QTest::newRow("underscore takes a whole non-ASCII character") << "a_b"
                                                                  << "aéb" << true;
    QTest::newRow("underscore takes an astral character") << "a_b"
                                                          << "a😀b" << true;
    QTest::newRow("two underscores are two characters") << "a__b"
                                                        << "aéb" << false;
    // The tail "é_" is two characters: stepping back from the end of "xéé" puts it at byte 1.
    // Against "é" alone there is only one character to step back over, so the next row fails.
    QTest::newRow("underscore at the anchored end") << "%é_"
                                                    << "xéé" << true;
    QTest::newRow("underscore at the anchored end, too short") << "%é_"
                                                               << "é" << false;
    QTest::newRow("asterisk is ordinary") << "%*.sql%"
                                          << "db.sql" << false;
    QTest::newRow("asterisk matches itself") << "%*.sql%"
                                             << "x*.sql" << true;
    QTest::newRow("question mark is ordinary") << "%a?%"
                                               << "ab" << false;
    QTest::newRow("escaped percent") << "%abc\\%"
                                     << "xabc%" << true;
    QTest::newRow("escaped percent is anchored") << "%abc\\%"
                                                 << "abc%x" << false;
    QTest::newRow("escaped percent is no wildcard") << "%abc\\%"
                                                    << "abcd" << false;
    QTest::newRow("escaped underscore") << "a\\_b"
                                        << "axb" << false;
    QTest::newRow("escaped underscore matches itself") << "a\\_b"
                                                       << "a_b" << true;
    QTest::newRow("escaped backslash") << "%a\\\\b%"
                                       << "a\\b" << true;
    QTest::newRow("backslash before a letter matches nothing") << "%a\\b%"
                                                               << "ab" << true;
    QTest::newRow("trailing backslash matches nothing") << "ab\\"
                                                        << "ab" << true;
    // A literal cut at its width can end in a backslash right after a "%".
    QTest::newRow("trailing backslash keeps the % before it open") << "ab%\\"
                                                                   << "abc" << true;
    QTest::newRow("comparison is exact") << "%DB%"
                                         << "db" << false;
    // With neither "%" nor characters the pattern is anchored at both ends and accepts only the
    // empty text; a lone "%" accepts any text.
    QTest::newRow("empty pattern, empty text") << ""
                                               << "" << true;
    QTest::newRow("empty pattern, some text") << ""
                                              << "a" << false;
    QTest::newRow("lone percent, empty text") << "%"
                                              << "" << true;
    QTest::newRow("non-ASCII pieces") << "%çé%ü"
                                      << "xçéyü" << true;

    // Each "%" would double the work of a backtracking matcher; this row finishes at once here.
    const QString manyPieces = QStringLiteral("%a").repeated(60) + QStringLiteral("%b");
    QTest::newRow("many % against a long text") << manyPieces << QString(20000, u'a') << false;
}

void TestLikePattern::matches() {
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    // Both matchers are held to the expected value, so the table also checks the reference that
    // the other slots compare against.
    QCOMPARE(TLikePattern(pattern.toUtf8()).Matches(text.toUtf8()), expected);
    QCOMPARE(TReferenceLike(pattern.toUtf8()).Matches(text.toUtf8()), expected);
}

// Patterns that make a matcher work hardest, and the places where the states cross a 64-bit word.
void TestLikePattern::matchesAsTheReference_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("texts");

    // Texts of 255 characters with a "b" at the end, in the middle or after 127 "a"s, plus the
    // empty text and texts of 1000 and 600 characters, so patterns meet texts both shorter and
    // longer than themselves.
    const QString runOfA(255, u'a');
    const QStringList longTexts{runOfA,
                                runOfA.left(254) + u'b',
                                runOfA.left(200) + u'b' + runOfA.left(54),
                                runOfA.left(127) + u'b',
                                QString(255, u'b'),
                                QString(),
                                QString(700, u'a') + u'b' + QString(299, u'a'),
                                Alternating(599, u'b') + u'a'};
    for (int length : {13, 63, 64, 65, 127, 128, 129, 191, 253, 255, 300, 599}) {
        const QString pattern = Alternating(length, u'b');
        // addRow formats like printf, so "%%" in a row name prints one "%" and "%d" prints the
        // length. The four rows per length are the four ways of anchoring the same pattern.
        QTest::addRow("a_a_…b, %d characters", length) << pattern << longTexts;
        QTest::addRow("%%a_a_…b%%, %d characters", length) << u'%' + pattern + u'%' << longTexts;
        QTest::addRow("%%a_a_…b, %d characters", length) << u'%' + pattern << longTexts;
        QTest::addRow("a_a_…b%%, %d characters", length) << pattern + u'%' << longTexts;
    }
    for (int pieces : {1, 63, 64, 126}) {
        QTest::addRow("%%a%%a%%…%%b%%, %d pieces", pieces)
            << QStringLiteral("%a").repeated(pieces) + QStringLiteral("%b%") << longTexts;
        QTest::addRow("a%%a%%…%%b, %d pieces", pieces)
            << QStringLiteral("a%").repeated(pieces) + u'b' << longTexts;
    }
    for (int length : {62, 63, 64, 65, 126, 127, 128, 252, 254, 255}) {
        QTest::addRow("%%aaa…ab%%, %d characters", length)
            << u'%' + QString(length - 1, u'a') + QStringLiteral("b%") << longTexts;
        // A pattern of only "_" needs exactly length characters; with the trailing "%" it needs at
        // least that many.
        QTest::addRow("%d times _", length) << QString(length, u'_') << longTexts;
        QTest::addRow("%d times _ then %%", length) << QString(length, u'_') + u'%' << longTexts;
    }
    // Two hundred bytes of "é", a mix of two- and four-byte characters, a short mix, one text
    // holding the special characters themselves, and the empty text.
    const QStringList wide{QStringLiteral("é").repeated(100), QStringLiteral("😀é").repeated(60),
                           QStringLiteral("aé😀b"), QStringLiteral("é_😀%\\"), QString()};
    QTest::newRow("underscores over wide characters") << QString(100, u'_') << wide;
    QTest::newRow("wide pieces") << QStringLiteral("%é%😀%é_") << wide;
    QTest::newRow("wide characters and _ across a word") << QStringLiteral("é_").repeated(40) + u'%' << wide;
    // Reads as "%", an escaped backslash, "%", then an anchored tail of a literal "%", one "_" and
    // a literal underscore.
    QTest::newRow("escapes") << QStringLiteral("%\\\\%\\%_\\_") << wide;
}

void TestLikePattern::matchesAsTheReference() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, texts);
    const TLikePattern like(pattern.toUtf8());
    const TReferenceLike reference(pattern.toUtf8());
    QList<QByteArray> narrow;
    for (const QString& text : texts) {
        // Matches must agree text by text before the list is built for MatchEach.
        QCOMPARE(like.Matches(text.toUtf8()), reference.Matches(text.toUtf8()));
        narrow << text.toUtf8();
    }
    // Each text twice, so that the texts side by side differ in length and in outcome.
    narrow += QList<QByteArray>(narrow.crbegin(), narrow.crend());
    QCOMPARE(FoundEach(like, narrow), FoundByReference(reference, narrow));
}

// Short patterns and texts over a few characters, wide ones and the special ones included, so that
// every arrangement of "%", "_", escapes and letters comes up many times.
void TestLikePattern::randomPatternsMatchAsTheReference() {
    // A fixed seed makes every run draw the same patterns, so a failure repeats.
    QRandomGenerator random(1234);
    const QStringList patternAlphabet{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("é"),
                                      QStringLiteral("😀"), QStringLiteral("_"), QStringLiteral("%"),
                                      QStringLiteral("\\")};
    const QStringList textAlphabet{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("é"),
                                   QStringLiteral("😀"), QStringLiteral("_"), QStringLiteral("%"),
                                   QStringLiteral("\\")};
    // Twenty thousand rounds, each a pattern of up to 10 characters against five texts of up to
    // 14, both drawn from the same characters, special ones included.
    for (int round = 0; round < 20000; ++round) {
        const QByteArray pattern = RandomText(random, patternAlphabet, 10).toUtf8();
        const TLikePattern like(pattern);
        const TReferenceLike reference(pattern);
        QList<QByteArray> texts;
        for (int n = 0; n < 5; ++n) {
            const QByteArray text = RandomText(random, textAlphabet, 14).toUtf8();
            texts << text;
            // QFAIL stops at the first disagreement and reports the pattern, the text and both
            // answers.
            if (like.Matches(text) != reference.Matches(text))
                QFAIL(qPrintable(QStringLiteral("'%1' against '%2': %3 where the reference says %4")
                                     .arg(QString::fromUtf8(pattern), QString::fromUtf8(text))
                                     .arg(like.Matches(text))
                                     .arg(reference.Matches(text))));
        }
        // Then the same five texts go through MatchEach, with the texts joined by "', '" in the
        // report.
        if (FoundEach(like, texts) != FoundByReference(reference, texts))
            QFAIL(qPrintable(QStringLiteral("'%1' side by side against '%2'")
                                 .arg(QString::fromUtf8(pattern), QString::fromUtf8(texts.join("', '")))));
    }
}

void TestLikePattern::bytesOutsideUtf8_data() {
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");

    // These texts are not valid UTF-8; the rows hold TLikePattern to its rule that a character is
    // a byte plus the continuation bytes after it, whatever that first byte is.
    QTest::newRow("continuation bytes after an ASCII byte make one character")
        << QByteArray("a") << QByteArray("a\x80") << false;
    QTest::newRow("… which _ takes whole") << QByteArray("_") << QByteArray("a\x80\x80") << true;
    QTest::newRow("a continuation byte first is a character")
        << QByteArray("_b") << QByteArray("\x80") + "b" << true;
    QTest::newRow("… that no letter matches") << QByteArray("b") << QByteArray("\x80") + "b" << false;
    QTest::newRow("lone bytes from 0x80 up in the pattern")
        << QByteArray("%\xff\xff%") << QByteArray("x\xff\xff") << true;
    QTest::newRow("… where an ASCII byte with a continuation byte is no letter")
        << QByteArray("%a%\xff\xff\xff%") << QByteArray("\x8e") + "xa\xa5%Y\xff`\xff\xff\xffxa" << false;
}

// Names come as UTF-8, but the matcher stays exact on any bytes: the same character rule for the
// pattern and the text, one text at a time or several side by side. (The reference above finds pieces
// by their bytes, so it is no judge here.)
void TestLikePattern::bytesOutsideUtf8() {
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    const TLikePattern like(pattern);
    QCOMPARE(like.Matches(text), expected);
    // Five texts: four side by side, one alone.
    QCOMPARE(FoundEach(like, QList<QByteArray>(5, text)),
             expected ? (QList<qsizetype>{0, 1, 2, 3, 4}) : QList<qsizetype>());
}

// QTEST_GUILESS_MAIN builds main() around a QCoreApplication, and the moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestLikePattern)
#include "TestLikePattern.moc"
