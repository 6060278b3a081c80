#include "tests/support/WindowTesting.h"

#include "merge/AlignmentReport.h"
#include "merge/ColumnInsertion.h"
#include "tests/support/ReferenceKeyMatcher.h"

using namespace vostrel;
using testing::MergeWindow;

namespace {

const QString kDone = QStringLiteral("插入列完成");

QString keysWorkbook(const QString& format) {
    return testing::fixture(QStringLiteral("merge-关联列.") + format);
}

/// Inserts column A of `keySheet` as the key column, then turns key alignment on.
void startWithKeys(MergeWindow& w, const QString& format, const QString& keySheet) {
    w.open(keysWorkbook(format));
    w.insert(keySheet, QStringLiteral("A"));
    MergeWindow::setChecked(w.controls().关联列选择框, true);
}

} // namespace

class TestKeyAlignment : public QObject {
    Q_OBJECT
private slots:
    // Key sheets (column A inserted first) against source sheets; the value
    // column is aligned on the key column found in the source.
    void alignment_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("keySheet");
        QTest::addColumn<QString>("sourceSheet");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("keySourceColumn");
        QTest::addColumn<QStringList>("column");

        for (const QString& format : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", name, qPrintable(format)) << format;
            };
            // Keys 101 102 103 against 103 101 104 in B, found through the titles
            // in row 1: 104 is dropped, 102 stays empty.
            row("101 102 103") << QStringLiteral("键101") << QStringLiteral("源101")
                               << QStringLiteral("C") << QString() << 2
                               << QStringList{"名称", "一百零一", "", "一百零三"};
            row("101 102 103, title")
                << QStringLiteral("键101") << QStringLiteral("源101") << QStringLiteral("C")
                << QStringLiteral("标题") << 2 << QStringList{"标题", "一百零一", "", "一百零三"};
            // Grid keys 7 7 8: both source rows with 7 land on the first 7, the
            // later one stays; the second 7 gets nothing.
            row("duplicate keys") << QStringLiteral("键重复") << QStringLiteral("源重复")
                                  << QStringLiteral("B") << QString() << 1
                                  << QStringList{"值", "第二", "", "八"};
            // Byte for byte: 7 is not 7.0, A1 is not "A1 ".
            row("7 against 7.0, trailing blank")
                << QStringLiteral("键文本") << QStringLiteral("源文本") << QStringLiteral("B")
                << QString() << 1 << QStringList{"值", "", "", "甲值"};
            // An empty source key lands on the first grid row with an empty key.
            row("empty keys") << QStringLiteral("键空") << QStringLiteral("源空")
                              << QStringLiteral("B") << QString() << 1
                              << QStringList{"值", "v1", "v空", "v3", ""};
            // The empty A1 does not identify column A as the key column.
            row("empty cell before the keys")
                << QStringLiteral("键空") << QStringLiteral("源空左") << QStringLiteral("C")
                << QString() << 2 << QStringList{"值", "v1", "", "", ""};
            // The keys sit in column AB, after 27 columns of other texts.
            row("keys beyond Z") << QStringLiteral("键101") << QStringLiteral("源宽")
                                 << QStringLiteral("C") << QString() << 28
                                 << QStringList{"宽值", "宽101", "宽102", "宽103"};
        }
    }
    void alignment() {
        QFETCH(QString, format);
        QFETCH(QString, keySheet);
        QFETCH(QString, sourceSheet);
        QFETCH(QString, letters);
        QFETCH(QString, title);
        QFETCH(int, keySourceColumn);
        QFETCH(QStringList, column);

        MergeWindow w;
        startWithKeys(w, format, keySheet);
        const QStringList keys = testing::columnTexts(w.grid(), 0);
        QCOMPARE(keys.size(), column.size());
        w.insert(sourceSheet, letters, title, QString(), QString(), true);

        QCOMPARE(w.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(w.workbench().state.keySourceColumn, keySourceColumn);
        QCOMPARE(w.grid().ColCount(), 2);
        QCOMPARE(testing::columnTexts(w.grid(), 0), keys);
        QCOMPARE(testing::columnTexts(w.grid(), 1), column);
        QCOMPARE(w.grid().columnWidth(1), 60);
        QCOMPARE(w.workbench().state.nextColumn, 3);
        QCOMPARE(testing::items(w.controls().关联列组合框), (QStringList{"编号", column[0]}));
        QVERIFY2(w.dialogs.problems().isEmpty(), qPrintable(w.dialogs.problems().join('\n')));
    }

    // The search scans rows 1 to 3 (the range's length) and finds the keys in
    // column A through row 3; the range 10 to 12 and row 1 hold no grid key, so
    // no column is added and the insertion still completes.
    void rangeOutsideTheSearchedRows() {
        MergeWindow w;
        startWithKeys(w, QStringLiteral("xlsx"), QStringLiteral("键101"));
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        w.insert(QStringLiteral("源范围"), QStringLiteral("B"), QString(), QStringLiteral("10"),
                 QStringLiteral("12"), true);
        QCOMPARE(w.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(w.workbench().state.keySourceColumn, 1);
        QCOMPARE(w.workbench().state.sourceRowCount, 3);
        QVERIFY(testing::snapshot(w.grid()) == before);
        QCOMPARE(w.workbench().state.nextColumn, 2);
    }

    // The same range with a typed title: the title write falls outside the
    // table and changes nothing.
    void titleWithoutAnyMatch() {
        MergeWindow w;
        startWithKeys(w, QStringLiteral("xlsx"), QStringLiteral("键101"));
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        w.insert(QStringLiteral("源范围"), QStringLiteral("B"), QStringLiteral("标题"),
                 QStringLiteral("10"), QStringLiteral("12"), true);
        QCOMPARE(w.lastNotice(), kDone);
        QVERIFY(testing::snapshot(w.grid()) == before);
    }

    // No source cell equals any key: a notice, nothing changes, no completion.
    void noMatchingCell_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
        QTest::newRow("xls") << QStringLiteral("xls");
    }
    void noMatchingCell() {
        QFETCH(QString, format);
        MergeWindow w;
        startWithKeys(w, format, QStringLiteral("键101"));
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        const QStringList keyList = testing::items(w.controls().关联列组合框);
        const merge::WorkbenchState state = w.workbench().state;
        w.dialogs.clear();
        w.insert(QStringLiteral("源无匹配"), QStringLiteral("B"), QString(), QString(), QString(),
                 true);
        QCOMPARE(w.dialogs.notices().size(), 1);
        QVERIFY2(w.lastNotice().startsWith(QStringLiteral("在EXCEL表中找不到与关联列相同的数据")),
                 qPrintable(w.lastNotice()));
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        QVERIFY(testing::snapshot(w.grid()) == before);
        QCOMPARE(testing::items(w.controls().关联列组合框), keyList);
        QCOMPARE(w.workbench().state.nextColumn, state.nextColumn);
        QCOMPARE(w.workbench().state.keySourceColumn, state.keySourceColumn);
    }

    // The completion notice carries the alignment report as its detailed text,
    // and none when every source row was placed and nothing was overwritten.
    void completionDetails_data() {
        QTest::addColumn<QString>("keySheet");
        QTest::addColumn<QString>("sourceSheet");
        QTest::addColumn<QString>("details");
        QTest::newRow("all placed")
            << QStringLiteral("键101") << QStringLiteral("源宽") << QString();
        QTest::newRow("look-alikes")
            << QStringLiteral("键文本") << QStringLiteral("源文本")
            << QStringLiteral("关联列：表中的“编号”列，对应源表的 A 列（在源表第 1 行找到）。\n"
                              "共读取源表 4 行，其中 2 行已放入表中。\n"
                              "未匹配 2 行（其中 1 行的关联值去掉首尾空格后与表中相同，例如源表第 "
                              "3 行“A1”对表中第 2 行“A1 ”；1 行的关联值按数值比较时与表中相同，"
                              "例如源表第 2 行“7”对表中第 1 行“7.0”），这些行的值没有放入表中。\n"
                              "新列中有 2 行为空。\n"
                              "看起来相同但未匹配的关联值（最多 20 个）：\n"
                              "源表第 2 行“7” — 表中第 1 行“7.0”（按数值比较时相同）\n"
                              "源表第 3 行“A1” — 表中第 2 行“A1 ”（去掉首尾空格后相同）");
        QTest::newRow("overwritten")
            << QStringLiteral("键重复") << QStringLiteral("源重复")
            << QStringLiteral("关联列：表中的“编号”列，对应源表的 A 列（在源表第 1 行找到）。\n"
                              "共读取源表 4 行，其中 4 行已放入表中。\n"
                              "有 1 个值被后面关联值相同的源表行覆盖，表中只保留最后一个。\n"
                              "表中有 1 行的关联值与上面的行重复，这些行没有得到值。\n"
                              "新列中有 1 行为空。");
    }
    void completionDetails() {
        QFETCH(QString, keySheet);
        QFETCH(QString, sourceSheet);
        QFETCH(QString, details);
        MergeWindow w;
        startWithKeys(w, QStringLiteral("xlsx"), keySheet);
        w.dialogs.clear();
        w.insert(sourceSheet, QStringLiteral("B"), QString(), QString(), QString(), true);
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(w.dialogs.shown().back().caption, QStringLiteral("提示"));
        QCOMPARE(w.dialogs.shown().back().details, details);
    }

    // One stray value in column XFD makes the used range 2,001 rows by 16,384
    // columns. The search looks only at the stored cells and finds what the
    // cell-by-cell scan finds: the stray 103 in XFD2001 (the last cell of that
    // scan), or, with a stray that is no key, nothing at all.
    void wideSparseSheet() {
        MergeWindow w;
        startWithKeys(w, QStringLiteral("xlsx"), QStringLiteral("键101"));
        w.open(testing::fixture(QStringLiteral("merge-宽稀疏.xlsx")));
        const testing::GridSnapshot before = testing::snapshot(w.grid());
        w.dialogs.clear();
        w.insert(QStringLiteral("宽稀疏无匹配"), QStringLiteral("A"), QString(), QString(),
                 QString(), true);
        QCOMPARE(w.dialogs.notices().size(), 1);
        QVERIFY2(w.lastNotice().startsWith(QStringLiteral("在EXCEL表中找不到与关联列相同的数据")),
                 qPrintable(w.lastNotice()));
        QVERIFY(testing::snapshot(w.grid()) == before);

        w.dialogs.clear();
        w.insert(QStringLiteral("宽稀疏"), QStringLiteral("A"), QString(), QString(), QString(),
                 true);
        QCOMPARE(w.dialogs.notices(), QStringList{kDone});
        QCOMPARE(w.workbench().state.keySourceColumn, 16384);
        QCOMPARE(testing::columnTexts(w.grid(), 1), (QStringList{"", "", "", "杂2001"}));
    }

    // A source longer than the blocks of rows the alignment reads at once:
    // matches on both sides of the block ends and overwrites across them; a
    // row range (at most three digits a bound) inside the first block; the
    // report's counts follow.
    void longSource_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("column");
        QTest::addColumn<QList<long long>>("counts"); // rows, placed, dropped, overwritten
        QTest::addRow("whole column")
            << QString() << QString()
            << QStringList{"值", "v9000", "v4097", "v4098", "v8192", "v8193"}
            << QList<long long>{9000, 9, 8991, 3};
        QTest::addRow("rows 2-999")
            << QStringLiteral("2") << QStringLiteral("999")
            << QStringList{"值", "v2", "", "", "", ""} << QList<long long>{999, 2, 997, 0};
    }
    void longSource() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, column);
        QFETCH(QList<long long>, counts);

        MergeWindow w;
        w.open(testing::fixture(QStringLiteral("merge-长源.xlsx")));
        w.insert(QStringLiteral("长键"), QStringLiteral("A"));
        MergeWindow::setChecked(w.controls().关联列选择框, true);
        QVERIFY(w.selectSheet(QStringLiteral("长源")));
        w.form(QStringLiteral("B"), QString(), first, last, true);
        w.insert();

        QCOMPARE(w.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(testing::columnTexts(w.grid(), 1), column);
        const auto& report = w.workbench().lastAlignment;
        QVERIFY(report);
        QCOMPARE(
            (QList<long long>{report->rows, report->placed, report->dropped, report->overwritten}),
            counts);
    }

    // The indexed way and the one-comparison-at-a-time way give the same table
    // on a generated case: 150 grid keys with duplicates and empty ones, 400
    // shuffled source rows with unmatched, repeated and empty keys, the key
    // column found through a data row (its title differs from the grid's).
    void indexedEqualsOneByOne_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        for (const QString& format : {QStringLiteral("xlsx"), QStringLiteral("xls")}) {
            QTest::addRow("whole column %s", qPrintable(format))
                << format << QString() << QString() << QString();
            QTest::addRow("rows 50-300, title %s", qPrintable(format))
                << format << QStringLiteral("值") << QStringLiteral("50") << QStringLiteral("300");
        }
    }
    void indexedEqualsOneByOne() {
        QFETCH(QString, format);
        QFETCH(QString, title);
        QFETCH(QString, first);
        QFETCH(QString, last);

        MergeWindow indexed;
        MergeWindow oneByOne;
        for (MergeWindow* w : {&indexed, &oneByOne}) {
            startWithKeys(*w, format, QStringLiteral("生成键"));
            QVERIFY(w->selectSheet(QStringLiteral("生成源")));
            w->form(QStringLiteral("B"), title, first, last, true);
        }
        indexed.insert();
        testing::ReferenceKeyMatcher reference;
        merge::insertColumn(oneByOne.workbench(), reference);

        QCOMPARE(indexed.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(oneByOne.dialogs.notices(), (QStringList{kDone, kDone}));
        QCOMPARE(indexed.workbench().state.keySourceColumn, 3);
        QCOMPARE(oneByOne.workbench().state.keySourceColumn, 3);
        QCOMPARE(indexed.workbench().state.nextColumn, oneByOne.workbench().state.nextColumn);
        QCOMPARE(testing::columnTexts(indexed.grid(), 1), testing::columnTexts(oneByOne.grid(), 1));
        QVERIFY(testing::snapshot(indexed.grid()) == testing::snapshot(oneByOne.grid()));
        // Several grid rows got a value and several stayed empty.
        const QStringList values = testing::columnTexts(indexed.grid(), 1);
        QVERIFY(values.count(QString()) > 5);
        QVERIFY(values.size() - values.count(QString()) > 50);
    }

    // The signatures that let a dropped key skip the look-alike search: every
    // key that looks like a table key under some reading, from either side,
    // must be let through; keys unlike any table key in length and end bytes
    // are ruled out.
    void lookAlikeSignatures_data() {
        QTest::addColumn<QStringList>("tableKeys");
        QTest::addColumn<QString>("droppedKey");
        QTest::addColumn<bool>("mayLookAlike");
        const QStringList tableKeys{QStringLiteral("K0000001"), QStringLiteral("K0000002")};
        QTest::newRow("blanks on the dropped key")
            << tableKeys << QStringLiteral("K0000001 ") << true;
        QTest::newRow("blanks on the table key")
            << QStringList{QStringLiteral("\t1001 ")} << QStringLiteral("1001") << true;
        QTest::newRow("full-width dropped key")
            << tableKeys << QStringLiteral("Ｋ００００００２") << true;
        QTest::newRow("full-width table key")
            << QStringList{QStringLiteral("Ａ１\u3000")} << QStringLiteral("A1 ") << true;
        QTest::newRow("case on the dropped key") << tableKeys << QStringLiteral("k0000002") << true;
        QTest::newRow("case on the table key")
            << QStringList{QStringLiteral("AB12")} << QStringLiteral("ab12") << true;
        QTest::newRow("numbers") << QStringList{QStringLiteral("007")} << QStringLiteral("7E0")
                                 << true;
        QTest::newRow("other letter") << tableKeys << QStringLiteral("U0000001") << false;
        QTest::newRow("other length") << tableKeys << QStringLiteral("K00000001") << false;
        QTest::newRow("number against no number") << tableKeys << QStringLiteral("7") << false;
    }
    void lookAlikeSignatures() {
        QFETCH(QStringList, tableKeys);
        QFETCH(QString, droppedKey);
        QFETCH(bool, mayLookAlike);
        merge::KeySignatures signatures;
        for (const QString& key : tableKeys)
            signatures.add(key.toStdString());
        QCOMPARE(signatures.mayLookAlike(droppedKey.toStdString()), mayLookAlike);
    }
};

QTEST_MAIN(TestKeyAlignment)
#include "tst_keyalignment.moc"
