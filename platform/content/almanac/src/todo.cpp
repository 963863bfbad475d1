/*
 * Adds due date, completion and percentage to the common incidence fields. Completion is held in
 * four places, the flag, the time, the percentage and the status of the base class, and
 * setCompleted() is the method that moves them together. The other setters touch their own field
 * alone.
 */
#include "almanactodo.h"

namespace Almanac {

class TodoPrivate
{
public:
    QDateTime due;
    QDateTime completed;
    bool isCompleted = false;
    int percent = 0;
};

Todo::Todo()
    : t(std::make_unique<TodoPrivate>())
{
}

Todo::Todo(const Todo &other)
    : Incidence(other)
    , t(std::make_unique<TodoPrivate>(*other.t))
{
}

Todo::~Todo() = default;

Incidence::IncidenceType Todo::type() const { return IncidenceType::Todo; }
QString Todo::mimeType() const { return todoMimeType(); }
Todo *Todo::clone() const { return new Todo(*this); }
QString Todo::todoMimeType() { return QStringLiteral("application/x-vnd.strova.calendar.todo"); }

QDateTime Todo::dtDue() const { return t->due; }
void Todo::setDtDue(const QDateTime &due) { t->due = due; }
bool Todo::hasDueDate() const { return t->due.isValid(); }

bool Todo::isCompleted() const { return t->isCompleted; }

void Todo::setCompleted(bool completed)
{
    t->isCompleted = completed;
    // Cleared in both directions, so marking a finished to-do as completed again drops its time.
    t->completed = QDateTime();
    if (completed) {
        t->percent = 100;
        setStatus(StatusCompleted);
    } else {
        // Reopening undoes just what completing had set: 100 goes back to 0, but 40 stays 40.
        if (t->percent == 100)
            t->percent = 0;
        if (status() == StatusCompleted)
            setStatus(StatusNone);
    }
}

void Todo::setCompleted(const QDateTime &time)
{
    // Must run first, because it clears the time stored next.
    setCompleted(true);
    t->completed = time;
}

QDateTime Todo::completed() const { return t->completed; }
bool Todo::hasCompletedDate() const { return t->completed.isValid(); }
int Todo::percentComplete() const { return t->percent; }

void Todo::setPercentComplete(int percent)
{
    // Reaching 100 here does not mark the to-do as completed.
    t->percent = qBound(0, percent, 100);
}

bool Todo::operator==(const Todo &other) const
{
    return equalsIncidence(other) && t->due == other.t->due && t->completed == other.t->completed
        && t->isCompleted == other.t->isCompleted && t->percent == other.t->percent;
}

} // namespace Almanac
