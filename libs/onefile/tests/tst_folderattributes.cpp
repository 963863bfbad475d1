// The stored byte forms of the folder flags and quota attributes: what is
// written, what reads back, and the inputs that do not read back as written.
#include "collectionflagsattribute.h"
#include "imapquotaattribute.h"

#include <QTest>

#include <memory>

using namespace Strova;
using QuotaMap = ImapQuotaAttribute::QuotaMap;
using QuotaMaps = QList<QuotaMap>;
using ByteArrays = QList<QByteArray>;

namespace
{
// Given as plain text, an expected message is compared as a whole, so this must equal the logged
// warning character for character.
const char threeMembersWarning[] = "We didn't find exactly three members in this quota serialization";
}

// Each attribute is tested in both directions. The "Serialized" tests compare the written bytes
// and then read them back; the "Deserialize" tests also feed bytes that the writer would not
// produce. The gaps of the quota form are pinned as rows of their own, so a change in behaviour
// shows up either way.
class FolderAttributesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The list read back has its own column because it can differ from the flags that were
    // written.
    void flagsSerialized_data()
    {
        QTest::addColumn<ByteArrays>("flags");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<ByteArrays>("readBack");

        // Flags are joined by single spaces, so an empty list and a list with one empty flag both
        // become zero bytes. The reader cannot tell them apart and gives one empty flag for both.
        QTest::newRow("no flags: empty data, read back as one empty flag") << ByteArrays{} << QByteArray() << ByteArrays{QByteArray()};
        QTest::newRow("one flag") << ByteArrays{"\\Noselect"} << QByteArray("\\Noselect") << ByteArrays{"\\Noselect"};
        QTest::newRow("two flags") << ByteArrays{"\\Noselect", "\\HasChildren"} << QByteArray("\\Noselect \\HasChildren")
                                   << ByteArrays{"\\Noselect", "\\HasChildren"};
        // The empty flag shows as two spaces in a row, and that is enough to bring it back.
        QTest::newRow("empty flag between two") << ByteArrays{"a", "", "b"} << QByteArray("a  b") << ByteArrays{"a", "", "b"};
        QTest::newRow("one empty flag") << ByteArrays{QByteArray()} << QByteArray() << ByteArrays{QByteArray()};
        QTest::newRow("order kept, duplicates kept") << ByteArrays{"\\Sent", "\\Archive", "\\Sent"}
                                                     << QByteArray("\\Sent \\Archive \\Sent")
                                                     << ByteArrays{"\\Sent", "\\Archive", "\\Sent"};
    }

    void flagsSerialized()
    {
        QFETCH(ByteArrays, flags);
        QFETCH(QByteArray, expected);
        QFETCH(ByteArrays, readBack);

        const CollectionFlagsAttribute attribute(flags);
        QCOMPARE(attribute.serialized(), expected);
        // Starts with another flag, so the comparison also proves that reading replaces the old
        // list and does not add to it.
        CollectionFlagsAttribute reader({"stale"});
        reader.deserialize(attribute.serialized());
        QCOMPARE(reader.flags(), readBack);
    }

    void flagsDeserialize_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<ByteArrays>("flags");

        QTest::newRow("empty") << QByteArray() << ByteArrays{QByteArray()};
        QTest::newRow("leading space") << QByteArray(" \\Seen") << ByteArrays{"", "\\Seen"};
        QTest::newRow("trailing space") << QByteArray("\\Seen ") << ByteArrays{"\\Seen", ""};
        // Each space separates two flags, so n spaces alone give n + 1 empty flags: here 2 give 3.
        QTest::newRow("only spaces") << QByteArray("  ") << ByteArrays{"", "", ""};
        QTest::newRow("tab is not a separator") << QByteArray("a\tb c") << ByteArrays{"a\tb", "c"};
        // A lone 0xff is not valid UTF-8, so a detour through QString would change it; the flags
        // have to stay raw bytes.
        QTest::newRow("bytes kept as they are") << QByteArray("\xc3\xa9t\xc3\xa9 \xff") << ByteArrays{"\xc3\xa9t\xc3\xa9", "\xff"};
    }

    void flagsDeserialize()
    {
        QFETCH(QByteArray, data);
        QFETCH(ByteArrays, flags);

        CollectionFlagsAttribute attribute;
        attribute.deserialize(data);
        QCOMPARE(attribute.flags(), flags);
    }

    void flagsTypeAndClone()
    {
        CollectionFlagsAttribute attribute({"\\Noselect"});
        QCOMPARE(attribute.type(), QByteArray("collectionflags"));
        // The caller owns the clone. Changing the original afterwards shows that the two share no
        // state.
        const std::unique_ptr<CollectionFlagsAttribute> copy(attribute.clone());
        attribute.setFlags({"\\Marked"});
        QCOMPARE(copy->flags(), ByteArrays{"\\Noselect"});
        QCOMPARE(copy->type(), attribute.type());
        QCOMPARE(attribute.flags(), ByteArrays{"\\Marked"});
    }

    // The expected bytes show four separators: " % " between roots and between key and value, " %%
    // " between the entries of a map, " %%% " between maps, and " %%%% " between roots, limits and
    // usages. A row with both readsBack and warns false is read without complaint, but to other
    // values.
    void quotaSerialized_data()
    {
        QTest::addColumn<ByteArrays>("roots");
        QTest::addColumn<QuotaMaps>("limits");
        QTest::addColumn<QuotaMaps>("usages");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("readsBack");
        QTest::addColumn<bool>("warns");

        // With nothing to write, two spaces remain; the reader turns them into three empty lists
        // again.
        QTest::newRow("empty: two spaces") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << QByteArray("  ") << true << false;
        QTest::newRow("one root, storage") << ByteArrays{"user"} << QuotaMaps{{{"STORAGE", 1000}}} << QuotaMaps{{{"STORAGE", 500}}}
                                           << QByteArray("user %%%% STORAGE % 1000 %%%% STORAGE % 500") << true << false;
        // The row gives STORAGE first, yet MESSAGE is written first: entries follow the order of
        // the keys, not that of insertion.
        QTest::newRow("two roots, keys in byte order, negative value")
            << ByteArrays{"a", "b"} << QuotaMaps{{{"STORAGE", -1}, {"MESSAGE", 10}}, {{"STORAGE", 2}}}
            << QuotaMaps{{{"STORAGE", 4}, {"MESSAGE", 3}}, {{"STORAGE", 0}}}
            << QByteArray("a % b %%%% MESSAGE % 10 %% STORAGE % -1 %%% STORAGE % 2 %%%% MESSAGE % 3 %% STORAGE % 4 %%% STORAGE % 0")
            << true << false;
        // 0xc3 comes after "Z" (0x5a) only when bytes compare as unsigned; as signed chars it
        // would be negative and come first.
        QTest::newRow("keys as unsigned bytes, shorter first")
            << ByteArrays{"r"} << QuotaMaps{{{"\xc3\xa9", 1}, {"Z", 2}, {"ZZ", 3}}} << QuotaMaps{{{"Z", 0}}}
            << QByteArray("r %%%% Z % 2 %% ZZ % 3 %% \xc3\xa9 % 1 %%%% Z % 0") << true << false;
        // The lowest 64-bit value is built by a subtraction because its digits without the sign do
        // not fit into a signed 64-bit literal.
        QTest::newRow("64-bit values") << ByteArrays{"big"} << QuotaMaps{{{"STORAGE", Q_INT64_C(9223372036854775807)}}}
                                       << QuotaMaps{{{"STORAGE", Q_INT64_C(-9223372036854775807) - 1}}}
                                       << QByteArray("big %%%% STORAGE % 9223372036854775807 %%%% STORAGE % -9223372036854775808")
                                       << true << false;
        QTest::newRow("empty root name alone") << ByteArrays{""} << QuotaMaps{{{"S", 1}}} << QuotaMaps{{{"S", 2}}}
                                               << QByteArray(" %%%% S % 1 %%%% S % 2") << true << false;
        // The literal is split so that the escape ends after 9c; otherwise "be" would be read as
        // further hex digits.
        QTest::newRow("non-ASCII root") << ByteArrays{"\xc3\x9c" "ber"} << QuotaMaps{{{"S", 1}}} << QuotaMaps{{{"S", 2}}}
                                        << QByteArray("\xc3\x9c" "ber %%%% S % 1 %%%% S % 2") << true << false;
        // The known gaps of the stored form: these do not read back.
        QTest::newRow("roots without maps") << ByteArrays{"user"} << QuotaMaps{} << QuotaMaps{} << QByteArray("user  ") << false << true;
        // The empty map leaves a stray "%" behind the root and no separator of its own. Only one
        // "%%%%" remains, so the reader finds two members instead of three and warns.
        QTest::newRow("limit map without entries") << ByteArrays{"r"} << QuotaMaps{{}} << QuotaMaps{{{"S", 1}}}
                                                   << QByteArray("r % %%%% S % 1") << false << true;
        // The same loss at the end: "r" and "S % 1 %" are two members, so this fails like the row
        // above.
        QTest::newRow("usage map without entries") << ByteArrays{"r"} << QuotaMaps{{{"S", 1}}} << QuotaMaps{{}}
                                                   << QByteArray("r %%%% S % 1 %") << false << true;
        // All three members are found, so there is no warning, but the leading " % b" comes back
        // as the single root "% b".
        QTest::newRow("empty first root before another") << ByteArrays{"", "b"} << QuotaMaps{{{"S", 1}}, {{"S", 2}}}
                                                         << QuotaMaps{{{"S", 3}}, {{"S", 4}}}
                                                         << QByteArray(" % b %%%% S % 1 %%% S % 2 %%%% S % 3 %%% S % 4") << false << false;
        // The reader cuts an entry at its first "%", so "A%B % 5" comes back with the key "A" and
        // the value 0.
        QTest::newRow("key holding %") << ByteArrays{"u"} << QuotaMaps{{{"A%B", 5}}} << QuotaMaps{{{"A%B", 6}}}
                                       << QByteArray("u %%%% A%B % 5 %%%% A%B % 6") << false << false;
    }

    void quotaSerialized()
    {
        QFETCH(ByteArrays, roots);
        QFETCH(QuotaMaps, limits);
        QFETCH(QuotaMaps, usages);
        QFETCH(QByteArray, expected);
        QFETCH(bool, readsBack);
        QFETCH(bool, warns);

        const ImapQuotaAttribute attribute(roots, limits, usages);
        QCOMPARE(attribute.serialized(), expected);

        ImapQuotaAttribute reader;
        if (warns) {
            // Has to be set up before deserialize() runs; the row fails if the warning does not
            // come.
            QTest::ignoreMessage(QtWarningMsg, threeMembersWarning);
        }
        reader.deserialize(expected);
        const bool same = reader.roots() == roots && reader.limits() == limits && reader.usages() == usages;
        // Compared as a flag, so the rows for known gaps fail as soon as their data does read
        // back. Such a change needs readsBack adjusted in the row.
        QCOMPARE(same, readsBack);
    }

    void quotaDeserialize_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<ByteArrays>("roots");
        QTest::addColumn<QuotaMaps>("limits");
        QTest::addColumn<QuotaMaps>("usages");
        QTest::addColumn<bool>("warns");

        QTest::newRow("example") << QByteArray("user %%%% STORAGE % 1000 %%%% STORAGE % 500") << ByteArrays{"user"}
                                 << QuotaMaps{{{"STORAGE", 1000}}} << QuotaMaps{{{"STORAGE", 500}}} << false;
        QTest::newRow("two spaces: three empty lists") << QByteArray("  ") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << false;
        // Empty data and pure white space count as "nothing stored" and not as a malformed value:
        // empty lists and no warning.
        QTest::newRow("empty data") << QByteArray() << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << false;
        QTest::newRow("white space only") << QByteArray(" \t\n ") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << false;
        // Padding around roots, keys and numbers is dropped, so any run of spaces reads like a
        // single one.
        QTest::newRow("white space never kept")
            << QByteArray("   user   %%%%   STORAGE   %   10   %%%%  STORAGE  %  5  ") << ByteArrays{"user"}
            << QuotaMaps{{{"STORAGE", 10}}} << QuotaMaps{{{"STORAGE", 5}}} << false;
        QTest::newRow("empty root alone") << QByteArray(" %%%% S % 1 %%%% S % 2") << ByteArrays{""} << QuotaMaps{{{"S", 1}}}
                                          << QuotaMaps{{{"S", 2}}} << false;
        // With the leading space dropped, the first "%" no longer stands between two roots. One
        // root remains while limits and usages still have two maps each, so the lists may differ
        // in length after reading.
        QTest::newRow("empty first root joins the next") << QByteArray(" % b %%%% S % 1 %%% S % 2 %%%% S % 3 %%% S % 4")
                                                         << ByteArrays{"% b"} << QuotaMaps{{{"S", 1}}, {{"S", 2}}}
                                                         << QuotaMaps{{{"S", 3}}, {{"S", 4}}} << false;
        // "A%B % 5" splits into "A" and "B % 5"; the second part is no number and gives 0.
        QTest::newRow("key holding %: cut at the first %") << QByteArray("u %%%% A%B % 5 %%%% A%B % 6") << ByteArrays{"u"}
                                                           << QuotaMaps{{{"A", 0}}} << QuotaMaps{{{"A", 0}}} << false;
        // The cut is at the first "%" of the entry, so the value is "5%7" as a whole. It reads as
        // 0, not as 5.
        QTest::newRow("value holding %: cut at the first %") << QByteArray("u %%%% S % 5%7 %%%% S % 6") << ByteArrays{"u"}
                                                             << QuotaMaps{{{"S", 0}}} << QuotaMaps{{{"S", 6}}} << false;
        // A number followed by other characters is rejected entirely: "12kB" gives 0, not 12.
        QTest::newRow("not a number reads as 0") << QByteArray("u %%%% S % lots %%%% S % 12kB") << ByteArrays{"u"}
                                                 << QuotaMaps{{{"S", 0}}} << QuotaMaps{{{"S", 0}}} << false;
        // Without a separator the same text serves as key and value: "42" gives 42 under the key
        // "42", and "S" gives 0.
        QTest::newRow("entry without %: key and value are the entry") << QByteArray("u %%%% 42 %%%% S") << ByteArrays{"u"}
                                                                      << QuotaMaps{{{"42", 42}}} << QuotaMaps{{{"S", 0}}} << false;
        QTest::newRow("later entry replaces an earlier one") << QByteArray("u %%%% S % 1 %% S % 2 %%%% S % 3") << ByteArrays{"u"}
                                                             << QuotaMaps{{{"S", 2}}} << QuotaMaps{{{"S", 3}}} << false;
        QTest::newRow("UTF-8 root and key") << QByteArray("\xc3\x9c" "ber %%%% \xc3\xa9 % 1 %%%% \xc3\xa9 % 2")
                                            << ByteArrays{"\xc3\x9c" "ber"} << QuotaMaps{{{"\xc3\xa9", 1}}}
                                            << QuotaMaps{{{"\xc3\xa9", 2}}} << false;
        // Too many members are refused like too few, and nothing is kept from the parts that could
        // have been read.
        QTest::newRow("four members") << QByteArray("u %%%% S % 1 %%%% S % 2 %%%% S % 3")
                                                             << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << true;
        QTest::newRow("one member") << QByteArray("user") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << true;
        QTest::newRow("two members") << QByteArray("r % %%%% S % 1") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << true;
        // The bytes hold "%%" but no "%%%%", so they form one single member.
        QTest::newRow("garbage bytes") << QByteArray("\xff\xfe%%\x01") << ByteArrays{} << QuotaMaps{} << QuotaMaps{} << true;
    }

    void quotaDeserialize()
    {
        QFETCH(QByteArray, data);
        QFETCH(ByteArrays, roots);
        QFETCH(QuotaMaps, limits);
        QFETCH(QuotaMaps, usages);
        QFETCH(bool, warns);

        // Reading replaces what the attribute held, also when it fails.
        ImapQuotaAttribute attribute({"old"}, {{{"S", 9}}}, {{{"S", 9}}});
        if (warns) {
            QTest::ignoreMessage(QtWarningMsg, threeMembersWarning);
        }
        // The attribute was filled with "old" above, so rows expecting empty lists prove that a
        // failed read clears it too.
        attribute.deserialize(data);
        QCOMPARE(attribute.roots(), roots);
        QCOMPARE(attribute.limits(), limits);
        QCOMPARE(attribute.usages(), usages);
    }

    void quotaTypeCloneAndSet()
    {
        ImapQuotaAttribute attribute({"user"}, {{{"STORAGE", 1}}}, {{{"STORAGE", 2}}});
        QCOMPARE(attribute.type(), QByteArray("imapquota"));
        const std::unique_ptr<ImapQuotaAttribute> copy(attribute.clone());
        // Alters the original after cloning; the copy must still write the first values.
        attribute.setQuotas({"other"}, {}, {});
        QCOMPARE(copy->serialized(), QByteArray("user %%%% STORAGE % 1 %%%% STORAGE % 2"));
        QCOMPARE(attribute.roots(), ByteArrays{"other"});
        QVERIFY(attribute.limits().isEmpty());
        QVERIFY(attribute.usages().isEmpty());
        // A default attribute writes the same two spaces as one given three empty lists.
        QCOMPARE(ImapQuotaAttribute().serialized(), QByteArray("  "));
    }
};

QTEST_GUILESS_MAIN(FolderAttributesTest)
#include "tst_folderattributes.moc"
