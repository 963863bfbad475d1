// Subfolders, renaming and moving folders.

#include "maildir.h"
#include "maildirtestutil.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace MaildirTest;
using Vespim::Maildir;

// Exercises the folder tree of Vespim::Maildir: naming, listing, adding, removing, renaming and
// moving subfolders, and refusing names that would lead elsewhere. The subfolders of a folder "a"
// live beside it in ".a.directory", while those of a root lie directly inside the root, so most
// tables have rows for both. Each case builds a small tree below m_root with the helpers, acts
// through a handle, and then checks the handle's path and error text against what is on the disk.
// Failing operations must leave the tree as it was, and many rows exist only to prove that.
class TestMaildirSubfolders : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir *m_tmp = nullptr;
    // Lies one level below the temporary directory, so a test can list that directory and notice
    // anything written beside the root.
    QString m_root; // a fresh root directory per test function and row

    /** Makes the directories of a ";"-separated layout below the root. */
    bool layout(const QString &dirs)
    {
        // Makes plain directories only, unlike folder(), so a row can set up incomplete folders
        // such as a lone "inbox/cur". An empty layout has no parts and succeeds without creating
        // anything.
        for (const QString &dir : dirs.split(u';', Qt::SkipEmptyParts)) {
            if (!QDir().mkpath(m_root + u'/' + dir)) {
                return false;
            }
        }
        return true;
    }
    bool folder(const QString &relative)
    {
        return makeFolder(m_root + u'/' + relative);
    }
    QString at(const QString &relative) const
    {
        return m_root + u'/' + relative;
    }
    // The data rows are built without knowing the temporary path, so they write "{root}" and it is
    // filled in here. The text is taken by value because replace() changes it in place.
    QString withRoot(QString text) const
    {
        return text.replace(QLatin1String("{root}"), m_root);
    }
    bool isFolder(const QString &relative) const
    {
        // Asks through a separate non-root handle, so the answer does not depend on the state of
        // the handle under test.
        return Maildir(at(relative)).isValid(false);
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        m_root = m_tmp->path() + QStringLiteral("/root");
        QVERIFY(QDir().mkpath(m_root));
    }
    void cleanup()
    {
        delete m_tmp;
        m_tmp = nullptr;
    }

    // The rule is "<parent>/.<name>.directory", derived from the path text alone; none of these
    // paths is created.
    void subDirNames_data()
    {
        QTest::addColumn<QString>("folderPath");
        QTest::addColumn<QString>("subDirPath");
        QTest::newRow("top-level") << "/m/inbox" << "/m/.inbox.directory";
        QTest::newRow("trailing slash") << "/m/inbox/" << "/m/.inbox.directory";
        QTest::newRow("nested") << "/m/.inbox.directory/lists" << "/m/.inbox.directory/.lists.directory";
        // A path without a directory part gets "." as its parent, hence the leading "./".
        QTest::newRow("relative") << "inbox" << "./.inbox.directory";
    }
    void subDirNames()
    {
        QFETCH(QString, folderPath);
        QFETCH(QString, subDirPath);
        QCOMPARE(Maildir::subDirPathForFolderPath(folderPath), subDirPath);
        QCOMPARE(Maildir(folderPath).subDirPath(), subDirPath);
        // The root mark does not change this result, even though a root keeps its subfolders
        // directly inside itself.
        QCOMPARE(Maildir(folderPath, true).subDirPath(), subDirPath);
        QCOMPARE(Maildir::subDirNameForFolderName(QStringLiteral("inbox")), QStringLiteral(".inbox.directory"));
    }

    void subFolderList_data()
    {
        QTest::addColumn<QString>("dirs");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<QStringList>("expected");

        // A root holds its subfolders and its own working directories side by side, so "cur", the
        // hidden directory and the plain file "notes" must all be filtered out.
        QTest::newRow("root: hidden, cur and files left out") << "Archive;cur;sent;.sent.directory" << "notes" << "" << true
                                                               << QStringList{"Archive", "sent"};
        QTest::newRow("root: sorted without regard to case") << "gamma;Alpha;beta;new;tmp" << "" << "" << true
                                                             << QStringList{"Alpha", "beta", "gamma"};
        // Only one level is listed. ".A.directory" belongs to A and is hidden, so its "x" does not
        // appear among the subfolders of inbox.
        QTest::newRow("folder with a subfolder directory") << "inbox/cur;.inbox.directory/b;.inbox.directory/A;.inbox.directory/.A.directory/x"
                                                           << ".inbox.directory/file" << "inbox" << false << QStringList{"A", "b"};
        // The directory "other" is a sibling of inbox, not a child. A missing ".inbox.directory"
        // means an empty list, not a look at the surrounding directory.
        QTest::newRow("folder without a subfolder directory") << "inbox/cur;other" << "" << "inbox" << false << QStringList{};
        QTest::newRow("empty root") << "" << "" << "" << true << QStringList{};
    }
    void subFolderList()
    {
        QFETCH(QString, dirs);
        QFETCH(QString, files);
        QFETCH(QString, folder);
        QFETCH(bool, isRoot);
        QFETCH(QStringList, expected);
        QVERIFY(layout(dirs));
        for (const QString &file : files.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY(writeFile(at(file), "x"));
        }
        const QStringList before = allNames(m_root);
        // An empty "folder" column stands for the root directory itself.
        const Maildir md(folder.isEmpty() ? m_root : at(folder), isRoot);
        QCOMPARE(md.subFolderList(), expected);
        QCOMPARE(allNames(m_root), before); // nothing created
    }

    // Adds subfolders to a plain folder, to a subfolder, to a root, to a folder that does not
    // exist yet and to a path that cannot become a folder. The call returns the path of the new
    // folder, or an empty string on failure.
    void addSubFolder()
    {
        // Below a folder that has no subfolder directory yet.
        QVERIFY(folder(QStringLiteral("inbox")));
        Maildir inbox(at(QStringLiteral("inbox")));
        QCOMPARE(inbox.addSubFolder(QStringLiteral("lists")), at(QStringLiteral(".inbox.directory/lists")));
        QVERIFY(isFolder(QStringLiteral(".inbox.directory/lists")));
        QCOMPARE(inbox.subFolderList(), QStringList{QStringLiteral("lists")});

        // One level deeper, and in a root.
        Maildir lists = inbox.subFolder(QStringLiteral("lists"));
        QCOMPARE(lists.addSubFolder(QStringLiteral("qt")), at(QStringLiteral(".inbox.directory/.lists.directory/qt")));
        Maildir root(m_root, true);
        QCOMPARE(root.addSubFolder(QStringLiteral("sent")), at(QStringLiteral("sent")));
        // Also lists inbox, which was created through other handles, because the list reflects the
        // disk. ".inbox.directory" stays hidden.
        QCOMPARE(root.subFolderList(), (QStringList{QStringLiteral("inbox"), QStringLiteral("sent")}));
        QVERIFY(root.isValid(false));

        // The folder itself is completed first.
        Maildir fresh(at(QStringLiteral("fresh")));
        QCOMPARE(fresh.addSubFolder(QStringLiteral("child")), at(QStringLiteral(".fresh.directory/child")));
        QVERIFY(isFolder(QStringLiteral("fresh")));

        // A folder that cannot be valid gets no subfolder.
        QVERIFY(writeFile(at(QStringLiteral("blocked")), "a file"));
        Maildir blocked(at(QStringLiteral("blocked")));
        QVERIFY(blocked.addSubFolder(QStringLiteral("child")).isEmpty());
        QCOMPARE(blocked.lastError(), QStringLiteral("Error opening %1; this folder is missing.").arg(at(QStringLiteral("blocked"))));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral(".blocked.directory"))));
    }

    // Removing a subfolder takes its messages and everything nested below it along, but leaves its
    // siblings. A missing subfolder, or a missing subfolder directory, gives false.
    void removeSubFolder()
    {
        QVERIFY(folder(QStringLiteral("inbox")));
        Maildir inbox(at(QStringLiteral("inbox")));
        QVERIFY(!inbox.removeSubFolder(QStringLiteral("lists"))); // no subfolder directory at all

        QVERIFY(!inbox.addSubFolder(QStringLiteral("lists")).isEmpty());
        QVERIFY(!inbox.addSubFolder(QStringLiteral("keep")).isEmpty());
        Maildir lists = inbox.subFolder(QStringLiteral("lists"));
        // Creates ".inbox.directory/.lists.directory/qt", the part that lies beside "lists" and
        // would survive if only the folder's own directory were deleted.
        QVERIFY(!lists.addSubFolder(QStringLiteral("qt")).isEmpty());
        QVERIFY(!lists.addEntry("a message").isEmpty());

        QVERIFY(!inbox.removeSubFolder(QStringLiteral("nothing")));
        QVERIFY(inbox.removeSubFolder(QStringLiteral("lists")));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral(".inbox.directory/lists"))));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral(".inbox.directory/.lists.directory"))));
        QCOMPARE(inbox.subFolderList(), QStringList{QStringLiteral("keep")});
        QVERIFY(isFolder(QStringLiteral("inbox")));

        Maildir root(m_root, true);
        QVERIFY(root.removeSubFolder(QStringLiteral("inbox")));
        // ".inbox.directory" with "keep" in it has to disappear together with inbox, otherwise the
        // root would not be empty.
        QVERIFY(allNames(m_root).isEmpty());
    }

    // subFolder() only computes a path. The rows check that the path is right whether or not the
    // directory holding the subfolders exists.
    void subFolderHandles_data()
    {
        QTest::addColumn<QString>("dirs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "" << "" << true << "x";
        QTest::newRow("folder with a subfolder directory") << "inbox/cur;.inbox.directory" << "inbox" << false << ".inbox.directory/x";
        // Without ".inbox.directory" on the disk the handle must still point into it. Falling back
        // to the surrounding directory would give "x" beside inbox.
        QTest::newRow("folder without one: still inside it") << "inbox/cur" << "inbox" << false << ".inbox.directory/x";
        QTest::newRow("nested") << ".a.directory/b/cur" << ".a.directory/b" << false << ".a.directory/.b.directory/x";
    }
    void subFolderHandles()
    {
        QFETCH(QString, dirs);
        QFETCH(QString, folder);
        QFETCH(bool, isRoot);
        QFETCH(QString, expected);
        QVERIFY(layout(dirs));
        const QStringList before = allNames(m_root);
        const Maildir md(folder.isEmpty() ? m_root : at(folder), isRoot);
        const Maildir sub = md.subFolder(QStringLiteral("x"));
        QCOMPARE(sub.path(), at(expected));
        // The handle made from a root must not inherit the root mark, since its own subfolders lie
        // in ".x.directory".
        QVERIFY(!sub.isRoot());
        QCOMPARE(allNames(m_root), before);
    }

    // The parent is found by undoing the naming rule on the enclosing directory: ".a.directory/b"
    // lies in ".a.directory", so its parent is "a" beside that directory.
    void parent_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<QString>("expected"); // empty: an empty handle
        // The enclosing directory is called "root", which does not have the ".name.directory"
        // form, so there is no parent folder to return.
        QTest::newRow("top-level folder") << "a" << false << "";
        QTest::newRow("subfolder") << ".a.directory/b" << false << "a";
        QTest::newRow("deeper") << ".a.directory/.b.directory/c" << false << ".a.directory/b";
        QTest::newRow("root") << "" << true << "";
        // Taking the leading dot and the suffix away from ".directory" leaves no name, so this
        // must not count as a subfolder directory.
        QTest::newRow("in a directory named only .directory") << ".directory/b" << false << "";
    }
    void parent()
    {
        QFETCH(QString, folder);
        QFETCH(bool, isRoot);
        QFETCH(QString, expected);
        const Maildir md(folder.isEmpty() ? m_root : at(folder), isRoot);
        const Maildir up = md.parent();
        QCOMPARE(up.path(), expected.isEmpty() ? QString() : at(expected));
        QVERIFY(!up.isRoot());
        if (!isRoot) {
            QVERIFY(isFolder(folder)); // parent() completes the folder first
        }
    }

    // A rename concerns two directories, the folder and its ".name.directory". The rows check that
    // both move together, and that either one being taken under the new name stops the rename
    // before anything changes.
    void rename_data()
    {
        QTest::addColumn<QString>("dirs"); // folders to make
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("pathAfter");
        QTest::addColumn<QString>("mustExist");
        QTest::addColumn<QString>("mustNotExist");
        QTest::addColumn<QString>("error"); // lastError(), "{root}" standing for the root directory

        const QString inUse = QStringLiteral("Cannot move the folder {root}/a to {root}/b: the name is already in use there.");
        QTest::newRow("same name") << "a" << "a" << "a" << true << "a" << "a" << "" << "";
        QTest::newRow("plain") << "a" << "a" << "b" << true << "b" << "b" << "a" << "";
        // ".a.directory" becomes ".b.directory" with its content untouched: the inner
        // ".x.directory/y" keeps its name because it hangs on x, not on a.
        QTest::newRow("with subfolders") << "a;.a.directory/x;.a.directory/.x.directory/y" << "a" << "b" << true << "b"
                                         << "b;.b.directory/x;.b.directory/.x.directory/y" << "a;.a.directory" << "";
        QTest::newRow("nested folder") << "p;.p.directory/a;.p.directory/.a.directory/x" << ".p.directory/a" << "b" << true
                                       << ".p.directory/b" << ".p.directory/b;.p.directory/.b.directory/x" << ".p.directory/a" << "";
        QTest::newRow("name of a sibling") << "a;b" << "a" << "b" << false << "a" << "a;b" << "" << inUse;
        // No folder "b" exists, but its subfolder directory does. Going ahead would put the
        // foreign "x" under the renamed folder, so the name counts as in use.
        QTest::newRow("name of a sibling's subfolder directory") << "a;.b.directory/x" << "a" << "b" << false << "a"
                                                                 << "a;.b.directory/x" << "b" << inUse;
    }
    void rename()
    {
        QFETCH(QString, dirs);
        QFETCH(QString, folder);
        QFETCH(QString, newName);
        QFETCH(bool, result);
        QFETCH(QString, pathAfter);
        QFETCH(QString, mustExist);
        QFETCH(QString, mustNotExist);
        QFETCH(QString, error);
        for (const QString &dir : dirs.split(u';', Qt::SkipEmptyParts)) {
            // The fetched variable "folder" hides the member function of the same name, so the
            // call needs "this->".
            QVERIFY(this->folder(dir));
        }
        Maildir md(at(folder));
        // Added through the same handle before the rename, so the handle may already remember a
        // path that the rename makes stale.
        const QString key = md.addEntry("kept through the rename");
        QCOMPARE(md.rename(newName), result);
        QCOMPARE(md.path(), at(pathAfter));
        // A row with an empty error column also checks that a successful rename leaves no error
        // text.
        QCOMPARE(md.lastError(), withRoot(error));
        for (const QString &dir : mustExist.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY2(isFolder(dir), qPrintable(dir));
        }
        for (const QString &dir : mustNotExist.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY2(!QFileInfo::exists(at(dir)), qPrintable(dir));
        }
        // Entries are found under the new path: the look-up falls back to the disk.
        QCOMPARE(md.readEntry(key), QByteArray("kept through the rename"));
    }

    // Neither renaming nor moving applies to a root. The accepted same-name call shows that the
    // comparison with the current name comes before the root check.
    void renameRoot()
    {
        Maildir root(m_root, true);
        QVERIFY(!root.rename(QStringLiteral("other")));
        QCOMPARE(root.lastError(), withRoot(QStringLiteral("Cannot rename {root}: it is a root folder.")));
        QVERIFY(root.rename(QStringLiteral("root"))); // the same name is always fine
        QCOMPARE(root.path(), m_root);
        QVERIFY(!root.moveTo(Maildir(m_tmp->path(), true)));
        QCOMPARE(root.lastError(), withRoot(QStringLiteral("Cannot move {root}: it is a root folder.")));
    }

    // Success must move the folder and its subfolder directory and change the handle's path.
    // Refusal must leave all three alone and create nothing at the destination.
    void moveTo_data()
    {
        QTest::addColumn<QString>("dirs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("destinationIsRoot");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("pathAfter");
        QTest::addColumn<QString>("mustExist");
        QTest::addColumn<QString>("mustNotExist");
        QTest::addColumn<QString>("error"); // lastError(), "{root}" standing for the root directory

        const QString belowItself = QStringLiteral("Cannot move the folder {root}/a below itself or its own subfolders.");
        // The destination has no ".d.directory" yet, so the move has to create it first.
        QTest::newRow("under a folder without subfolder directory") << "a;d" << "a" << "d" << false << true << ".d.directory/a"
                                                                    << ".d.directory/a" << "a" << "";
        QTest::newRow("with subfolders") << "a;.a.directory/x;d" << "a" << "d" << false << true << ".d.directory/a"
                                         << ".d.directory/a;.d.directory/.a.directory/x" << "a;.a.directory" << "";
        // The name is already present at the destination, but it is the folder itself. This must
        // count as success, not as a name in use.
        QTest::newRow("to its current parent") << "p;.p.directory/a" << ".p.directory/a" << "p" << false << true << ".p.directory/a"
                                               << ".p.directory/a" << "" << "";
        QTest::newRow("to the root it lies in") << "a" << "a" << "" << true << true << "a" << "a" << "" << "";
        // The naming changes with the level: ".p.directory/.a.directory" ends up as ".a.directory"
        // directly in the root.
        QTest::newRow("up to the root") << "p;.p.directory/a;.p.directory/.a.directory/x" << ".p.directory/a" << "" << true << true << "a"
                                        << "a;.a.directory/x" << ".p.directory/a" << "";
        QTest::newRow("name in use at the destination")
            << "a;d;.d.directory/a" << "a" << "d" << false << false << "a" << "a;.d.directory/a" << ""
            << "Cannot move the folder {root}/a to {root}/.d.directory/a: the name is already in use there.";
        // The absent ".a.directory" shows that the refusal comes before the destination's
        // subfolder directory is made.
        QTest::newRow("into itself") << "a" << "a" << "a" << false << false << "a" << "a" << ".a.directory" << belowItself;
        // The target lies two levels down, at ".a.directory/x", so comparing only the two folder
        // paths for equality would not catch it. The move would put a into a tree that moves along
        // with it.
        QTest::newRow("below its own subfolder") << "a;.a.directory/x" << "a" << ".a.directory/x" << false << false << "a"
                                                 << "a;.a.directory/x" << ".a.directory/.x.directory" << belowItself;
    }
    void moveTo()
    {
        QFETCH(QString, dirs);
        QFETCH(QString, folder);
        QFETCH(QString, destination);
        QFETCH(bool, destinationIsRoot);
        QFETCH(bool, result);
        QFETCH(QString, pathAfter);
        QFETCH(QString, mustExist);
        QFETCH(QString, mustNotExist);
        QFETCH(QString, error);
        for (const QString &dir : dirs.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY(this->folder(dir));
        }
        Maildir md(at(folder));
        // An empty "destination" column means the root directory, as for "folder" in the other
        // tables.
        const Maildir target(destination.isEmpty() ? m_root : at(destination), destinationIsRoot);
        QCOMPARE(md.moveTo(target), result);
        QCOMPARE(md.path(), at(pathAfter));
        QCOMPARE(md.lastError(), withRoot(error));
        for (const QString &dir : mustExist.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY2(isFolder(dir), qPrintable(dir));
        }
        for (const QString &dir : mustNotExist.split(u';', Qt::SkipEmptyParts)) {
            QVERIFY2(!QFileInfo::exists(at(dir)), qPrintable(dir));
        }
    }

    // Names that are not a single plain path component. Each would make a joined path point at the
    // directory itself, at its parent, at something deeper or at another tree.
    void unsafeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("up and out") << "../../escaped";
        // System calls end a path at the first NUL, so this name would reach the disk as "trunc".
        // The file planted below "trunc" in the test shows whether that directory is touched.
        QTest::newRow("NUL") << QStringLiteral("trunc") + QChar(0) + QStringLiteral("ated");
    }
    void unsafeNames()
    {
        QFETCH(QString, name);
        // A folder with a subfolder, beside a sibling that must survive.
        QVERIFY(folder(QStringLiteral("inbox")));
        QVERIFY(folder(QStringLiteral(".inbox.directory/lists")));
        QVERIFY(folder(QStringLiteral("sibling")));
        QVERIFY(writeFile(at(QStringLiteral("trunc/new/k")), "bait"));
        // Three levels are recorded, since ".." from the subfolder directory leads to the root and
        // ".." from the root leads to the temporary directory.
        const QStringList outside = allNames(m_tmp->path());
        const QStringList before = allNames(m_root);
        const QStringList beforeSub = allNames(at(QStringLiteral(".inbox.directory")));

        Maildir inbox(at(QStringLiteral("inbox")));
        const QString refused = QStringLiteral("Invalid folder name %1.").arg(name);
        const QRegularExpression warning(QStringLiteral("^Maildir: Refusing the folder name: "));

        // One registration covers one message, so it is repeated before each call that is expected
        // to warn.
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(inbox.addSubFolder(name).isEmpty());
        QCOMPARE(inbox.lastError(), refused);
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(!inbox.removeSubFolder(name));
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(!inbox.rename(name));
        QCOMPARE(inbox.path(), at(QStringLiteral("inbox")));
        // No failure flag exists for this call; a refused name gives an empty handle, which names
        // no folder.
        QVERIFY(inbox.subFolder(name).path().isEmpty());

        // The same names again through a root, where they are joined to the root directory itself.
        // There "." would mean the whole root and ".." the directory above it, which makes a
        // recursive removal far more harmful than below a folder.
        Maildir root(m_root, true);
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(!root.removeSubFolder(name));
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(root.addSubFolder(name).isEmpty());

        QCOMPARE(allNames(m_root), before);
        QCOMPARE(allNames(at(QStringLiteral(".inbox.directory"))), beforeSub);
        QCOMPARE(allNames(m_tmp->path()), outside);
        QCOMPARE(readFile(at(QStringLiteral("trunc/new/k"))), QByteArray("bait"));
    }

    // The name checked here is the folder's own last path component, not one passed in. "a/b/.."
    // is a valid way to reach "a" on the disk, but its last component cannot become a name at the
    // destination.
    void moveToRefusesUnsafeOwnName()
    {
        QVERIFY(folder(QStringLiteral("a/b")));
        QVERIFY(folder(QStringLiteral("d")));
        Maildir dotdot(at(QStringLiteral("a/b/..")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Maildir: Refusing the folder name: \\.\\.$")));
        QVERIFY(!dotdot.moveTo(Maildir(at(QStringLiteral("d")))));
        QVERIFY(isFolder(QStringLiteral("a/b")));
        // The refusal has to come before the destination is prepared, so no empty ".d.directory"
        // may be left.
        QVERIFY(!QFileInfo::exists(at(QStringLiteral(".d.directory"))));
        QVERIFY(folder(QStringLiteral("c")));
        Maildir c(at(QStringLiteral("c")));
        // An empty handle as the destination is refused with a message of its own, and the folder
        // stays in place.
        QVERIFY(!c.moveTo(Maildir()));
        QCOMPARE(c.lastError(), withRoot(QStringLiteral("Cannot move the folder {root}/c: no destination folder was given.")));
        QVERIFY(isFolder(QStringLiteral("c")));
    }

    // A move takes two steps, the folder first and its subfolder directory second. This makes the
    // second step fail and expects the first to be undone, so that folder and subfolders are not
    // left in different places.
    void failedSubfolderMoveMovesTheFolderBack()
    {
        if (runningAsRoot()) {
            QSKIP("access modes do not bind the super-user; the unprivileged run covers this");
        }
        QVERIFY(folder(QStringLiteral("a")));
        QVERIFY(folder(QStringLiteral(".a.directory/x")));
        QVERIFY(folder(QStringLiteral("d")));
        // Moving a directory to another parent needs write access to it; take
        // that from the subfolder directory only, so the folder itself moves.
        const QByteArray locked = QFile::encodeName(at(QStringLiteral(".a.directory")));
        // Mode 0500 leaves the owner read and search access but no write access.
        QVERIFY(::chmod(locked.constData(), 0500) == 0);
        Maildir md(at(QStringLiteral("a")));
        // The result is stored and the mode restored before anything is checked. A failing QVERIFY
        // returns at once, and the locked directory could then keep the temporary tree from being
        // deleted.
        const bool moved = md.moveTo(Maildir(at(QStringLiteral("d"))));
        ::chmod(locked.constData(), 0700);
        QVERIFY(!moved);
        QCOMPARE(md.path(), at(QStringLiteral("a")));
        // The text names the subfolder step, which shows that the folder itself had already been
        // moved when the failure came. Only the start is compared because the rest is the system's
        // message.
        QVERIFY2(md.lastError().startsWith(withRoot(QStringLiteral("Cannot move the subfolders of {root}/a to {root}/.d.directory/.a.directory. The error was: "))),
                 qPrintable(md.lastError()));
        QVERIFY(isFolder(QStringLiteral("a")));
        QVERIFY(isFolder(QStringLiteral(".a.directory/x")));
        // Together with the checks above, this shows that the folder was moved back and not
        // copied.
        QVERIFY(!QFileInfo::exists(at(QStringLiteral(".d.directory/a"))));
    }
};

QTEST_GUILESS_MAIN(TestMaildirSubfolders)
#include "tst_maildirsubfolders.moc"
