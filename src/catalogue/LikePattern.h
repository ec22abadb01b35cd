#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The pattern of a "like" comparison over narrow (UTF-8) text: "%" matches any run of characters,
// "_" exactly one character, "\" makes the next character an ordinary one, and everything else
// matches itself exactly. The pattern covers the whole text: it is anchored at both ends unless it
// starts or ends with "%". A character is a byte and the UTF-8 continuation bytes after it.
//
// Matching runs the pattern as a state machine over the text's characters, all states at once as a
// bit set (state i: the first i characters of the pattern have matched; a "%" keeps its state on any
// character). Its cost grows with the text's length only, whatever "_" and "%" the pattern holds: one
// step per character over the 64-bit words of states that can still reach the end, which for a
// pattern of up to 255 characters are at most four. Before that, a text that lacks one of the first few
// characters the pattern names cannot match, which a search through memory for each tells at once: most
// names of a catalogue fail there.
//
// An ASCII pattern of fewer than 128 characters steps an ASCII text byte by byte over all its words
// instead, each byte a character. Each step waits for the one before, so MatchEach steps four such texts
// side by side, which a processor runs at once: three times as fast for a pattern of one word. Longer
// patterns gain nothing so, and keep to the spans, as do texts with other bytes.
class TLikePattern {
  public:
    explicit TLikePattern(const QByteArray& pattern = {});

    bool Matches(QByteArrayView text) const;
    // Calls found(i) for each i from first to end, in order, whose text textAt(i) (a QByteArrayView)
    // the pattern matches.
    template <typename TTextAt, typename TFound>
    void MatchEach(qsizetype first, qsizetype end, const TTextAt& textAt, const TFound& found) const;

  private:
    using TWord = quint64;
    static constexpr int WordBits = 64;
    // The texts MatchEach steps side by side.
    static constexpr int Lanes = 4;

    // False when the text is too short, or lacks a character the pattern requires.
    bool MayMatch(QByteArrayView text) const;
    static bool IsAscii(QByteArrayView text);
    // The state machine over the text's characters, in spans of words (see Matches).
    bool MatchesInSpans(QByteArrayView text) const;
    // The matcher of ASCII texts over count of them (at most Lanes, all that MayMatch passes): bit i
    // set when texts[i] matches.
    unsigned MatchInLanes(const QByteArrayView* texts, int count) const;
    template <int Words> unsigned MatchInLanes(const QByteArrayView* texts, int count) const;
    // Steps the states of Count texts (Words words each, one text after the other), each at least end
    // bytes long, together from byte at to end, or until every one has decided (no state left, or
    // matched for good); returns where it stopped.
    template <int Count, int Words>
    qsizetype StepLanes(TWord* states, const QByteArrayView* texts, qsizetype at, qsizetype end) const;

    // An ordinary character of more than one byte, with the states it lets advance.
    struct TWideCharacter {
        QByteArray Bytes;
        std::vector<TWord> Advances;
    };

    // The states the character at data[*at] lets advance; moves *at past it. words: FWords, from the
    // caller's local copy.
    const TWord* AdvancesAt(qsizetype words, const char* data, qsizetype size, qsizetype* at) const;
    const TWord* AdvancesOn(QByteArrayView character) const;

    // Where the reading of a text stands.
    struct TScan {
        const char* Data;
        qsizetype Size;
        qsizetype At = 0;   // bytes read
        qsizetype Read = 0; // characters read
    };
    // The words first to last of the states, stepped while the characters read stay below readLimit
    // and the bytes read below atLimit.
    struct TSpan {
        qsizetype First = 0;
        qsizetype Last = 0;
        qsizetype ReadLimit = 0;
        qsizetype AtLimit = 0;
    };
    enum class TOutcome { Running, Matched, Failed };

    TWord FinalBit() const { return TWord(1) << (FCharacters % WordBits); }
    template <typename TStates>
    static TWord StepWords(TStates&& states, const TWord* advances, const TWord* stays, qsizetype span);
    // FixedSpan: the span's width in words when known at compile time, else 0.
    template <qsizetype FixedSpan> TOutcome StepSpan(TScan& scan, const TSpan& span, TWord* states) const;

    qsizetype FCharacters = 0; // characters of text the pattern consumes: the final state's number
    qsizetype FWords = 1;
    // The states a "%" keeps on any character.
    std::vector<TWord> FStays;
    // For each byte that is a character of its own, FWords words: bit i+1 when the pattern's
    // character i is "_" or that byte.
    std::vector<TWord> FByteAdvances;
    // Bit i+1 for every "_": how the characters not named in the pattern advance.
    std::vector<TWord> FAnyAdvances;
    std::vector<TWideCharacter> FWideCharacters;
    // Distinct ordinary characters of the pattern, the first few: a text must hold each.
    std::vector<QByteArray> FRequired;
    // The pattern is ASCII and short enough for the matcher of ASCII texts.
    bool FInLanes = false;
};

template <typename TTextAt, typename TFound>
void TLikePattern::MatchEach(qsizetype first, qsizetype end, const TTextAt& textAt,
                             const TFound& found) const {
    QByteArrayView texts[Lanes];
    qsizetype indices[Lanes];
    int held = 0;
    const auto matchHeld = [&] {
        const unsigned matched = MatchInLanes(texts, held);
        for (int lane = 0; lane < held; ++lane) {
            if (matched & (1u << lane))
                found(indices[lane]);
        }
        held = 0;
    };
    for (qsizetype i = first; i < end; ++i) {
        const QByteArrayView text = textAt(i);
        if (!FInLanes) {
            if (Matches(text))
                found(i);
            continue;
        }
        if (!MayMatch(text))
            continue;
        if (!IsAscii(text)) {
            // The texts held come first.
            if (MatchesInSpans(text)) {
                if (held > 0)
                    matchHeld();
                found(i);
            }
            continue;
        }
        texts[held] = text;
        indices[held] = i;
        if (++held == Lanes)
            matchHeld();
    }
    if (held > 0)
        matchHeld();
}
