#pragma once

#include "strova_framework_export.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <type_traits>

/**
 * Translation of user-visible texts.
 *
 * Every text is looked up by translation domain (one per deliverable, such as
 * "skyloom" or "depot"), an optional context ("@info:status", "@label:textbox")
 * and the source text, in the gettext catalogues <domain>.mo below the locale
 * directory. With no catalogue the source text is shown. Placeholders %1, %2,
 * ... are then replaced by the arguments in one pass, so an argument that
 * itself holds "%2" is never substituted again. Numbers are written in
 * decimal.
 *
 * The catalogues are looked for in $STROVA_LOCALE_DIR when set, else in the
 * installed share/locale. scripts/extract-messages collects each domain's
 * template from the sources (keywords i18nd, i18ndc, i18ndp, i18ndcp).
 */
namespace Strova::I18n {

STROVA_FRAMEWORK_EXPORT QString lookup(const char *domain, const char *context, const char *text);
STROVA_FRAMEWORK_EXPORT QString lookupPlural(const char *domain, const char *context, const char *singular, const char *plural, qulonglong n);
/** Replaces %1..%99 in @p text by @p args in one pass; unknown numbers stay as they are. */
STROVA_FRAMEWORK_EXPORT QString substitute(const QString &text, const QStringList &args);
/** Points a domain at another catalogue directory (tests, uninstalled builds). */
STROVA_FRAMEWORK_EXPORT void bindDomain(const char *domain, const QString &localeDir);

inline QString toArg(const QString &s) { return s; }
inline QString toArg(const char *s) { return QString::fromUtf8(s); }
inline QString toArg(const QByteArray &s) { return QString::fromUtf8(s); }
inline QString toArg(QChar c) { return QString(c); }
template<typename T>
    requires std::is_arithmetic_v<T>
QString toArg(T n)
{
    if constexpr (std::is_same_v<T, bool>) {
        return n ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        return QString::number(n);
    }
}

template<typename... Args>
QString finish(const QString &text, const Args &...args)
{
    if constexpr (sizeof...(Args) == 0) {
        return text;
    } else {
        return substitute(text, QStringList{toArg(args)...});
    }
}

} // namespace Strova::I18n

/** Text in @p domain without a context. */
template<typename... Args>
QString i18nd(const char *domain, const char *text, const Args &...args)
{
    return Strova::I18n::finish(Strova::I18n::lookup(domain, nullptr, text), args...);
}

/** Text in @p domain with a context. */
template<typename... Args>
QString i18ndc(const char *domain, const char *context, const char *text, const Args &...args)
{
    return Strova::I18n::finish(Strova::I18n::lookup(domain, context, text), args...);
}

/** Plural text; %1 is usually the count @p n, which is passed as the first argument. */
template<typename... Args>
QString i18ndp(const char *domain, const char *singular, const char *plural, qulonglong n, const Args &...args)
{
    return Strova::I18n::finish(Strova::I18n::lookupPlural(domain, nullptr, singular, plural, n), n, args...);
}

template<typename... Args>
QString i18ndcp(const char *domain, const char *context, const char *singular, const char *plural, qulonglong n, const Args &...args)
{
    return Strova::I18n::finish(Strova::I18n::lookupPlural(domain, context, singular, plural, n), n, args...);
}
