#pragma once

// Payload traits for the content types: Internet messages (RFC 5322),
// iCalendar incidences (RFC 5545) and vCard contacts (RFC 6350).
// Included by item.h.

#include "item.h"

#include <almanacevent.h>
#include <almanacicalformat.h>
#include <almanacincidence.h>
#include <almanactodo.h>
#include <cardfileaddressee.h>
#include <cardfilevcardconverter.h>
#include <mimeformmessage.h>

#include <QSharedPointer>

namespace Strova
{

template<>
struct PayloadTrait<QSharedPointer<Mimeform::Message>> {
    using Storage = QSharedPointer<Mimeform::Message>;
    static Storage toStorage(const Storage &value)
    {
        return value;
    }
    static Storage fromStorage(const Storage &stored, bool *ok)
    {
        *ok = !stored.isNull();
        return stored;
    }
    static QByteArray serialize(const Storage &stored)
    {
        return stored ? stored->encodedContent() : QByteArray();
    }
    static Storage parse(const QByteArray &data, const QString &mimeType, bool *ok)
    {
        *ok = false;
        if (!mimeType.isEmpty() && !mimeType.startsWith(QLatin1String("message/"))) {
            return Storage();
        }
        Storage message(new Mimeform::Message);
        message->setContent(data);
        message->parse();
        *ok = true;
        return message;
    }
    static QString mimeType(const Storage &)
    {
        return Mimeform::Message::mimeType();
    }
};

/** Incidences of every class are kept as Almanac::Incidence::Ptr. */
template<>
struct PayloadTrait<QSharedPointer<Almanac::Incidence>> {
    using Storage = QSharedPointer<Almanac::Incidence>;
    static Storage toStorage(const Storage &value)
    {
        return value;
    }
    static Storage fromStorage(const Storage &stored, bool *ok)
    {
        *ok = !stored.isNull();
        return stored;
    }
    static QByteArray serialize(const Storage &stored)
    {
        if (!stored) {
            return QByteArray();
        }
        Almanac::ICalFormat format;
        return format.toICal(stored).toUtf8();
    }
    static Storage parse(const QByteArray &data, const QString &, bool *ok)
    {
        *ok = false;
        const QByteArray upper = data.left(4096).toUpper();
        if (!upper.contains("BEGIN:VEVENT") && !upper.contains("BEGIN:VTODO")) {
            return Storage();
        }
        Almanac::ICalFormat format;
        Storage incidence = format.fromICal(data);
        *ok = !incidence.isNull();
        return incidence;
    }
    static QString mimeType(const Storage &stored)
    {
        return stored ? stored->mimeType() : QString();
    }
};

template<typename Derived>
struct IncidencePayloadTrait {
    using Storage = QSharedPointer<Almanac::Incidence>;
    using Ptr = QSharedPointer<Derived>;
    static Storage toStorage(const Ptr &value)
    {
        return value.template staticCast<Almanac::Incidence>();
    }
    static Ptr fromStorage(const Storage &stored, bool *ok)
    {
        Ptr typed = stored.template dynamicCast<Derived>();
        *ok = !typed.isNull();
        return typed;
    }
    static QByteArray serialize(const Storage &stored)
    {
        return PayloadTrait<Storage>::serialize(stored);
    }
    static Storage parse(const QByteArray &data, const QString &mimeType, bool *ok)
    {
        return PayloadTrait<Storage>::parse(data, mimeType, ok);
    }
    static QString mimeType(const Ptr &value)
    {
        return value ? value->mimeType() : QString();
    }
};

template<>
struct PayloadTrait<QSharedPointer<Almanac::Event>> : IncidencePayloadTrait<Almanac::Event> {
};
template<>
struct PayloadTrait<QSharedPointer<Almanac::Todo>> : IncidencePayloadTrait<Almanac::Todo> {
};

template<>
struct PayloadTrait<Cardfile::Addressee> {
    using Storage = Cardfile::Addressee;
    static Storage toStorage(const Storage &value)
    {
        return value;
    }
    static Storage fromStorage(const Storage &stored, bool *ok)
    {
        *ok = true;
        return stored;
    }
    static QByteArray serialize(const Storage &stored)
    {
        return Cardfile::VCardConverter::createVCard(stored);
    }
    static Storage parse(const QByteArray &data, const QString &, bool *ok)
    {
        if (!data.contains("BEGIN:VCARD") && !data.contains("begin:vcard")) {
            *ok = false;
            return Storage();
        }
        Storage addressee = Cardfile::VCardConverter::parseVCard(data);
        *ok = true;
        return addressee;
    }
    static QString mimeType(const Storage &)
    {
        return Cardfile::Addressee::mimeType();
    }
};

} // namespace Strova
