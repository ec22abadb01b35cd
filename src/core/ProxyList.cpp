/*
 * Reads the two proxy lists Windows keeps: Entries splits either list into its entries,
 * ProxyForScheme takes the first entry that fits a scheme, and BypassesProxy checks a host first
 * against loopback through IsLoopback, then against each entry through WildcardMatches. Each
 * function is a plain string check with no shared state.
 */
#include "core/ProxyList.h"

#include <QStringList>

// No QRegularExpression: storage requests run on worker threads, where Qt's per-thread matching stack
// makes a thread fault as it ends on Windows.
namespace {

// Each ";" and each white space character become one separator, and empty pieces are dropped, so
// "a;b  c;" gives "a", "b" and "c".
QStringList Entries(const QString& list) {
    QString spaced = list;
    for (QChar& c : spaced) {
        if (c == u';' || c.isSpace())
            c = u' ';
    }
    return spaced.split(u' ', Qt::SkipEmptyParts);
}

// Whether text matches pattern, where "*" stands for any text; case does not count.
bool WildcardMatches(QStringView pattern, QStringView text) {
    if (pattern.isEmpty())
        return text.isEmpty();
    if (pattern.front() == u'*') {
        for (qsizetype skip = 0; skip <= text.size(); ++skip) {
            if (WildcardMatches(pattern.sliced(1), text.sliced(skip)))
                return true;
        }
        return false;
    }
    return !text.isEmpty() && pattern.front().toLower() == text.front().toLower() &&
           WildcardMatches(pattern.sliced(1), text.sliced(1));
}

bool IsIpv4Loopback(const QString& host) {
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts.front() != QStringLiteral("127"))
        return false;
    for (const QString& part : parts) {
        bool number = false;
        if (part.isEmpty() || part.size() > 3 || part.toUInt(&number) > 255 || !number)
            return false;
    }
    return true;
}

bool IsLoopback(const QString& host) {
    const QString name = host.toLower();
    return name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost")) ||
           name == QStringLiteral("::1") || name == QStringLiteral("[::1]") || IsIpv4Loopback(name);
}

} // namespace

QString ProxyForScheme(const QString& proxyList, const QString& scheme) {
    for (const QString& entry : Entries(proxyList)) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals >= 0 && entry.left(equals).compare(scheme, Qt::CaseInsensitive) != 0)
            continue;
        const QString proxy = entry.mid(equals + 1);
        if (proxy.isEmpty())
            continue;
        return proxy.contains(QStringLiteral("://")) ? proxy : QStringLiteral("http://") + proxy;
    }
    return {};
}

bool BypassesProxy(const QString& bypassList, const QString& host) {
    const QStringList entries = Entries(bypassList);
    // Loopback hosts go direct before any entry is looked at, unless the list holds "<-loopback>".
    if (IsLoopback(host) && !entries.contains(QStringLiteral("<-loopback>"), Qt::CaseInsensitive))
        return true;
    for (const QString& entry : entries) {
        if (entry.compare(QStringLiteral("<local>"), Qt::CaseInsensitive) == 0) {
            if (!host.contains(u'.'))
                return true;
        } else if (WildcardMatches(entry, host)) {
            return true;
        }
    }
    return false;
}
