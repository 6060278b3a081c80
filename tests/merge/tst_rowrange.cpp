/*
 * Checks textToInteger, which reads a leading integer out of text, and validateRowRange, which
 * reads the first-row and last-row fields of a Workbench. validateRowRange then either stores the
 * range in the workbench's state or shows one notice. Its tests wire a check box, two line edits
 * and ScriptedDialogs into the workbench's controls, and preset the stored values to -7 so an
 * untouched state can be told apart. They then check the notice shown, the values stored, and that
 * the fields' texts stay as they were.
 */
#include "merge/RowRange.h"
#include "merge/Workbench.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <climits>

using vostrel::testing::ScriptedDialogs;

namespace {

// The expected notices, compared exactly with the text validateRowRange shows.
const QString kEmptyField = QStringLiteral("请选择合并EXCEL文件的插入列的开始行和结束行");
const QString kFirstAfterLast = QStringLiteral("开始行和结束行的格式不对，请重输入开始行和结束行");
const QString kFirstIsTitle = QStringLiteral("开始行的格式不对，请重输入开始行");

} // namespace

class TestRowRange : public QObject {
    Q_OBJECT
private slots:
    void textToInteger_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "12" << 12LL;
        QTest::newRow("empty") << "" << 0LL;
        QTest::newRow("letters only") << "abc" << 0LL;
        // Leading blanks are skipped and digits are read up to the first non-digit; text that has
        // no leading digit gives 0.
        QTest::newRow("blank then digits then letters") << " 12abc" << 12LL;
        QTest::newRow("several blanks") << "   7" << 7LL;
        QTest::newRow("tab is a blank") << "\t9" << 9LL;
        QTest::newRow("plus") << "+15" << 15LL;
        QTest::newRow("minus") << "-5" << -5LL;
        // A sign must be followed directly by a digit, or the result is 0.
        QTest::newRow("sign then blank") << "- 5" << 0LL;
        QTest::newRow("two signs") << "--5" << 0LL;
        QTest::newRow("digits stop at blank") << "1 2" << 1LL;
        QTest::newRow("leading zeros") << "007" << 7LL;
        // Full-width digits, signs and the ideographic space count like their ASCII forms and may
        // be mixed with them.
        QTest::newRow("full-width digits") << QStringLiteral("１２") << 12LL;
        QTest::newRow("full-width minus and digits") << QStringLiteral("－３") << -3LL;
        QTest::newRow("full-width plus") << QStringLiteral("＋４") << 4LL;
        QTest::newRow("ideographic space first") << QStringLiteral("\u30008") << 8LL;
        QTest::newRow("full-width mixed with ascii") << QStringLiteral("1２3") << 123LL;
        QTest::newRow("full-width letter stops") << QStringLiteral("5ａ6") << 5LL;
        QTest::newRow("chinese stops") << QStringLiteral("3行") << 3LL;
        QTest::newRow("chinese first") << QStringLiteral("行3") << 0LL;
        // Values past the long long range are held at LLONG_MAX or LLONG_MIN rather than wrapping.
        QTest::newRow("largest") << "9223372036854775807" << LLONG_MAX;
        QTest::newRow("beyond largest") << "99999999999999999999999" << LLONG_MAX;
        QTest::newRow("smallest") << "-9223372036854775808" << LLONG_MIN;
        QTest::newRow("beyond smallest") << "-99999999999999999999999" << LLONG_MIN;
    }
    void textToInteger() {
        QFETCH(QString, text);
        QFETCH(qlonglong, value);
        QCOMPARE(vostrel::merge::textToInteger(text.toStdString()), value);
    }

    void brokenUtf8IsReadByteByByte() {
        // A cut-off multi-byte sequence is read as bytes that are no digits, so it stops the
        // reading; an embedded NUL stops it too, so the 7 after it is never read.
        QCOMPARE(vostrel::merge::textToInteger("\xEF\xBC"), 0LL);
        QCOMPARE(vostrel::merge::textToInteger("4\xEF"), 4LL);
        QCOMPARE(vostrel::merge::textToInteger("\xE3\x80"), 0LL);
        QCOMPARE(vostrel::merge::textToInteger(std::string_view("6\0"
                                                                "7",
                                                                3)),
                 6LL);
    }

    void validateRowRange_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("notice"); // empty: accepted
        QTest::addColumn<int>("startRow");   // stored when accepted
        QTest::addColumn<int>("rowCount");

        // With the box unchecked, any field text is accepted and nothing is stored, so the state
        // keeps -7.
        QTest::newRow("unchecked with abc") << false << "abc"
                                            << "abc"
                                            << "" << -7 << -7;
        QTest::newRow("unchecked with empty") << false << ""
                                              << ""
                                              << "" << -7 << -7;
        QTest::newRow("first empty, last empty") << true << ""
                                                 << "" << kEmptyField << -7 << -7;
        QTest::newRow("first empty, last 5") << true << ""
                                             << "5" << kEmptyField << -7 << -7;
        QTest::newRow("last empty") << true << "3"
                                    << "" << kEmptyField << -7 << -7;
        // A single blank is not empty: both fields read as 0, giving start 0 and count 1.
        QTest::newRow("blank is not empty") << true << " "
                                            << " "
                                            << "" << 0 << 1;
        QTest::newRow("first after last") << true << "5"
                                          << "3" << kFirstAfterLast << -7 << -7;
        // A first row of 1 is refused with kFirstIsTitle, but a last row below the first is
        // reported before that.
        QTest::newRow("first 1") << true << "1"
                                 << "10" << kFirstIsTitle << -7 << -7;
        QTest::newRow("first 1 after last") << true << "1"
                                            << "0" << kFirstAfterLast << -7 << -7;
        QTest::newRow("one row") << true << "2"
                                 << "2"
                                 << "" << 2 << 1;
        // The count is last - first + 1: 20 - 10 + 1 = 11.
        QTest::newRow("ten to twenty") << true << "10"
                                       << "20"
                                       << "" << 10 << 11;
        QTest::newRow("blank then 12abc") << true << " 12abc"
                                          << "15"
                                          << "" << 12 << 4;
        QTest::newRow("full-width")
            << true << QStringLiteral("１２") << QStringLiteral("１３") << "" << 12 << 2;
        // abc reads as 0, so 0 to 5 is accepted with count 6; only a first row of 1 is refused as
        // the title.
        QTest::newRow("abc then 5") << true << "abc"
                                    << "5"
                                    << "" << 0 << 6;
        // From -3 to 2 the count is 2 - (-3) + 1 = 6.
        QTest::newRow("negative first") << true << "-3"
                                        << "2"
                                        << "" << -3 << 6;
        QTest::newRow("zero to zero") << true << "0"
                                      << "0"
                                      << "" << 0 << 1;
        // Start and count are held to the int range: -99999999999 stores INT_MIN, and the count of
        // about 2E11 stores INT_MAX.
        QTest::newRow("huge range held at int") << true << "-99999999999"
                                                << "99999999999"
                                                << "" << INT_MIN << INT_MAX;
    }
    void validateRowRange() {
        QFETCH(bool, checked);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, notice);
        QFETCH(int, startRow);
        QFETCH(int, rowCount);

        // The workbench holds only pointers to these stack widgets and dialogs, so they must
        // outlive every call that uses it.
        QCheckBox rowBox;
        QLineEdit firstEdit;
        QLineEdit lastEdit;
        rowBox.setChecked(checked);
        firstEdit.setText(first);
        lastEdit.setText(last);
        ScriptedDialogs dialogs;
        vostrel::merge::Workbench workbench;
        workbench.controls.行选择框 = &rowBox;
        workbench.controls.开始行编辑框 = &firstEdit;
        workbench.controls.结束行编辑框 = &lastEdit;
        workbench.controls.dialogs = &dialogs;
        workbench.state.rangeStartRow = -7;
        workbench.state.sourceRowCount = -7;

        const bool accepted = vostrel::merge::validateRowRange(workbench);

        QCOMPARE(accepted, notice.isEmpty());
        if (notice.isEmpty()) {
            QVERIFY(dialogs.shown().empty());
        } else {
            // A refused range shows exactly one notice, with the caption given here.
            QCOMPARE(dialogs.shown().size(), std::size_t{1});
            QCOMPARE(dialogs.shown().front().kind, ScriptedDialogs::Shown::Kind::Notice);
            QCOMPARE(dialogs.shown().front().caption, QStringLiteral("提示"));
            QCOMPARE(dialogs.shown().front().text, notice);
        }
        QCOMPARE(workbench.state.rangeStartRow, startRow);
        QCOMPARE(workbench.state.sourceRowCount, rowCount);
        // The fields are never rewritten, even when their text is refused or only partly read.
        QCOMPARE(firstEdit.text(), first);
        QCOMPARE(lastEdit.text(), last);
    }

    // The first field is checked before the last one is read: an empty first
    // field gives one notice whatever the last field holds.
    void checksRunInOrder() {
        QCheckBox rowBox;
        rowBox.setChecked(true);
        QLineEdit firstEdit;
        QLineEdit lastEdit(QStringLiteral("1"));
        ScriptedDialogs dialogs;
        vostrel::merge::Workbench workbench;
        workbench.controls.行选择框 = &rowBox;
        workbench.controls.开始行编辑框 = &firstEdit;
        workbench.controls.结束行编辑框 = &lastEdit;
        workbench.controls.dialogs = &dialogs;
        QVERIFY(!vostrel::merge::validateRowRange(workbench));
        QCOMPARE(dialogs.notices(), QStringList{kEmptyField});

        firstEdit.setText(QStringLiteral("1"));
        lastEdit.setText(QStringLiteral("0"));
        // Forgets the first notice so the second check sees only its own.
        dialogs.clear();
        QVERIFY(!vostrel::merge::validateRowRange(workbench));
        QCOMPARE(dialogs.notices(), QStringList{kFirstAfterLast});
    }
};

// QTEST_MAIN rather than the GUI-less form, because the test creates widgets, which need an
// application object.
QTEST_MAIN(TestRowRange)
#include "tst_rowrange.moc"
