/*
 * Lets other processes reach the resource over D-Bus. A call arrives at a slot here, which takes
 * the resource from the QObject parent and calls its slot of the same name; signals travel the
 * other way. The introspection text is written by hand, so a changed slot or signal needs the same
 * change there.
 */
#pragma once

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QString>

class GraphResource;

/**
 * Exports "org.vesk.Strova.Graph.Resource" on the agent's object "/":
 * sendMessage and clearFolderSyncState are forwarded to the resource, and
 * its messageSent signal is relayed on the bus.
 */
class GraphResourceAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.vesk.Strova.Graph.Resource")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.vesk.Strova.Graph.Resource\">\n"
                "    <signal name=\"messageSent\">\n"
                "      <arg direction=\"out\" type=\"s\" name=\"id\"/>\n"
                "      <arg direction=\"out\" type=\"s\" name=\"error\"/>\n"
                "    </signal>\n"
                "    <method name=\"sendMessage\">\n"
                "      <arg direction=\"in\" type=\"s\" name=\"id\"/>\n"
                "      <arg direction=\"in\" type=\"ay\" name=\"content\"/>\n"
                "    </method>\n"
                "    <method name=\"clearFolderSyncState\"/>\n"
                "  </interface>\n")
public:
    explicit GraphResourceAdaptor(GraphResource *parent);
    ~GraphResourceAdaptor() override;

public Q_SLOTS:
    void sendMessage(const QString &id, const QByteArray &content);
    void clearFolderSyncState();

Q_SIGNALS:
    /* Its arguments must match the resource's signal, or the automatic relay finds no counterpart. */
    void messageSent(const QString &id, const QString &error);

private:
    /* The unchecked cast relies on the constructor taking only a GraphResource as parent. */
    GraphResource *resource() const;
};
