#pragma once

#include "strova_mimeform_export.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Mimeform {

class Content;
class ContentPrivate;
using ContentPtr = QSharedPointer<Content>;

/** Content-Transfer-Encoding of a leaf part. */
enum class TransferEncoding {
    Default,      ///< no header; 7bit is implied
    SevenBit,
    EightBit,
    Binary,
    Base64,
    QuotedPrintable,
    UUEncode,
};

/** Converts CRLF line ends to LF; a lone CR is kept. */
STROVA_MIMEFORM_EXPORT QByteArray crlfToLf(const QByteArray &data);
/** Converts bare LF line ends to CRLF; existing CRLF pairs are kept. */
STROVA_MIMEFORM_EXPORT QByteArray lfToCrlf(const QByteArray &data);

/**
 * One MIME entity: its header block and either a body (a leaf part) or a list
 * of sub-parts (a multipart). A content handed out by contents() is a view on
 * the same entity inside its message, so changing it changes the message.
 *
 * Reading: setContent() stores raw bytes, parse() builds the entity from them.
 * Writing: change headers, body or parts, then assemble() (done implicitly by
 * encodedContent()).
 */
class STROVA_MIMEFORM_EXPORT Content
{
public:
    /** An empty text/plain part. */
    Content();
    virtual ~Content();
    Content(const Content &) = delete;
    Content &operator=(const Content &) = delete;

    /** Stores raw entity bytes (header block, empty line, body); parse() reads them. */
    void setContent(const QByteArray &raw);
    /** Builds the entity from the bytes given to setContent(). Malformed input gives what could be read. */
    virtual void parse();
    /** Brings the stored form up to date after changes. */
    virtual void assemble();
    /** Clears headers, body and sub-parts. */
    virtual void clear();

    /** The entity as bytes, with CRLF line ends when @p useCrLf, else LF. */
    QByteArray encodedContent(bool useCrLf = false) const;
    /** The header block only (without the empty line that ends it), LF line ends. */
    QByteArray head() const;

    // headers
    bool hasHeader(const QByteArray &name) const;
    /** The raw (still encoded, unfolded) value of the first header @p name, or empty. */
    QByteArray rawHeader(const QByteArray &name) const;
    /** The value of header @p name with RFC 2047 words decoded. */
    QString headerAsString(const QByteArray &name) const;
    /** Sets a header from Unicode text, encoding RFC 2047 words where needed. */
    void setHeader(const QByteArray &name, const QString &value);
    /**
     * Sets a header to a raw value taken as it stands (must already be valid
     * RFC 5322 text), but on one line: folds are unfolded and other line ends
     * become spaces.
     */
    void setRawHeader(const QByteArray &name, const QByteArray &value);
    /** Adds a further header with that name (for repeatable headers such as Received). */
    void appendHeader(const QByteArray &name, const QString &value);
    bool removeHeader(const QByteArray &name);
    /** Names of all headers, in order (repeated names repeated). */
    QList<QByteArray> headerNames() const;

    // content type and disposition
    /** "type/subtype" in lower case; "text/plain" when none is given. */
    QByteArray mimeTypeOfContent() const;
    void setMimeTypeOfContent(const QByteArray &mimeType);
    QByteArray contentTypeParameter(const QByteArray &name) const;
    void setContentTypeParameter(const QByteArray &name, const QString &value);
    QByteArray charset() const;
    void setCharset(const QByteArray &charset);
    /** "attachment", "inline" or empty. */
    QByteArray contentDisposition() const;
    void setContentDisposition(const QByteArray &disposition);
    /** File name from the Content-Disposition or Content-Type "name" parameter. */
    QString fileName() const;
    void setFileName(const QString &name);
    bool isAttachment() const;

    // body
    bool isMultipart() const;
    /**
     * The body as it appears in the encoded entity: still in its transfer
     * encoding for a leaf part, the whole boundary-delimited text for a
     * multipart. Empty when there is no body.
     */
    QByteArray body() const;
    /**
     * Replaces the body. For a leaf the bytes are taken to be in the part's
     * current transfer encoding; for a multipart they are parsed as the
     * boundary-delimited parts.
     */
    void setBody(const QByteArray &body);
    /** The body with its transfer encoding undone (leaf parts; empty for a multipart). */
    QByteArray decodedContent() const;
    /** The decoded body converted from its charset to Unicode. */
    QString decodedText() const;
    /** Replaces a leaf's content by @p data (raw, not encoded), to be written in the current transfer encoding. */
    void setDecodedContent(const QByteArray &data);
    /** Sets UTF-8 text as the content, with the charset parameter set to utf-8. */
    void setDecodedText(const QString &text);

    TransferEncoding transferEncoding() const;
    /**
     * Re-encodes a leaf's content in @p encoding and updates its
     * Content-Transfer-Encoding header. A multipart is left unchanged (its
     * parts carry their own encodings).
     */
    void changeEncoding(TransferEncoding encoding);

    // sub-parts
    /** Direct sub-parts of a multipart (the enclosed message of a message/rfc822 part); empty for a leaf. */
    QList<ContentPtr> contents() const;
    /** All leaf parts below this one that are attachments, depth first. */
    QList<ContentPtr> attachments() const;
    /** Appends a part; a leaf becomes a multipart/mixed holding its old body as the first part. */
    void appendContent(const ContentPtr &part);
    /** Removes a direct sub-part (by identity); false when it is not one. */
    bool removeContent(const ContentPtr &part);

protected:
    explicit Content(std::unique_ptr<ContentPrivate> d);
    std::unique_ptr<ContentPrivate> d;
    friend class ContentPrivate;
};

} // namespace Mimeform
