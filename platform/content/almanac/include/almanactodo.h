#pragma once

#include "almanacincidence.h"

namespace Almanac {

class TodoPrivate;

/** A to-do (VTODO). */
class STROVA_ALMANAC_EXPORT Todo : public Incidence
{
public:
    using Ptr = QSharedPointer<Todo>;

    Todo();
    Todo(const Todo &other);
    ~Todo() override;

    IncidenceType type() const override;
    QString mimeType() const override;
    Todo *clone() const override;
    /** "application/x-vnd.strova.calendar.todo". */
    static QString todoMimeType();

    QDateTime dtDue() const;
    void setDtDue(const QDateTime &due);
    bool hasDueDate() const;

    bool isCompleted() const;
    /** Marks the task completed (or not) without a completion time; percent complete follows. */
    void setCompleted(bool completed);
    /** Marks the task completed at @p time. */
    void setCompleted(const QDateTime &time);
    QDateTime completed() const;
    bool hasCompletedDate() const;

    int percentComplete() const;
    void setPercentComplete(int percent);

    bool operator==(const Todo &other) const;

private:
    std::unique_ptr<TodoPrivate> t;
};

} // namespace Almanac
