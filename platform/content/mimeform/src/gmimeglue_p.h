#pragma once

#include <QByteArray>
#include <QList>

#include <gmime/gmime.h>

namespace Mimeform {
class Mailbox;
}

namespace Mimeform::Glue {

/** Initialises GMime once per process (thread-safe). */
void ensureInitialised();

/** Owns one GObject reference. */
template<typename T>
class Ref
{
public:
    Ref() = default;
    /** Takes over a reference the caller already owns. */
    static Ref adopt(T *p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    /** Adds a reference of its own. */
    static Ref share(T *p)
    {
        if (p)
            g_object_ref(p);
        return adopt(p);
    }
    Ref(const Ref &o)
        : m_p(o.m_p)
    {
        if (m_p)
            g_object_ref(m_p);
    }
    Ref &operator=(const Ref &o)
    {
        Ref copy(o);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    ~Ref()
    {
        if (m_p)
            g_object_unref(m_p);
    }
    T *get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p = nullptr;
};

/**
 * Reads @p data as a whole message (with its format set to message) or as
 * one MIME entity. Null when nothing could be read. Faults in the structure
 * that the parser works around (a truncated or malformed message, a
 * multipart without boundary, ...) are logged as one warning.
 */
GMimeMessage *parseMessage(const QByteArray &data);
GMimeObject *parsePart(const QByteArray &data);

/** Writes @p object to bytes with LF or CRLF line ends. */
QByteArray writeObject(GMimeObject *object, bool crlf);
/** A memory stream holding a copy of @p data. */
GMimeStream *memoryStream(const QByteArray &data);
/** Everything a memory stream holds. */
QByteArray streamBytes(GMimeStream *stream);

/**
 * Appends the mailboxes of @p list to @p out as the parser read them (names
 * decoded, international domains in Unicode); the members of a group count
 * as mailboxes of their own.
 */
void appendMailboxes(InternetAddressList *list, QList<Mailbox> &out);

GMimeContentEncoding toGMime(int encoding);
int fromGMime(GMimeContentEncoding encoding);

} // namespace Mimeform::Glue
