/*
 * Writes JSON straight into a byte array, without building a QJsonDocument. JsonFields::write()
 * emits its named fields in their stored order, then the members already held as JSON text, and
 * uses JsonWriter for names and values. append() picks the form by type and recurses through
 * appendObject() and appendArray() for nested values. Everything is added at the end of the
 * caller's buffer, so what it held before is kept.
 */
#include "jsonwriter.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace GraphSim {

// The text must be a whole member, name and value, without a comma, since write() adds the commas.
// Such members are not seen by contains() or toObject().
void JsonFields::appendRaw(const char *member, qsizetype length)
{
    m_raw.append({member, length});
}

// Limits the search to the first `first` fields, or to none of them if it is 0; a negative value
// searches all. The name must not be empty, because its first character is compared ahead of the
// full text.
bool JsonFields::contains(QLatin1String name, qsizetype first) const
{
    const qsizetype n = first < 0 ? m_fields.size() : qMin(first, m_fields.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString &field = m_fields[i].name;
        if (field.size() == name.size() && field.front().unicode() == uchar(name.data()[0]) && field == name)
            return true;
    }
    return false;
}

QJsonObject JsonFields::toObject() const
{
    QJsonObject out;
    // With a repeated name the later field wins here, whereas write() emits both. An undefined
    // value leaves no entry.
    for (const auto &f : m_fields)
        out.insert(f.name, f.isText ? QJsonValue(f.text) : f.value);
    return out;
}

void JsonFields::write(QByteArray &out) const
{
    out += '{';
    bool first = true;
    for (const auto &f : m_fields) {
        // Skipped before `first` is touched, so an omitted field leaves no stray comma.
        if (!f.isText && f.value.isUndefined())
            continue;
        if (!first)
            out += ',';
        first = false;
        JsonWriter::appendString(out, f.name);
        out += ':';
        if (f.isText)
            JsonWriter::appendString(out, f.text);
        else
            JsonWriter::append(out, f.value);
    }
    // The members kept as JSON text, their commas and the closing brace are
    // copied into room made for them at once.
    qsizetype room = 1;
    // One byte per comma plus one for the brace, which is one too many when no field came before.
    // Raw members of 5 and 7 bytes alone reserve 15 and use 14; the final truncate() drops the
    // rest.
    for (const auto &member : m_raw)
        room += member.second + 1;
    const qsizetype mark = out.size();
    out.resize(mark + room);
    char *to = out.data() + mark;
    for (const auto &member : m_raw) {
        if (!first)
            *to++ = ',';
        first = false;
        std::memcpy(to, member.first, size_t(member.second));
        to += member.second;
    }
    *to++ = '}';
    out.truncate(to - out.constData());
}

namespace JsonWriter {

void appendString(QByteArray &out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    // Most texts are ASCII with nothing to escape: written, quotes and all,
    // into room made at once and without a UTF-8 copy.
    const qsizetype mark = out.size();
    // Enough for one byte per character and two quotes, which holds only as long as the text is
    // plain ASCII.
    out.resize(mark + text.size() + 2);
    char *to = out.data() + mark;
    *to++ = '"';
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u < 0x20 || u == '"' || u == '\\') {
            plain = false;
            break;
        }
        *to++ = char(u);
    }
    if (plain) {
        *to = '"';
        return;
    }
    // Drops what the fast path copied but keeps the opening quote, then starts over from UTF-8.
    out.truncate(mark + 1);
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const char *run = p; // start of the bytes not written yet
    for (; p < end; ++p) {
        const uchar c = uchar(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the stretch before the character to be escaped and restarts after it: for a"b
        // this writes a, then the escaped quote, and b follows after the loop. Bytes from 0x80 up
        // pass unchanged as UTF-8.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(run, end - run);
    out += '"';
}

void appendObject(QByteArray &out, const QJsonObject &object)
{
    out += '{';
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        append(out, it.value());
    }
    out += '}';
}

void appendArray(QByteArray &out, const QJsonArray &array)
{
    out += '[';
    bool first = true;
    for (const QJsonValue &v : array) {
        if (!first)
            out += ',';
        first = false;
        append(out, v);
    }
    out += ']';
}

void append(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    // An undefined value inside an array or object becomes null, which keeps the output valid;
    // write() leaves such fields out before they get here.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        // Whole numbers below 2^53 in size are exact in a double and are written as integers, so
        // 3.0 gives 3 and a million gives 1000000 without an exponent. Others get the shortest
        // digits that read back to the same value.
        const double d = value.toDouble();
        if (!std::isfinite(d))
            out += "null"; // JSON has no infinities, as QJsonDocument writes them
        else if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            out += QByteArray::number(qint64(d));
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array:
        appendArray(out, value.toArray());
        break;
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        break;
    }
}

} // namespace JsonWriter

} // namespace GraphSim
