#pragma once

#include "strova_almanac_export.h"

#include <QDateTime>
#include <QList>
#include <QSharedDataPointer>
#include <QString>

namespace Almanac {

class AlarmPrivate;

/**
 * A reminder of an incidence (VALARM). It fires at an absolute time or at an
 * offset from the incidence's start or end. A disabled alarm is kept but does
 * not fire.
 */
class STROVA_ALMANAC_EXPORT Alarm
{
public:
    enum Type { Display, Audio, Email, Procedure };

    Alarm();
    Alarm(const Alarm &other);
    Alarm &operator=(const Alarm &other);
    ~Alarm();

    Type type() const;
    void setType(Type type);
    /** Display text (DESCRIPTION). */
    QString text() const;
    void setText(const QString &text);
    bool enabled() const;
    void setEnabled(bool enabled);

    bool hasTime() const;
    /** Absolute trigger time; invalid when the alarm uses an offset. */
    QDateTime time() const;
    /** Fires at this absolute time (clears any offset). */
    void setTime(const QDateTime &time);

    bool hasStartOffset() const;
    bool hasEndOffset() const;
    /** Offset in seconds from the start (negative: before). */
    qint64 startOffset() const;
    void setStartOffset(qint64 seconds);
    qint64 endOffset() const;
    void setEndOffset(qint64 seconds);

    /** Repeat count and interval in seconds (REPEAT, DURATION). */
    int repeatCount() const;
    qint64 snoozeTime() const;
    void setRepetition(int count, qint64 intervalSeconds);

    bool operator==(const Alarm &other) const;

private:
    QSharedDataPointer<AlarmPrivate> d;
};

} // namespace Almanac
