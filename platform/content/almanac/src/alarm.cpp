/*
 * Stores one alarm: its kind, text, trigger and repetition. The trigger is a single choice between
 * a fixed time, an offset from the start and an offset from the end; each trigger setter records
 * the choice and resets the field it does not use, and the getters answer only for the chosen
 * kind.
 */
#include "almanacalarm.h"

namespace Almanac {

// QSharedData supplies the reference count for sharing this block between copies of an Alarm.
class AlarmPrivate : public QSharedData
{
public:
    enum Trigger { None, Absolute, FromStart, FromEnd };
    Alarm::Type type = Alarm::Display;
    QString text;
    bool enabled = true;
    Trigger trigger = None;
    QDateTime time;
    // Seconds, counted from the start or the end as trigger says; 0 under Absolute.
    qint64 offset = 0;
    int repeatCount = 0;
    qint64 snooze = 0;
};

Alarm::Alarm()
    : d(new AlarmPrivate)
{
}

Alarm::Alarm(const Alarm &other) = default;
Alarm &Alarm::operator=(const Alarm &other) = default;
Alarm::~Alarm() = default;

Alarm::Type Alarm::type() const { return d->type; }
void Alarm::setType(Type type) { d->type = type; }
QString Alarm::text() const { return d->text; }
void Alarm::setText(const QString &text) { d->text = text; }
bool Alarm::enabled() const { return d->enabled; }
void Alarm::setEnabled(bool enabled) { d->enabled = enabled; }

bool Alarm::hasTime() const { return d->trigger == AlarmPrivate::Absolute; }
QDateTime Alarm::time() const { return hasTime() ? d->time : QDateTime(); }

void Alarm::setTime(const QDateTime &time)
{
    d->trigger = AlarmPrivate::Absolute;
    d->time = time;
    // Reset because operator== compares the raw fields, so a leftover offset would make equal
    // alarms differ.
    d->offset = 0;
}

bool Alarm::hasStartOffset() const { return d->trigger == AlarmPrivate::FromStart; }
bool Alarm::hasEndOffset() const { return d->trigger == AlarmPrivate::FromEnd; }
// 0 can mean "at the start" or "no start offset"; hasStartOffset() tells them apart.
qint64 Alarm::startOffset() const { return hasStartOffset() ? d->offset : 0; }

void Alarm::setStartOffset(qint64 seconds)
{
    d->trigger = AlarmPrivate::FromStart;
    d->offset = seconds;
    d->time = QDateTime();
}

qint64 Alarm::endOffset() const { return hasEndOffset() ? d->offset : 0; }

void Alarm::setEndOffset(qint64 seconds)
{
    d->trigger = AlarmPrivate::FromEnd;
    d->offset = seconds;
    d->time = QDateTime();
}

int Alarm::repeatCount() const { return d->repeatCount; }
qint64 Alarm::snoozeTime() const { return d->snooze; }

void Alarm::setRepetition(int count, qint64 intervalSeconds)
{
    // A count of -2 is stored as 0, and the interval then becomes 0 too; (3, 300) is kept as
    // given.
    d->repeatCount = qMax(0, count);
    d->snooze = d->repeatCount > 0 ? intervalSeconds : 0;
}

bool Alarm::operator==(const Alarm &o) const
{
    return d->type == o.d->type && d->text == o.d->text && d->enabled == o.d->enabled && d->trigger == o.d->trigger
        && d->time == o.d->time && d->offset == o.d->offset && d->repeatCount == o.d->repeatCount && d->snooze == o.d->snooze;
}

} // namespace Almanac
