#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests and the demo: replies are scripted per
// route, every request is recorded byte-exactly (method, path and query as sent, headers in
// order with their values untouched, body), and faults can be injected (a delay, a hang-up,
// no reply at all).
//
// It sits on QTcpServer rather than QHttpServer: QHttpServer 6.4 trims header values (so
// "Bearer " cannot be told from "Bearer") and writing a delayed reply after the client gave
// up crashes it. Here a delayed reply to a connection that is gone is simply dropped.
// A dripping reply sends its head at once and then its body one byte at a time, as a
// service that is slow but never quite silent does.
//
// Routing: route(method, pattern, handler) matches the whole percent-encoded path (as sent,
// without the query) against an ECMAScript-style regular expression; capture groups are
// handed to the handler decoded, in HttpRequest::args. One-shot replies queued with
// script() for a route answer before its handler, first in first out. A request that no
// route matches gets 404 {"error":"no route"}.

#include "core/storage/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace vorela::test {

struct HttpRequest {
    QByteArray method;                            // "GET", "POST", "DELETE", ...
    QByteArray path;                              // as sent: percent-encoded, no query
    QByteArray rawQuery;                          // as sent, without "?" (empty when none)
    QList<QPair<QString, QString>> query;         // decoded name/value pairs, in order
    QList<QPair<QByteArray, QByteArray>> headers; // in order; values exactly as sent
    QByteArray body;
    QStringList args; // the route's capture groups, percent-decoded

    // The first header of that name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray &name) const;
    // Names of all headers, in order.
    QList<QByteArray> headerNames() const;
    // The path percent-decoded.
    QString decodedPath() const;
    // The body parsed as JSON with its key order kept (throws FormatError on bad JSON).
    Json json() const;
};

struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::chrono::milliseconds delay{0}; // answer only after this long
    bool hangUp = false;                // close the connection instead of answering
    bool silent = false;                // never answer (the client's time limit decides)
    std::chrono::milliseconds drip{0};  // the body goes out a byte at a time, this far apart

    static FakeReply json(const Json &value, int status = 200);
    static FakeReply text(QByteArray body, int status = 200,
                          QByteArray contentType = "text/plain; charset=utf-8");
    static FakeReply empty(int status);
    FakeReply after(std::chrono::milliseconds d) const {
        FakeReply r = *this;
        r.delay = d;
        return r;
    }
    FakeReply dripping(std::chrono::milliseconds every) const {
        FakeReply r = *this;
        r.drip = every;
        return r;
    }
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const HttpRequest &request)>;

    // Listens on 127.0.0.1 on a free port at once; aborts the test run if it cannot.
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString url() const;

    // Adds a route; a route with the same method and pattern is replaced.
    void route(const QByteArray &method, const QString &pathPattern, Handler handler);
    // Queues a one-shot reply for the route with that method and pattern (which need not
    // have a handler).
    void script(const QByteArray &method, const QString &pathPattern, FakeReply reply);
    // Drops every one-shot reply still queued.
    void clearScripts();

    // Every request received so far, in arrival order.
    const QList<HttpRequest> &requests() const { return m_requests; }
    // Those whose method equals and whose encoded path matches the pattern.
    QList<HttpRequest> requests(const QByteArray &method, const QString &pathPattern) const;
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until `count` requests have arrived in all (a guard of maxMs).
    bool waitForRequests(int count, int maxMs = 10000);

    // Stops listening and drops every open connection.
    void close();

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static quint16 closedPort();

signals:
    void requestReceived(const vorela::test::HttpRequest &request);

private:
    struct Route {
        QByteArray method;
        QString pattern;
        QRegularExpression regex;
        Handler handler;
        std::deque<FakeReply> scripted;
    };
    Route &routeFor(const QByteArray &method, const QString &pathPattern);
    void onReadyRead(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, HttpRequest request);
    void respond(QTcpSocket *socket, const FakeReply &reply);
    // Writes the body a byte at a time, then takes the connection's next request.
    void drip(QTcpSocket *socket, QByteArray body, std::chrono::milliseconds every);
    // The reply is out: the connection takes its next request.
    void replied(QTcpSocket *socket);

    struct Connection {
        QByteArray buffer; // received, not yet parsed
        bool busy = false; // a request is waiting for its reply
    };

    QTcpServer *m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    quint16 m_port = 0;
    std::deque<Route> m_routes;
    QList<HttpRequest> m_requests;
};

} // namespace vorela::test
