/*
 * Accepts connections, cuts their byte streams into requests, picks a reply for each and writes it
 * with the fault it asks for. onReadyRead() collects bytes until a request is complete, dispatch()
 * chooses the reply and records the request, respond() or drip() writes, and replied() frees the
 * connection for its next request. The busy flag in m_connections ties these steps together and
 * keeps replies in the order of the requests. It all runs from Qt's event loop, so a test must let
 * the loop spin, as waitForRequests() does, before anything is received.
 */
#include "support/servers/fake_http_server.h"

#include "support/async.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace vorela::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Other codes still give a valid status line, for example "HTTP/1.1 429 Status".
    default:
        return "Status";
    }
}

// Only %XX sequences are decoded; a "+" in a query stays a plus and does not become a space.
QString decode(const QByteArray &encoded) {
    return QUrl::fromPercentEncoding(encoded);
}

} // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

QList<QByteArray> HttpRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto &h : headers)
        names << h.first;
    return names;
}

QString HttpRequest::decodedPath() const {
    return decode(path);
}

Json HttpRequest::json() const {
    return parseJson(body);
}

FakeReply FakeReply::json(const Json &value, int status) {
    FakeReply r;
    r.status = status;
    r.body = dumpCompact(value);
    return r;
}

FakeReply FakeReply::text(QByteArray body, int status, QByteArray contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeReply FakeReply::empty(int status) {
    FakeReply r;
    r.status = status;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer: cannot listen on 127.0.0.1");
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied
        // each time.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            m_connections.insert(socket, Connection{});
            // By the time destroyed is emitted the socket is no longer usable, so its pointer
            // serves only as the key to remove.
            connect(socket, &QObject::destroyed, this,
                    [this, socket] { m_connections.remove(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

FakeHttpServer::~FakeHttpServer() {
    // Connections go first, while the table their clean-up touches still exists.
    delete m_server;
}

QString FakeHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Finds or appends a route. Patterns are compared as text, and dispatch() tries routes in the
// order they were added, so an earlier, broader pattern wins over a later one.
FakeHttpServer::Route &FakeHttpServer::routeFor(const QByteArray &method,
                                                const QString &pathPattern) {
    for (Route &r : m_routes)
        if (r.method == method && r.pattern == pathPattern)
            return r;
    Route r;
    r.method = method;
    r.pattern = pathPattern;
    r.regex = QRegularExpression(QRegularExpression::anchoredPattern(pathPattern));
    m_routes.push_back(std::move(r));
    return m_routes.back();
}

void FakeHttpServer::route(const QByteArray &method, const QString &pathPattern, Handler handler) {
    // Only the handler is replaced; replies already queued for the route stay and still go first.
    routeFor(method, pathPattern).handler = std::move(handler);
}

void FakeHttpServer::script(const QByteArray &method, const QString &pathPattern, FakeReply reply) {
    routeFor(method, pathPattern).scripted.push_back(std::move(reply));
}

void FakeHttpServer::clearScripts() {
    for (Route &r : m_routes)
        r.scripted.clear();
}

QList<HttpRequest> FakeHttpServer::requests(const QByteArray &method,
                                            const QString &pathPattern) const {
    const QRegularExpression regex(QRegularExpression::anchoredPattern(pathPattern));
    QList<HttpRequest> out;
    for (const HttpRequest &r : m_requests)
        if (r.method == method && regex.match(QString::fromLatin1(r.path)).hasMatch())
            out << r;
    return out;
}

bool FakeHttpServer::waitForRequests(int count, int maxMs) {
    return spinUntil([&] { return m_requests.size() >= count; }, maxMs);
}

void FakeHttpServer::close() {
    m_server->close();
    // Accepted sockets are children of the server, which is how they are found here.
    const auto sockets = m_server->findChildren<QTcpSocket *>();
    for (QTcpSocket *s : sockets)
        s->abort();
}

quint16 FakeHttpServer::closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer: cannot find a free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Runs on new data and again from replied(). While a request awaits its reply, new bytes are only
// added to the buffer.
void FakeHttpServer::onReadyRead(QTcpSocket *socket) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    Connection &conn = *found;
    conn.buffer += socket->readAll();
    // One request at a time per connection: the next is parsed after this one's reply.
    while (!conn.busy) {
        const QByteArray &buffer = conn.buffer;
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        HttpRequest request;
        // value() gives an empty array when a part is absent, so a malformed request line does not
        // index out of range.
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        const QByteArray target = start.value(1);
        const qsizetype q = target.indexOf('?');
        // A target of "/a?x=1&y" gives path "/a", rawQuery "x=1&y" and the pairs (x, 1) and (y,
        // empty).
        request.path = q < 0 ? target : target.left(q);
        request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        if (!request.rawQuery.isEmpty()) {
            for (const QByteArray &pair : request.rawQuery.split('&')) {
                const qsizetype eq = pair.indexOf('=');
                request.query.append({decode(eq < 0 ? pair : pair.left(eq)),
                                      eq < 0 ? QString() : decode(pair.mid(eq + 1))});
            }
        }
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray value = line.mid(colon + 1);
            // Only the separator after the colon goes; the value keeps any trailing space.
            while (value.startsWith(' ') || value.startsWith('\t'))
                value.remove(0, 1);
            const QByteArray name = line.left(colon);
            // Trimmed for the number only; the recorded header keeps its spaces. Without this
            // header the length stays 0 and the body is empty.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.trimmed().toLongLong();
            request.headers.append({name, value});
        }
        const qsizetype bodyStart = headEnd + 4;
        // With headEnd at 60 and a length of 10, 74 bytes are needed. Until then nothing is
        // removed, and the head is parsed anew when more arrives.
        if (buffer.size() < bodyStart + length)
            return;
        request.body = buffer.mid(bodyStart, length);
        conn.buffer.remove(0, bodyStart + length);
        // This must come before dispatch(): an immediate reply clears the flag through replied()
        // inside that call, and setting it afterwards would block the connection for good.
        conn.busy = true;
        dispatch(socket, std::move(request));
    }
}

void FakeHttpServer::dispatch(QTcpSocket *socket, HttpRequest request) {
    const QString path = QString::fromLatin1(request.path);
    FakeReply reply = FakeReply::json(Json{{"error", "no route"}}, 404);
    for (Route &r : m_routes) {
        if (r.method != request.method)
            continue;
        const QRegularExpressionMatch match = r.regex.match(path);
        if (!match.hasMatch())
            continue;
        // Group 0 is the whole match, so captures start at 1. Decoding after matching lets "a%2Fb"
        // pass as one path segment and reach the handler as "a/b".
        for (int i = 1; i <= r.regex.captureCount(); ++i)
            request.args << decode(match.captured(i).toLatin1());
        // A route with an empty queue and no handler is passed over, so a later route may answer,
        // or else the 404 above stands.
        if (!r.scripted.empty()) {
            reply = std::move(r.scripted.front());
            r.scripted.pop_front();
        } else if (r.handler) {
            reply = r.handler(request);
        } else {
            continue;
        }
        break;
    }
    // Recorded after the handler ran, so a handler does not yet find its own request in
    // requests(), but before the reply is written, so a client that has its answer is sure to be
    // in the list.
    m_requests.append(request);
    emit requestReceived(m_requests.last());

    // The connection stays busy, so further requests on it are not parsed either.
    if (reply.silent)
        return;
    if (reply.delay.count() > 0) {
        // The socket is the timer's context: a connection gone meanwhile gets nothing.
        QTimer::singleShot(reply.delay, socket, [this, socket, reply] { respond(socket, reply); });
        return;
    }
    respond(socket, reply);
}

void FakeHttpServer::respond(QTcpSocket *socket, const FakeReply &reply) {
    if (reply.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    if (!reply.body.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    // Sent even for an empty body: the connection stays open after a reply, and the length tells
    // the client where it ends.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    if (reply.drip.count() > 0 && !reply.body.isEmpty()) {
        socket->write(out);
        drip(socket, reply.body, reply.drip);
        return;
    }
    out += reply.body;
    socket->write(out);
    replied(socket);
}

void FakeHttpServer::drip(QTcpSocket *socket, QByteArray body, std::chrono::milliseconds every) {
    // The timer belongs to the socket: a connection the client dropped stops the drip.
    auto *timer = new QTimer(socket);
    // Shared because the lambda's own captures are const, and the count must last from one tick to
    // the next.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, body] {
        socket->write(body.mid(*sent, 1));
        // A body of 3 bytes at 100 ms goes out at about 100, 200 and 300 ms; the third tick falls
        // through and ends the drip.
        if (++*sent < body.size())
            return;
        timer->stop();
        // The timer is still emitting its signal here, so it cannot be deleted directly.
        timer->deleteLater();
        replied(socket);
    });
    timer->start(every);
}

void FakeHttpServer::replied(QTcpSocket *socket) {
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    found->busy = false;
    // Bytes already buffered raise no new readyRead, so parsing has to be started again. It goes
    // through the event loop because an immediate reply gets here from within the loop in
    // onReadyRead(), which must not be re-entered.
    if (socket->bytesAvailable() > 0 || !found->buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { onReadyRead(socket); });
}

} // namespace vorela::test
