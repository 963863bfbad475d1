// Writes and reads the folder attributes through the installed library, and
// runs a tagging job that has nothing to do.
#include <collectionflagsattribute.h>
#include <createandsettagsjob.h>
#include <imapquotaattribute.h>
#include <singlefileresourcebase.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    const Strova::CollectionFlagsAttribute flags({"\\Noselect", "\\HasChildren"});
    Strova::CollectionFlagsAttribute flagsRead;
    flagsRead.deserialize(flags.serialized());
    if (flags.serialized() != "\\Noselect \\HasChildren" || flagsRead.flags() != flags.flags()) {
        out << "flags do not read back: " << flags.serialized() << '\n';
        return 1;
    }

    const Strova::ImapQuotaAttribute quota({"user"}, {{{"STORAGE", 1000}}}, {{{"STORAGE", 500}}});
    Strova::ImapQuotaAttribute quotaRead;
    quotaRead.deserialize(quota.serialized());
    if (quota.serialized() != "user %%%% STORAGE % 1000 %%%% STORAGE % 500" || quotaRead.usages() != quota.usages()) {
        out << "quota does not read back: " << quota.serialized() << '\n';
        return 1;
    }

    bool reported = false;
    auto *job = new CreateAndSetTagsJob(Strova::Item(), {}, &app);
    QObject::connect(job, &AsyncJob::result, [&reported](AsyncJob *finished) {
        reported = finished->error() == 0;
    });
    job->start();
    if (!reported) {
        out << "the tagging job without tags did not report\n";
        return 1;
    }
    // The library's types are known to the meta-type system once it is loaded.
    if (!QMetaType::fromName("QPromise<bool>*").isValid()) {
        out << "QPromise<bool>* is not registered\n";
        return 1;
    }
    out << "onefile consumer: " << quota.type() << " and " << flags.type() << " read back\n";
    return 0;
}
