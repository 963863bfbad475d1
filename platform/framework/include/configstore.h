#pragma once

#include "configfile.h"
#include "strova_framework_export.h"

#include <QFlags>
#include <QSharedPointer>
#include <QStandardPaths>

/**
 * A shared, reference-counted configuration opened by name.
 *
 * ConfigStore::open() resolves a name in a standard location: writes go to
 * the per-user folder of that location (for the default,
 * QStandardPaths::GenericConfigLocation, that is $XDG_CONFIG_HOME); with
 * CascadeConfig the files of the same name in the system-wide folders
 * ($XDG_CONFIG_DIRS) give defaults and may lock groups and keys against
 * writing. Opening the same name, flags and location again while a handle is
 * alive shares the same in-memory data, so every part of a process sees the
 * others' changes at once. The data is written back when the last handle goes.
 */
class STROVA_FRAMEWORK_EXPORT ConfigStore : public ConfigFile
{
public:
    enum OpenFlag {
        SimpleConfig = 0x0, ///< only the per-user file
        CascadeConfig = 0x1, ///< system-wide files of the same name give defaults and locks
        FullConfig = CascadeConfig,
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    using Ptr = QSharedPointer<ConfigStore>;

    /**
     * Opens the configuration @p name. An empty name means the process's
     * main configuration (setMainConfigName(), for an agent its instance
     * file). An absolute path is used as it stands, without system defaults.
     */
    static Ptr open(const QString &name = QString(),
                    OpenFlags flags = FullConfig,
                    QStandardPaths::StandardLocation location = QStandardPaths::GenericConfigLocation);

    /** Sets the name that open() uses for an empty name (an agent sets its instance file). */
    static void setMainConfigName(const QString &name);
    /** The main configuration's name; without one set, the application name followed by "rc". */
    static QString mainConfigName();

    ~ConfigStore() override;

    /** The name the configuration was opened by. */
    QString name() const;
    OpenFlags openFlags() const;
    QStandardPaths::StandardLocation location() const;

private:
    ConfigStore(const QSharedPointer<ConfigData> &data, const QString &name, OpenFlags flags,
                QStandardPaths::StandardLocation location);

    class Private;
    Private *const dd;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ConfigStore::OpenFlags)
