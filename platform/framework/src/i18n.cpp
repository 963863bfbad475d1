/*
 * Looks up translations through gettext and fills numbered placeholders in the result. Each lookup
 * first makes sure that its domain is bound to a catalog folder, which happens once per domain
 * under a mutex. A context is joined to the text to form the key, and the plain source text comes
 * back when there is no translation.
 */
#include "i18n.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <libintl.h>
#include <clocale>

#ifndef STROVA_INSTALL_LOCALEDIR
#define STROVA_INSTALL_LOCALEDIR "/usr/local/share/locale"
#endif

namespace {

// gettext keeps the context and the text in one key, separated by EOT.
constexpr char ContextSeparator = '\004';

QMutex s_mutex;
QSet<QByteArray> s_boundDomains;
bool s_localeSet = false;

void ensureDomain(const char *domain)
{
    QMutexLocker locker(&s_mutex);
    if (!s_localeSet) {
        // Take the user's locale for messages only; QCoreApplication does the rest.
        std::setlocale(LC_MESSAGES, "");
        s_localeSet = true;
    }
    const QByteArray key(domain);
    if (s_boundDomains.contains(key)) {
        return;
    }
    s_boundDomains.insert(key);
    // The environment variable wins over the folder set at build time.
    QByteArray dir = qgetenv("STROVA_LOCALE_DIR");
    if (dir.isEmpty()) {
        dir = STROVA_INSTALL_LOCALEDIR;
    }
    bindtextdomain(domain, dir.constData());
    bind_textdomain_codeset(domain, "UTF-8");
}

} // namespace

namespace Strova::I18n {

void bindDomain(const char *domain, const QString &localeDir)
{
    // Mark the domain as bound first. Otherwise the next lookup would bind it to the default
    // folder and undo the choice made here.
    ensureDomain(domain);
    const QByteArray dir = QFile::encodeName(localeDir);
    bindtextdomain(domain, dir.constData());
    bind_textdomain_codeset(domain, "UTF-8");
}

QString lookup(const char *domain, const char *context, const char *text)
{
    // gettext answers an empty text with the catalog's header, which must not reach the user.
    if (!text || !*text) {
        return QString();
    }
    if (!domain) {
        return QString::fromUtf8(text);
    }
    ensureDomain(domain);
    if (!context || !*context) {
        return QString::fromUtf8(dgettext(domain, text));
    }
    QByteArray key(context);
    key.append(ContextSeparator);
    key.append(text);
    const char *translated = dgettext(domain, key.constData());
    // gettext returns the very pointer it was given when it finds nothing, so comparing addresses
    // is enough. Returning the key would show the context and separator to the user.
    if (translated == key.constData()) {
        return QString::fromUtf8(text);
    }
    return QString::fromUtf8(translated);
}

QString lookupPlural(const char *domain, const char *context, const char *singular, const char *plural, qulonglong n)
{
    const unsigned long count = static_cast<unsigned long>(n);
    if (!domain) {
        return QString::fromUtf8(n == 1 ? singular : plural);
    }
    ensureDomain(domain);
    if (!context || !*context) {
        return QString::fromUtf8(dngettext(domain, singular, plural, count));
    }
    QByteArray key(context);
    key.append(ContextSeparator);
    key.append(singular);
    const char *translated = dngettext(domain, key.constData(), plural, count);
    // Without a translation dngettext gives back the key for a count of 1 and the plural
    // otherwise. Only the key carries the context, so a count of 5 falls through and returns the
    // plain plural.
    if (translated == key.constData()) {
        return QString::fromUtf8(singular);
    }
    return QString::fromUtf8(translated);
}

QString substitute(const QString &text, const QStringList &args)
{
    QString out;
    out.reserve(text.size() + 16 * args.size());
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = text.at(i);
        // "%0" and a lone "%" are not placeholders and are copied as they stand.
        if (c == QLatin1Char('%') && i + 1 < len && text.at(i + 1).isDigit() && text.at(i + 1) != QLatin1Char('0')) {
            qsizetype j = i + 1;
            int number = 0;
            // Takes at most two digits, so "%123" means argument 12 followed by a "3".
            while (j < len && text.at(j).isDigit() && j < i + 3) {
                number = number * 10 + text.at(j).digitValue();
                ++j;
            }
            if (number >= 1 && number <= args.size()) {
                // Arguments are inserted in a single pass and not scanned again, so a "%2" inside
                // an argument stays literal. "%2 of %1" with "10" and "3" gives "3 of 10". A
                // number beyond the list leaves the placeholder in the text.
                out += args.at(number - 1);
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace Strova::I18n
