/*
 * Table tests for ProxyForScheme, which picks from a proxy list the proxy URL for a scheme, and
 * for BypassesProxy, which decides whether a host is reached directly. Each *_data slot fills rows
 * that the slot of the same name checks with QCOMPARE.
 */
#include "core/ProxyList.h"

#include <QTest>

// The proxy and bypass lists of Windows' Internet settings and of PAC scripts' answers, as read for a
// storage request.
class TestProxyList : public QObject {
    Q_OBJECT

  private slots:
    void proxyForScheme_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("proxy");

        QTest::newRow("one for every scheme") << "proxy.corp:8080"
                                              << "https"
                                              << "http://proxy.corp:8080";
        // Entries are "scheme=host:port" separated by ";", and the scheme is compared without
        // regard to case. An empty answer means no proxy for that scheme.
        QTest::newRow("per scheme") << "http=a:80;https=b:443;ftp=c:21"
                                    << "https"
                                    << "http://b:443";
        QTest::newRow("scheme in other case") << "HTTPS=b:443"
                                              << "https"
                                              << "http://b:443";
        QTest::newRow("none for the scheme") << "http=a:80;ftp=c:21"
                                             << "https"
                                             << "";
        // A list with spaces after ";" still yields only its first proxy.
        QTest::newRow("PAC list, first counts") << "p1:3128; p2:3128"
                                                << "http"
                                                << "http://p1:3128";
        // A "socks=" entry gives no proxy for https.
        QTest::newRow("SOCKS only") << "socks=s:1080"
                                    << "https"
                                    << "";
        QTest::newRow("with its own scheme") << "https=https://tls.proxy:443"
                                             << "https"
                                             << "https://tls.proxy:443";
        QTest::newRow("empty") << ""
                               << "https"
                               << "";
        // An entry with nothing after "=" is passed over, and the bare "a:1" after it serves the
        // scheme instead.
        QTest::newRow("empty entry") << "https=;a:1"
                                     << "https"
                                     << "http://a:1";
    }
    void proxyForScheme() {
        QFETCH(QString, list);
        QFETCH(QString, scheme);
        QFETCH(QString, proxy);
        QCOMPARE(ProxyForScheme(list, scheme), proxy);
    }

    void bypass_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("direct");

        // "<local>" covers only names without a dot.
        QTest::newRow("<local>, a plain name") << "<local>"
                                               << "fileserver" << true;
        QTest::newRow("<local>, a dotted name") << "<local>"
                                                << "s3.amazonaws.com" << false;
        // Patterns take "*" and are compared without regard to case; entries may be separated by
        // ";" followed by spaces.
        QTest::newRow("suffix pattern") << "*.corp.example;<local>"
                                        << "S3.Corp.Example" << true;
        QTest::newRow("suffix pattern, other host") << "*.corp.example"
                                                    << "corp.example.org" << false;
        QTest::newRow("address prefix") << "10.*; 192.168.*"
                                        << "192.168.4.7" << true;
        QTest::newRow("exact name") << "s3.example"
                                    << "S3.Example" << true;
        for (const char* host : {"localhost", "b.s3.localhost", "127.0.0.1", "127.3.2.1", "::1", "[::1]"})
            QTest::addRow("loopback %s, always", host) << "" << host << true;
        QTest::newRow("loopback, unless told") << "<-loopback>"
                                               << "127.0.0.1" << false;
        for (const char* host : {"127.example.com", "127.0.0.1.example", "127.0.0.256", "localhost.example"})
            QTest::addRow("%s, no loopback", host) << "" << host << false;
        QTest::newRow("empty") << ""
                               << "s3.amazonaws.com" << false;
    }
    void bypass() {
        QFETCH(QString, list);
        QFETCH(QString, host);
        QFETCH(bool, direct);
        QCOMPARE(BypassesProxy(list, host), direct);
    }
};

QTEST_GUILESS_MAIN(TestProxyList)
#include "TestProxyList.moc"
