/*
 * Turns contacts into vCard text and back. Writing builds each property as one logical line,
 * escapes its value and hands it to the folding step, which adds the line ends. Reading runs the
 * other way: physical lines are unfolded, each is split into name, parameters and value, and the
 * result is applied to the contact being built between BEGIN and END. Properties without a field
 * of their own are kept undecoded as customs, which the writer puts out again without escaping
 * them a second time. Most work is done on UTF-8 bytes, with conversion to QString at the end.
 */
#include "cardfilevcardconverter.h"
#include "cardfilelogging.h"

#include <QMap>
#include <QStringDecoder>

namespace Cardfile {

namespace {

// ---------------------------------------------------------------- writing

QByteArray escapeValue(const QString &value)
{
    // Working byte by byte is fine for UTF-8, because the bytes of a multi-byte character never
    // equal an ASCII character such as ',' or ';'.
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        case '\n': out += "\\n"; break;
        case '\r':
            // The CR of a CRLF pair is dropped here and the LF that follows writes the escape, so
            // the pair gives one "\\n" and not two. A CR on its own gives one as well.
            if (i + 1 < utf8.size() && utf8.at(i + 1) == '\n')
                break;
            out += "\\n";
            break;
        default: out += c; break;
        }
    }
    return out;
}

// Each value is escaped before joining, so that only the separators between values stay bare:
// "a;b" and "c" joined with ';' give "a\\;b;c", which splitEscaped() takes apart into two again.
QByteArray joinEscaped(const QStringList &values, char separator)
{
    QByteArrayList parts;
    for (const QString &v : values)
        parts << escapeValue(v);
    return parts.join(separator);
}

/** A parameter value, quoted when it holds separators; quotes and line ends as RFC 6868 writes them. */
QByteArray paramValue(const QString &value)
{
    QByteArray out;
    bool quote = false;
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '^': out += "^^"; break;
        case '"': out += "^'"; break;
        case '\n': out += "^n"; break;
        case '\r': break;
        case ':':
        case ';':
        case ',':
            quote = true;
            out += c;
            break;
        default: out += c; break;
        }
    }
    // Quotes inside the value have become "^'" by now, so the pair added here is the only one and
    // parseLine() can rely on it to find where the value ends.
    return quote ? '"' + out + '"' : out;
}

/** A raw value with each of its line ends (CRLF, LF or CR) written as the escape "\\n". */
QByteArray rawValueOnOneLine(QByteArray value)
{
    if (!value.contains('\n') && !value.contains('\r'))
        return value;
    // CRLF has to go first; replacing LF and CR separately would turn each pair into two escapes.
    value.replace("\r\n", "\\n").replace('\n', "\\n").replace('\r', "\\n");
    return value;
}

/** Folds a content line at 75 octets, never inside a UTF-8 sequence, and ends it with CRLF. */
void appendFolded(QByteArray &out, const QByteArray &line)
{
    constexpr qsizetype Limit = 75;
    qsizetype pos = 0;
    qsizetype room = Limit;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        // The octet at cut would start the next piece. While it is a UTF-8 continuation byte
        // (10xxxxxx) the cut moves back to the start of the character: with a three-byte character
        // at octets 74 to 76, cut goes from 75 to 74.
        while (cut > pos && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        // Happens when there are nothing but continuation bytes, which is not valid UTF-8. Cutting
        // at the full width keeps pos moving; otherwise the loop would not end.
        if (cut == pos)
            cut = pos + room;
        out += line.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        room = Limit - 1;
    }
    out += line.mid(pos);
    out += "\r\n";
}

// Lists the names in table order, whatever order the flags were set in. Pref is not in the table
// because writeCard() writes it as a PREF parameter: Work | Fax | Pref gives "work,fax" here and
// ";PREF=1" there. No known flag gives an empty result, and the caller then leaves TYPE out.
QByteArray phoneTypes(PhoneNumber::Type type)
{
    static const QList<QPair<PhoneNumber::TypeFlag, const char *>> names = {
        {PhoneNumber::Home, "home"}, {PhoneNumber::Work, "work"}, {PhoneNumber::Cell, "cell"},
        {PhoneNumber::Voice, "voice"}, {PhoneNumber::Fax, "fax"}, {PhoneNumber::Pager, "pager"},
        {PhoneNumber::Text, "text"}, {PhoneNumber::Textphone, "textphone"}, {PhoneNumber::Video, "video"},
        {PhoneNumber::Msg, "msg"}, {PhoneNumber::Bbs, "bbs"}, {PhoneNumber::Modem, "modem"},
        {PhoneNumber::Car, "car"}, {PhoneNumber::Isdn, "isdn"}, {PhoneNumber::Pcs, "pcs"},
    };
    QByteArrayList list;
    for (const auto &n : names) {
        if (type & n.first)
            list << n.second;
    }
    return list.join(',');
}

// Works like phoneTypes(), with Pref again left to the caller.
QByteArray addressTypes(Address::Type type)
{
    static const QList<QPair<Address::TypeFlag, const char *>> names = {
        {Address::Home, "home"}, {Address::Work, "work"}, {Address::Dom, "dom"},
        {Address::Intl, "intl"}, {Address::Postal, "postal"}, {Address::Parcel, "parcel"},
    };
    QByteArrayList list;
    for (const auto &n : names) {
        if (type & n.first)
            list << n.second;
    }
    return list.join(',');
}

// Appends one complete card to out, so several calls in a row build a file of cards. Apart from
// BEGIN, VERSION, FN and END, a property is written only when the contact has something for it.
void writeCard(QByteArray &out, const Addressee &a)
{
    auto line = [&out](const QByteArray &l) { appendFolded(out, l); };
    line("BEGIN:VCARD");
    line("VERSION:4.0");
    if (!a.uid().isEmpty())
        line("UID:" + escapeValue(a.uid()));
    // FN is required; a card without any name gets its preferred e-mail address.
    QString fn = a.assembledName();
    if (fn.isEmpty())
        fn = a.preferredEmail();
    // Written even when there is neither a name nor an e-mail address, with an empty value.
    line("FN:" + escapeValue(fn));
    if (!a.familyName().isEmpty() || !a.givenName().isEmpty() || !a.additionalName().isEmpty() || !a.prefix().isEmpty()
        || !a.suffix().isEmpty()) {
        // The order is fixed by the format and matched by the indexes in applyLine(). Empty parts
        // keep their place: family name "A" and given name "B" give "N:A;B;;;".
        line("N:" + joinEscaped({a.familyName(), a.givenName(), a.additionalName(), a.prefix(), a.suffix()}, ';'));
    }
    if (!a.nickName().isEmpty())
        line("NICKNAME:" + escapeValue(a.nickName()));
    // An unset birthday is an invalid QDate and is left out.
    if (a.birthday().isValid())
        line("BDAY:" + a.birthday().toString(QStringLiteral("yyyyMMdd")).toLatin1());
    for (const Address &adr : a.addresses()) {
        QByteArray l = "ADR";
        const QByteArray types = addressTypes(adr.type());
        if (!types.isEmpty())
            l += ";TYPE=" + types;
        if (adr.type() & Address::Pref)
            l += ";PREF=1";
        // The label is a parameter and not part of the value, so it needs parameter quoting
        // instead of backslash escapes.
        if (!adr.label().isEmpty())
            l += ";LABEL=" + paramValue(adr.label());
        l += ':' + joinEscaped({adr.postOfficeBox(), adr.extended(), adr.street(), adr.locality(), adr.region(), adr.postalCode(), adr.country()}, ';');
        line(l);
    }
    for (const PhoneNumber &tel : a.phoneNumbers()) {
        QByteArray l = "TEL;VALUE=text";
        const QByteArray types = phoneTypes(tel.type());
        if (!types.isEmpty())
            l += ";TYPE=" + types;
        if (tel.type() & PhoneNumber::Pref)
            l += ";PREF=1";
        line(l + ':' + escapeValue(tel.number()));
    }
    for (const Email &email : a.emailList()) {
        QByteArray l = "EMAIL";
        QByteArrayList types;
        for (const QString &t : email.types())
            types << paramValue(t.toLower());
        if (!types.isEmpty())
            l += ";TYPE=" + types.join(',');
        if (email.isPreferred())
            l += ";PREF=1";
        line(l + ':' + escapeValue(email.mail()));
    }
    if (!a.title().isEmpty())
        line("TITLE:" + escapeValue(a.title()));
    if (!a.role().isEmpty())
        line("ROLE:" + escapeValue(a.role()));
    if (!a.organization().isEmpty() || !a.department().isEmpty()) {
        // The organization comes first even when it is empty; ";X" keeps the department in second
        // place, where applyLine() looks for it.
        QByteArray org = "ORG:" + escapeValue(a.organization());
        if (!a.department().isEmpty())
            org += ';' + escapeValue(a.department());
        line(org);
    }
    if (!a.categories().isEmpty())
        line("CATEGORIES:" + joinEscaped(a.categories(), ','));
    if (!a.note().isEmpty())
        line("NOTE:" + escapeValue(a.note()));
    const Picture photo = a.photo();
    if (!photo.isEmpty()) {
        // A picture with a URL is written as that URI, without escaping: backslashes would become
        // part of the address.
        if (!photo.isIntern()) {
            // Line ends have no place in a URI; percent-encoded they keep the card whole.
            QByteArray url = photo.url().toUtf8();
            url.replace('\r', "%0D").replace('\n', "%0A");
            line("PHOTO:" + url);
        } else {
            // The image type names a media subtype; anything else in it is dropped.
            QByteArray type;
            // Characters such as ';' or ',' would shift where the data: URI's type and content
            // begin. "svg+xml" passes unchanged, while "p;ng" becomes "png".
            for (const char c : photo.type().toLower().toLatin1()) {
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')
                    type += c;
            }
            if (type.isEmpty())
                type = "jpeg";
            line("PHOTO:data:image/" + type + ";base64," + photo.rawData().toBase64());
        }
    }
    for (const auto &custom : a.customs()) {
        // Customs are kept in vCard form; a line end inside one would end
        // the property (and could end the card), so it is written as the
        // escape that stands for it, and a name loses it altogether.
        QByteArray name = custom.first.toUtf8();
        name.replace('\r', QByteArray()).replace('\n', QByteArray());
        // Without a name the line would start with its colon, and parseLine() refuses such a line.
        if (name.isEmpty())
            continue;
        // The name may hold a group and parameters, since applyLine() stores everything left of
        // the colon in it. The value is already escaped, so only line ends are treated.
        line(name + ':' + rawValueOnOneLine(custom.second.toUtf8()));
    }
    line("END:VCARD");
}

// ---------------------------------------------------------------- reading

struct ContentLine
{
    QByteArray group;
    QByteArray name; // upper case
    // Lets an unknown property be written back with its group, parameters and original spelling.
    QByteArray rawLeft; // everything before the value, as written
    QMultiMap<QByteArray, QByteArray> params; // names upper case, values as read (unquoted)
    QByteArray value;

    // Gathers all values of a parameter in the order written, whether it was repeated or given as
    // a comma list: "TYPE=home;TYPE=Work,fax" gives home, work, fax. The values are lower-cased
    // for comparison, so text whose case or commas matter, such as LABEL, is read from params
    // directly.
    QList<QByteArray> paramValues(const QByteArray &param) const
    {
        QList<QByteArray> result;
        const QList<QByteArray> values = params.values(param);
        // QMultiMap gives the last inserted first.
        for (auto it = values.crbegin(); it != values.crend(); ++it) {
            for (const QByteArray &v : it->split(','))
                result << v.trimmed().toLower();
        }
        return result;
    }
    bool hasType(const char *type) const
    {
        return paramValues("TYPE").contains(QByteArray(type));
    }
};

// Undoes the caret escapes of paramValue(): "^n" gives a line feed, "^'" a quote and "^^" a caret.
// Going left to right and skipping both characters matters: "^^n" is a caret followed by the
// letter n, not a line feed. A caret before any other character, or at the end, stays as it is.
QByteArray decodeParamValue(const QByteArray &v)
{
    if (!v.contains('^'))
        return v;
    QByteArray out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v.at(i) == '^' && i + 1 < v.size()) {
            const char n = v.at(i + 1);
            if (n == 'n' || n == 'N') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == '\'') {
                out += '"';
                ++i;
                continue;
            }
            if (n == '^') {
                out += '^';
                ++i;
                continue;
            }
        }
        out += v.at(i);
    }
    return out;
}

/** Splits one unfolded line; false when it has no colon outside quotes. */
bool parseLine(const QByteArray &line, ContentLine &out)
{
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted) {
            // Only the first colon outside quotes divides the line, so later ones belong to the
            // value, as in "URL:http:" followed by the rest of an address.
            colon = i;
            break;
        }
    }
    // Rejects a line without such a colon and one that starts with it, which has no name.
    // parseVCards() counts these lines as skipped.
    if (colon <= 0)
        return false;
    out.rawLeft = line.left(colon);
    out.value = line.mid(colon + 1);
    // Name and parameters, separated by ';' outside quotes.
    QList<QByteArray> pieces;
    QByteArray current;
    quoted = false;
    // Quotes are kept in the pieces at this stage and removed below. 'ADR;LABEL="a;b"' gives the
    // two pieces 'ADR' and 'LABEL="a;b"', not three.
    for (const char c : out.rawLeft) {
        if (c == '"') {
            quoted = !quoted;
            current += c;
        } else if (c == ';' && !quoted) {
            pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    pieces << current;
    QByteArray name = pieces.takeFirst().trimmed();
    // A name may have a group before a dot: "item1.TEL" has the group "item1" and the name "TEL".
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        out.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    out.name = name.toUpper();
    if (out.name.isEmpty())
        return false;
    for (const QByteArray &piece : pieces) {
        const qsizetype eq = piece.indexOf('=');
        QByteArray pname, pvalue;
        if (eq < 0) {
            // vCard 2.1 bare parameters ("HOME", "BASE64").
            pvalue = piece.trimmed();
            const QByteArray upper = pvalue.toUpper();
            // An encoding name standing alone is recorded as ENCODING, anything else as a TYPE.
            // "TEL;HOME;VOICE" therefore reads like "TEL;TYPE=HOME;TYPE=VOICE".
            if (upper == "BASE64" || upper == "QUOTED-PRINTABLE" || upper == "B" || upper == "8BIT")
                pname = "ENCODING";
            else
                pname = "TYPE";
        } else {
            pname = piece.left(eq).trimmed().toUpper();
            pvalue = piece.mid(eq + 1);
        }
        // Quotes may enclose the whole value or each of a list of values.
        QByteArray unquoted;
        for (const char c : pvalue) {
            if (c != '"')
                unquoted += c;
        }
        // The enclosing quotes have to be gone before decoding, since decoding can produce quotes
        // that belong to the text.
        out.params.insert(pname, decodeParamValue(unquoted));
    }
    return true;
}

// Undoes escapeValue(): a backslash with n or N gives a line feed, and with any other character
// that character itself. A lone backslash at the end is kept. Structured and list values must be
// split before they come here, because afterwards an escaped separator looks like a real one.
QString unescapeValue(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\' && i + 1 < raw.size()) {
            const char n = raw.at(++i);
            if (n == 'n' || n == 'N')
                out += '\n';
            else
                out += n;
            continue;
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

/** Splits on an unescaped separator, keeping escapes for the later unescape. */
QList<QByteArray> splitEscaped(const QByteArray &raw, char separator)
{
    QList<QByteArray> parts;
    QByteArray current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\' && i + 1 < raw.size()) {
            current += c;
            current += raw.at(++i);
        } else if (c == separator) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// Splits on ';' and unescapes each part, then pads with empty strings so that callers can use the
// indexes 0 to count - 1 without checking. "A;B" with count 5 gives A, B and three empty strings.
// Parts beyond count stay in the list.
QStringList structured(const QByteArray &raw, int count)
{
    QStringList result;
    for (const QByteArray &part : splitEscaped(raw, ';'))
        result << unescapeValue(part);
    while (result.size() < count)
        result << QString();
    return result;
}

// Splits on ',' and drops blank items, so "a, ,b" gives a and b, and an empty value gives an empty
// list.
QStringList listValue(const QByteArray &raw)
{
    QStringList result;
    for (const QByteArray &part : splitEscaped(raw, ',')) {
        const QString v = unescapeValue(part).trimmed();
        if (!v.isEmpty())
            result << v;
    }
    return result;
}

// Replaces "=" and two hex digits by the byte they name, so "=C3=A9" becomes two bytes that form
// one UTF-8 character. An "=" without two hex digits after it is kept as text. Soft line breaks
// are already gone, since unfoldLines() removes them.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Accepts the basic and the extended form, with or without a time: "2001-02-03T04:05" is cut to
// "2001-02-03" and then becomes "20010203". Other lengths, such as the six digits of a year and
// month, and impossible days give an invalid date, which leaves the birthday unset.
QDate parseDate(const QByteArray &rawValue)
{
    QByteArray v = rawValue.trimmed();
    const qsizetype t = v.indexOf('T');
    if (t >= 0)
        v = v.left(t);
    if (v.startsWith("--"))
        return {}; // a date without a year cannot be held
    v.replace('-', "");
    if (v.size() != 8)
        return {};
    return QDate::fromString(QString::fromLatin1(v), QStringLiteral("yyyyMMdd"));
}

// Combines the flags of the TYPE values. Names outside the table add no flag, and a number without
// TYPE ends up with no flags instead of the Home that PhoneNumber defaults to, so writing it again
// does not add a type.
PhoneNumber::Type phoneTypeFrom(const ContentLine &l)
{
    static const QMap<QByteArray, PhoneNumber::TypeFlag> names = {
        {"home", PhoneNumber::Home}, {"work", PhoneNumber::Work}, {"cell", PhoneNumber::Cell},
        {"voice", PhoneNumber::Voice}, {"fax", PhoneNumber::Fax}, {"pager", PhoneNumber::Pager},
        {"text", PhoneNumber::Text}, {"textphone", PhoneNumber::Textphone}, {"video", PhoneNumber::Video},
        {"msg", PhoneNumber::Msg}, {"bbs", PhoneNumber::Bbs}, {"modem", PhoneNumber::Modem},
        {"car", PhoneNumber::Car}, {"isdn", PhoneNumber::Isdn}, {"pcs", PhoneNumber::Pcs},
        {"pref", PhoneNumber::Pref},
    };
    PhoneNumber::Type type;
    for (const QByteArray &t : l.paramValues("TYPE"))
        type |= names.value(t, PhoneNumber::TypeFlag(0));
    if (!l.params.values("PREF").isEmpty())
        type |= PhoneNumber::Pref;
    return type;
}

// The address counterpart of phoneTypeFrom(): unknown names add no flag, and without TYPE the
// result has no flags.
Address::Type addressTypeFrom(const ContentLine &l)
{
    static const QMap<QByteArray, Address::TypeFlag> names = {
        {"home", Address::Home}, {"work", Address::Work}, {"dom", Address::Dom},
        {"intl", Address::Intl}, {"postal", Address::Postal}, {"parcel", Address::Parcel},
        {"pref", Address::Pref},
    };
    Address::Type type;
    for (const QByteArray &t : l.paramValues("TYPE"))
        type |= names.value(t, Address::TypeFlag(0));
    if (!l.params.values("PREF").isEmpty())
        type |= Address::Pref;
    return type;
}

// Covers both ways of marking an e-mail: "pref" among the TYPE values, or a PREF parameter whose
// value is 1.
bool isPreferred(const ContentLine &l)
{
    if (l.hasType("pref"))
        return true;
    const QList<QByteArray> pref = l.paramValues("PREF");
    return !pref.isEmpty() && pref.first() == "1";
}

// Tries the forms in turn: a data: URI, then a value declared as base64 by ENCODING, then a plain
// URL. Where an encoded form yields no bytes the picture stays empty, and the undecodable text is
// not mistaken for a URL.
Picture readPhoto(const ContentLine &l)
{
    Picture picture;
    const QByteArray value = l.value.trimmed();
    const QList<QByteArray> encoding = l.paramValues("ENCODING");
    if (value.startsWith("data:")) {
        const qsizetype comma = value.indexOf(',');
        if (comma < 0)
            return picture;
        // For "data:image/png;base64,AAAA" the comma is at index 21, so meta is the 16 characters
        // "image/png;base64", the type becomes "png" and the payload "AAAA" decodes to three
        // bytes.
        const QByteArray meta = value.mid(5, comma - 5);
        QByteArray type = meta.split(';').value(0).toLower();
        if (type.startsWith("image/"))
            type = type.mid(6);
        const QByteArray payload = value.mid(comma + 1);
        QByteArray data;
        if (meta.toLower().contains(";base64"))
            data = QByteArray::fromBase64(payload);
        else
            data = QByteArray::fromPercentEncoding(payload);
        if (!data.isEmpty())
            picture.setRawData(data, QString::fromLatin1(type));
        return picture;
    }
    if (encoding.contains("b") || encoding.contains("base64")) {
        QByteArray type;
        // The first TYPE value is taken as the image type; without one it stays empty, and
        // writeCard() then falls back to "jpeg".
        for (const QByteArray &t : l.paramValues("TYPE")) {
            type = t;
            break;
        }
        if (type.startsWith("image/"))
            type = type.mid(6);
        const QByteArray data = QByteArray::fromBase64(value);
        if (!data.isEmpty())
            picture.setRawData(data, QString::fromLatin1(type));
        return picture;
    }
    if (!value.isEmpty())
        picture.setUrl(QString::fromUtf8(value));
    return picture;
}

// Turns physical lines into logical ones, so that parseLine() sees each property whole. Blank
// lines are kept here and skipped by parseVCards().
QList<QByteArray> unfoldLines(const QByteArray &data)
{
    QByteArray text = data;
    // CRLF is reduced first; treating its CR separately would put an empty line after each real
    // one and break the joining below.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines;
    for (const QByteArray &physical : text.split('\n')) {
        if ((physical.startsWith(' ') || physical.startsWith('\t')) && !lines.isEmpty()) {
            // Removes just the one blank that marks the continuation; further blanks belong to the
            // text.
            lines.last() += physical.mid(1);
            continue;
        }
        // A quoted-printable value (vCard 2.1) continues after a soft break "=".
        if (!lines.isEmpty() && lines.last().endsWith('=') && lines.last().toUpper().contains("QUOTED-PRINTABLE")) {
            // The "=" marks the break and is not content: "ab=" followed by "cd" becomes "abcd".
            // The check for QUOTED-PRINTABLE above is needed because base64 data may also end with
            // "=", there as padding.
            lines.last().chop(1);
            lines.last() += physical;
            continue;
        }
        lines << physical;
    }
    return lines;
}

// Gives the value as UTF-8 with its backslash escapes still in place. The transfer encoding is
// undone before the character set is converted, because the character set describes the decoded
// bytes. With a character set the decoder does not know, the bytes stay unchanged.
QByteArray valueBytes(const ContentLine &l)
{
    QByteArray raw = l.value;
    if (l.paramValues("ENCODING").contains("quoted-printable"))
        raw = decodeQuotedPrintable(raw);
    const QList<QByteArray> charset = l.paramValues("CHARSET");
    if (!charset.isEmpty() && charset.first() != "utf-8") {
        QStringDecoder decoder(charset.first().constData());
        if (decoder.isValid()) {
            const QString text = decoder(raw);
            raw = text.toUtf8();
        }
    }
    return raw;
}

// Stores one property in the contact. For single-valued fields a repeated property overwrites the
// earlier one, whereas addresses, numbers, e-mails and categories add up. Unknown properties go to
// customs, which the caller attaches once the card is complete.
void applyLine(Addressee &a, const ContentLine &l, QList<QPair<QString, QString>> &customs)
{
    const QByteArray &name = l.name;
    const QByteArray raw = valueBytes(l);
    // These describe the file and not the contact. Kept as customs, VERSION would appear twice in
    // the next card, since writeCard() writes its own.
    if (name == "VERSION" || name == "PRODID" || name == "REV") {
        return;
    } else if (name == "UID") {
        a.setUid(unescapeValue(raw));
    } else if (name == "FN") {
        a.setFormattedName(unescapeValue(raw));
    } else if (name == "N") {
        const QStringList n = structured(raw, 5);
        a.setFamilyName(n.at(0));
        a.setGivenName(n.at(1));
        a.setAdditionalName(n.at(2));
        a.setPrefix(n.at(3));
        a.setSuffix(n.at(4));
    } else if (name == "NICKNAME") {
        // The contact has one nickname string, so several are joined: "A, B" is stored as "A,B".
        a.setNickName(listValue(raw).join(QLatin1Char(',')));
    } else if (name == "BDAY") {
        a.setBirthday(parseDate(raw));
    } else if (name == "ADR") {
        const QStringList f = structured(raw, 7);
        Address adr(addressTypeFrom(l));
        adr.setPostOfficeBox(f.at(0));
        adr.setExtended(f.at(1));
        adr.setStreet(f.at(2));
        adr.setLocality(f.at(3));
        adr.setRegion(f.at(4));
        adr.setPostalCode(f.at(5));
        adr.setCountry(f.at(6));
        // Read from params and not through paramValues(), which would lower-case the label and
        // split it at commas. If LABEL is repeated, the last one written is used.
        const QList<QByteArray> label = l.params.values("LABEL");
        if (!label.isEmpty())
            adr.setLabel(QString::fromUtf8(label.first()));
        // Appended directly instead of with insertAddress(), which would let a second address of
        // the same type replace the first.
        QList<Address> list = a.addresses();
        list << adr;
        a.setAddresses(list);
    } else if (name == "TEL") {
        QString number = unescapeValue(raw).trimmed();
        // The value may be a URI; "tel:" is four characters long and is removed in any case.
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        if (!number.isEmpty())
            a.insertPhoneNumber(PhoneNumber(number, phoneTypeFrom(l)));
    } else if (name == "EMAIL") {
        Email email(unescapeValue(raw).trimmed());
        if (email.mail().isEmpty())
            return;
        email.setPreferred(isPreferred(l));
        QStringList types;
        for (const QByteArray &t : l.paramValues("TYPE")) {
            // "pref" is already held by the flag, and "internet" is not kept as a label.
            if (t != "pref" && t != "internet")
                types << QString::fromUtf8(t);
        }
        email.setTypes(types);
        // Bypasses addEmail(), so the addresses stay in the order of the card and a preferred one
        // is not moved to the front.
        QList<Email> list = a.emailList();
        list << email;
        a.setEmailList(list);
    } else if (name == "TITLE") {
        a.setTitle(unescapeValue(raw));
    } else if (name == "ROLE") {
        a.setRole(unescapeValue(raw));
    } else if (name == "ORG") {
        const QStringList org = structured(raw, 2);
        a.setOrganization(org.at(0));
        a.setDepartment(org.at(1));
    } else if (name == "NOTE") {
        a.setNote(unescapeValue(raw));
    } else if (name == "CATEGORIES") {
        // Adds to what is there, so several CATEGORIES lines in one card are merged.
        a.setCategories(a.categories() + listValue(raw));
    } else if (name == "PHOTO") {
        // Gets the whole line, because the parameters decide how the value is decoded.
        a.setPhoto(readPhoto(l));
    } else {
        // Takes l.value and not the decoded raw: rawLeft still names the encoding and character
        // set, and the two have to agree when the property is written again.
        customs.append({QString::fromUtf8(l.rawLeft), QString::fromUtf8(l.value)});
    }
}

} // namespace

QByteArray VCardConverter::createVCard(const Addressee &addressee)
{
    return createVCards({addressee});
}

QByteArray VCardConverter::createVCards(const Addressee::List &addressees)
{
    QByteArray out;
    for (const Addressee &a : addressees)
        writeCard(out, a);
    return out;
}

Addressee VCardConverter::parseVCard(const QByteArray &data)
{
    // Reads all of data before taking the first card, so warnings about later cards are logged
    // too.
    const Addressee::List list = parseVCards(data);
    return list.isEmpty() ? Addressee() : list.first();
}

// Walks through the logical lines with inCard telling whether a card is open. BEGIN starts a new
// contact and END stores it; lines outside a card are ignored. A card without END is stored too,
// either when the next BEGIN arrives or when the data ends, so its content is not lost.
Addressee::List VCardConverter::parseVCards(const QByteArray &data)
{
    Addressee::List result;
    bool inCard = false;
    Addressee current;
    QList<QPair<QString, QString>> customs;
    int skipped = 0;
    for (const QByteArray &line : unfoldLines(data)) {
        // Blank lines are passed over before parsing, so they do not count as unreadable.
        if (line.trimmed().isEmpty())
            continue;
        ContentLine l;
        if (!parseLine(line, l)) {
            ++skipped;
            continue;
        }
        if (l.name == "BEGIN" && l.value.trimmed().toUpper() == "VCARD") {
            if (inCard) {
                qCWarning(CARDFILE_LOG) << "vCard without END:VCARD; kept what was read";
                // Customs are collected outside the contact and have to be attached each time a
                // card is stored, here, at END and after the loop.
                current.setCustoms(customs);
                result << current;
            }
            inCard = true;
            current = Addressee();
            customs.clear();
            continue;
        }
        if (!inCard)
            continue;
        // Has to be tested before applyLine(), which would take END for an unknown property and
        // keep it among the customs.
        if (l.name == "END" && l.value.trimmed().toUpper() == "VCARD") {
            current.setCustoms(customs);
            result << current;
            inCard = false;
            continue;
        }
        applyLine(current, l, customs);
    }
    if (inCard) {
        qCWarning(CARDFILE_LOG) << "vCard data ends inside a card; kept what was read";
        current.setCustoms(customs);
        result << current;
    }
    // Logged once with a total, so badly damaged data does not fill the log with a message for
    // each line.
    if (skipped > 0)
        qCWarning(CARDFILE_LOG) << "skipped" << skipped << "unreadable vCard lines";
    return result;
}

} // namespace Cardfile
