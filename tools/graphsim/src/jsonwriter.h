#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QVarLengthArray>
#include <QString>

#include <utility>

namespace GraphSim {

/// The members of one JSON object in the order they are written. Delta and
/// listing pages of many thousands of objects are written from these straight
/// to bytes; building a QJsonObject per object and serialising it costs several
/// times more.
class JsonFields
{
public:
    void reserve(qsizetype n) { m_fields.reserve(n); }
    /// Adds a member known not to be there yet.
    void append(const QString &name, const QJsonValue &value) { m_fields.append(Field{name, value, {}, false}); }
    /// Adds a text member known not to be there yet; kept as the text itself,
    /// which spares the copies a QJsonValue makes of it.
    void append(const QString &name, const QString &text) { m_fields.append(Field{name, {}, text, true}); }
    /// Adds a member already written as JSON text ("name":value); the text
    /// must outlive this object.
    void appendRaw(const char *member, qsizetype length);
    qsizetype size() const { return m_fields.size(); }
    /// Whether one of the first `first` members (all: -1) has that name.
    bool contains(QLatin1String name, qsizetype first = -1) const;

    QJsonObject toObject() const;
    /// Compact JSON, the same document QJsonDocument would write (members in this order).
    void write(QByteArray &out) const;

private:
    struct Field {
        QString name;
        QJsonValue value; // when not text
        QString text;
        bool isText;
    };
    QVarLengthArray<Field, 16> m_fields;
    QVarLengthArray<std::pair<const char *, qsizetype>, 40> m_raw; // members as JSON text, not copied
};

namespace JsonWriter {
void append(QByteArray &out, const QJsonValue &value);
void appendString(QByteArray &out, QStringView text);
void appendObject(QByteArray &out, const QJsonObject &object);
void appendArray(QByteArray &out, const QJsonArray &array);
} // namespace JsonWriter

} // namespace GraphSim
