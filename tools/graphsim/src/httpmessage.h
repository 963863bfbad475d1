/*
 * Holds requests and responses as plain values, passed between the connection, which parses and
 * writes them, and the code that answers. Headers are a list rather than a map, so order and
 * repeated names survive; lookups ignore case and scan from the front. Responses are built through
 * json(), raw() or empty() and can be given further headers before they are sent.
 */
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace GraphSim {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    // The second part of the request line as received; the parser does no decoding.
    QByteArray target;
    QByteArray version;
    HeaderList headers;
    QByteArray body;

    // Returns the first match. Absent and empty headers look the same here; hasHeader() tells them
    // apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    QList<QByteArray> headerValues(const QByteArray &name) const
    {
        QList<QByteArray> out;
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                out.append(h.second);
        }
        return out;
    }
};

/// The Content-Type of the service's JSON answers.
inline QByteArray jsonContentType()
{
    return QByteArrayLiteral("application/json; odata.metadata=minimal; odata.streaming=true; IEEE754Compatible=false; charset=utf-8");
}

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    // Overwrites the first match in place, keeping its position and the spelling of its name, so
    // setting a header twice leaves one entry.
    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = value;
                return;
            }
        }
        headers.append({name, value});
    }
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    static HttpResponse json(int status, const QJsonObject &object)
    {
        return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact), jsonContentType());
    }
    static HttpResponse raw(int status, const QByteArray &body, const QByteArray &contentType)
    {
        HttpResponse r;
        r.status = status;
        r.body = body;
        // An empty type leaves the header out instead of sending it blank.
        if (!contentType.isEmpty())
            r.setHeader("Content-Type", contentType);
        return r;
    }
    // Carries no Content-Type; the connection still writes "Content-Length: 0" for a status such
    // as 200, but not for 204.
    static HttpResponse empty(int status)
    {
        HttpResponse r;
        r.status = status;
        return r;
    }
};

const char *reasonPhrase(int status);

} // namespace GraphSim
