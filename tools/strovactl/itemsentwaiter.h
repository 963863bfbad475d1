#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>

/** Waits for a transport agent's "itemSent" signal about one item. */
class ItemSentWaiter : public QObject
{
    Q_OBJECT
public:
    ItemSentWaiter(const QString &identifier, qint64 itemId, QObject *parent = nullptr);

    /** False when no answer came within timeoutMs. */
    bool wait(int timeoutMs);
    bool success() const;
    QString message() const;

private Q_SLOTS:
    void onItemSent(qlonglong itemId, bool success, const QString &message);

private:
    qint64 m_itemId;
    bool m_answered = false;
    bool m_success = false;
    QString m_message;
    QEventLoop m_loop;
};
