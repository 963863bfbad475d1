#pragma once

#include "gmimeglue_p.h"
#include "mimeformcontent.h"

namespace Mimeform {

class ContentPrivate
{
public:
    virtual ~ContentPrivate() = default;

    /** The entity: a GMimeMessage for a message, else a part or multipart. */
    Glue::Ref<GMimeObject> object;
    /** The multipart this content sits in, when it is a view on a part of a message. */
    Glue::Ref<GMimeObject> parent;
    QByteArray raw;
    bool isMessage = false;

    GMimeMessage *message() const { return isMessage ? GMIME_MESSAGE(object.get()) : nullptr; }
    /** The object that holds the body: the message's top part, or the object itself. */
    GMimeObject *bodyObject() const;
    /** The body object, made when a message has none yet (as an empty text/plain part). */
    GMimeObject *ensureBodyObject();
    /** Replaces the body object (in the message, in the parent multipart, or as this content's object). */
    void replaceBodyObject(GMimeObject *replacement);
    /** Where a header of that name is kept: MIME headers on the body part, the rest on the message. */
    GMimeObject *headerHolder(const QByteArray &name, bool forWriting);

    static ContentPtr wrap(GMimeObject *object, GMimeObject *parent);
    static ContentPrivate *get(const Content *content) { return content->d.get(); }
};

} // namespace Mimeform
