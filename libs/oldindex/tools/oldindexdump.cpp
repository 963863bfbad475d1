// oldindex-dump FILE: prints each message a legacy mail index lists as one
// line of JSON, for importers and for people repairing old mail folders.

#include <i18n.h>
#include <mervoindexreader.h>

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace
{
const char Domain[] = "oldindex";

void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || (u >= 0xd800 && u <= 0xdfff)) {
                // Control characters, and surrogates as they stand (a lone
                // one cannot be written as UTF-8).
                char escaped[8];
                // The escape takes six characters and the closing zero, seven of the eight bytes.
                // A unit has at most four hex digits, so it cannot be cut short.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
                out += escaped;
            } else {
                // With surrogates handled above, the unit is a whole character and can be
                // converted alone; é becomes two bytes.
                out += QString(c).toUtf8();
            }
        }
    }
    out += '"';
}

void appendStringArray(QByteArray &out, const QStringList &items)
{
    out += '[';
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendJsonString(out, items.at(i));
    }
    out += ']';
}

// Errors go to standard error in the local encoding, which keeps standard output pure JSON for
// importers.
void printError(const QString &text)
{
    std::fprintf(stderr, "oldindex-dump: %s\n", text.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as the first argument, so two means one FILE. The size is tested
    // first, which keeps at(1) from being evaluated on a shorter list.
    if (args.size() != 2 || args.at(1) == QLatin1String("--help") || args.at(1) == QLatin1String("-h")) {
        const QString usage = i18ndc(Domain, "@info:shell", "Usage: oldindex-dump FILE\n"
                                                            "Prints each message of a legacy mail index as one line of JSON: "
                                                            "uid, file name, offset, tags, status and whether its record was empty.");
        // Two arguments at this point mean that help was asked for: the text goes to standard
        // output with code 0. A wrong count sends it to standard error with code 2.
        std::fprintf(args.size() == 2 ? stdout : stderr, "%s\n", usage.toLocal8Bit().constData());
        return args.size() == 2 ? 0 : 2;
    }

    const QString path = args.at(1);
    MervoIndexReader reader(path);
    if (reader.error()) {
        printError(i18ndc(Domain, "@info:shell", "Cannot open the index file %1.", path));
        return 1;
    }
    // Runs before anything is printed, so an index rejected here leaves standard output empty.
    if (!reader.readIndex()) {
        printError(i18ndc(Domain, "@info:shell", "The index file %1 is not a readable mail index.", path));
        return 1;
    }

    QByteArray out;
    for (const QSharedPointer<MervoIndexData> &record : reader.messages()) {
        const Strova::MessageStatus status = record->status();
        QStringList flags;
        for (const QByteArray &flag : status.statusFlags()) {
            flags.append(QString::fromLatin1(flag));
        }
        // statusFlags() returns a QSet, whose order is not defined and can differ between runs.
        // Sorting gives the same line for the same record.
        std::sort(flags.begin(), flags.end());

        out.clear();
        out += "{\"uid\":";
        // Written as integer digits, since a double is exact only up to 2^53 and would round
        // larger identifiers.
        out += QByteArray::number(record->uid());
        out += ",\"fileName\":";
        appendJsonString(out, record->fileName());
        out += ",\"offset\":";
        out += QByteArray::number(record->offset());
        out += ",\"tags\":";
        appendStringArray(out, record->tagList());
        out += ",\"status\":";
        appendJsonString(out, status.statusString());
        out += ",\"flags\":";
        appendStringArray(out, flags);
        out += ",\"isEmpty\":";
        out += record->isEmpty() ? "true" : "false";
        out += "}\n";
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    if (std::fflush(stdout) != 0) {
        printError(i18ndc(Domain, "@info:shell", "Cannot write the output."));
        return 1;
    }
    return 0;
}
