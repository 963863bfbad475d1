// Adds an entry to a fresh folder through the installed library, marks it
// seen and reads it back.
#include <maildir.h>

#include <QTemporaryDir>
#include <QTextStream>

int main()
{
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "no temporary directory\n";
        return 1;
    }
    // The handle may name a folder that does not exist yet; create() makes it, and QTemporaryDir
    // removes it when main returns.
    Vespim::Maildir folder(dir.filePath(QStringLiteral("inbox")));
    if (!folder.create()) {
        out << "cannot create the folder\n";
        return 1;
    }
    const QByteArray message("Subject: hello\n\nfrom an outside program\n");
    const QString key = folder.addEntry(message);
    if (key.isEmpty()) {
        out << "addEntry failed: " << folder.lastError() << '\n';
        return 1;
    }
    // The flags are part of the entry's name, so setting one yields a new key ending in ":2,S";
    // from here on seenKey names the entry, no longer key.
    const QString seenKey = folder.changeEntryFlags(key, {QByteArrayLiteral("\\SEEN")});
    if (!seenKey.endsWith(QLatin1String(":2,S")) || folder.readEntry(seenKey) != message) {
        out << "read back failed: " << folder.lastError() << '\n';
        return 1;
    }
    // The message is 40 bytes long.
    out << "maildir consumer: " << seenKey << " holds " << folder.size(seenKey) << " bytes\n";
    return 0;
}
