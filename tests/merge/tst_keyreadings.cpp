/*
 * Checks the key readings (blanks, width, case, number) through their public functions:
 * equalUnder, canonicalKey, isOwnForm, canonicalNumber and the name lookups. Each data function
 * builds rows of byte strings with an expected outcome. The matching test function then runs every
 * row through several of these functions, so equality, canonical forms and the own-form shortcut
 * must all agree. Rows name their readings as comma-separated text, which readingsNamed turns into
 * a KeyReadings set. Where exponents stay small, results are also compared with the independent
 * reference from the test support code.
 */
#include "merge/KeyReadings.h"
#include "tests/support/ReferenceLooseMatcher.h"

#include <QRegularExpression>
#include <QTest>

#include <string>

using namespace vostrel::merge;

namespace {

// Wraps the array's bytes without copying, so the view is only good while the QByteArray lives
// unchanged; every caller passes a local or fetched array that outlives the call.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

/// "blanks,case" as readings; "" for none.
KeyReadings readingsNamed(const QString& names) {
    KeyReadings readings;
    // Empty parts are skipped, so "" gives the empty set; each known name is or-ed into the set.
    for (const QString& name : names.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<KeyReading> reading = keyReadingNamed(name.toStdString());
        // qFatal ends the run, so a misspelt reading in a data row cannot quietly become no
        // reading at all.
        if (!reading)
            qFatal("unknown reading %s", qPrintable(name));
        readings = readings | *reading;
    }
    return readings;
}

} // namespace

// Each slot ending in _data fills a table whose rows QTest runs through the slot of the same name
// without the suffix; names has no table and runs once.
class TestKeyReadings : public QObject {
    Q_OBJECT
private slots:
    /// Two keys under a set of readings: equal exactly when their canonical
    /// forms are, and as the readings' definitions (the reference) say.
    void equalUnderReadings_data() {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<bool>("equal");
        // The first argument is the row's tag, which QTest prints on failure; a and b may be given
        // in either order, since the test checks both.
        const auto row = [](const char* name, const char* a, const char* b, const char* readings,
                            bool equal) {
            QTest::newRow(name) << QByteArray(a) << QByteArray(b) << QString(readings) << equal;
        };
        row("no reading: the same text", "a", "a", "", true);
        row("no reading: a blank makes two keys", "a ", "a", "", false);

        row("blanks: space at the end", "1001 ", "1001", "blanks", true);
        row("blanks: tab CR LF VT FF", "\t\r\n\v\f1001\f\n", "1001", "blanks", true);
        // The no-break space is written as its UTF-8 bytes, and the literal is split so the hex
        // escape does not swallow the digits 1001 that follow.
        row("blanks: no-break space",
            "\xC2\xA0"
            "1001\xC2\xA0",
            "1001", "blanks", true);
        row("blanks: ideographic space", "\u30001001\u3000", "1001", "blanks", true);
        row("blanks: on both keys", " 1001", "1001\u3000", "blanks", true);
        row("blanks: one inside stays", "10 01", "1001", "blanks", false);
        row("blanks: no-break space inside stays",
            "10\xC2\xA0"
            "01",
            "1001", "blanks", false);
        // Without width, full-width digits are other bytes, so trimming alone leaves the keys
        // apart.
        row("blanks alone: full-width digits differ", "１００１", "1001", "blanks", false);
        row("blanks: blank-only key is empty", " \t\u3000", "", "blanks", true);

        row("width: digits", "１００１", "1001", "width", true);
        row("width: first and last forms", "\uFF01\uFF5E", "!~", "width", true);
        row("width: letters and signs", "Ａｂ－＿", "Ab-_", "width", true);
        row("width: ideographic space as a space", "X\u3000Y", "X Y", "width", true);
        row("width: beyond the forms", "\uFF5F", "\u2985", "width", false);
        // Width turns the ideographic space into an ordinary space but does not trim it, so the
        // trailing space keeps the keys apart unless blanks is chosen too.
        row("width alone: an ideographic space at the end stays a space", "1001\u3000", "1001",
            "width", false);
        row("width alone: case differs", "ａ", "A", "width", false);

        row("case: ASCII letters", "AbC", "aBc", "case", true);
        // Case folds ASCII letters only, so Ä and ä stay apart.
        row("case: no other letter", "Ä", "ä", "case", false);
        row("case alone: full-width letters do not fold", "Ａ", "ａ", "case", false);

        row("width and case", "Ａｂ", "ab", "width,case", true);
        row("blanks and case", " AB12 ", "ab12", "blanks,case", true);
        row("width and blanks and number", "\u3000００７\u3000", "7", "blanks,width,number", true);
        row("every reading", " ７Ｅ０\u3000", "7.0", "blanks,width,case,number", true);

        row("number: 7.0", "7", "7.0", "number", true);
        row("number: 007", "7", "007", "number", true);
        row("number: 7E0", "7", "7E0", "number", true);
        row("number: 7e0", "7", "7e0", "number", true);
        row("number: +7", "7", "+7", "number", true);
        row("number: 0.7e1", "7", "0.7e1", "number", true);
        row("number: 70E-1", "7", "70E-1", "number", true);
        row("number: -7", "7", "-7", "number", false);
        row("number: -0", "-0", "0", "number", true);
        row("number: -0.0E5", "-0.0E5", "+0", "number", true);
        // Numbers are compared digit for digit rather than as doubles: these ids differ in the
        // last digit and stay apart, while a leading zero alone does not separate them.
        row("number: 18-digit ids", "110101199001011234", "110101199001011235", "number", false);
        row("number: 18-digit id with leading zeros", "0110101199001011234", "110101199001011234",
            "number", true);
        // 2^53 + 1 and 2^53 round to the same double, so keeping them apart shows that every digit
        // counts.
        row("number: past 2^53", "9007199254740993", "9007199254740992", "number", false);
        row("number: 0.1 and its nearest double", "0.10000000000000001", "0.1", "number", false);
        // 1E400 overflows a double, yet it equals 10e399 as written.
        row("number: beyond the doubles", "1E400", "10e399", "number", true);
        // 1E-400 would round to zero as a double but is not zero, so it stays apart from 0.
        row("number: below the doubles", "1E-400", "0", "number", false);
        row("number: huge exponents", "1E999999999", "1E999999998", "number", false);
        row("number: huge exponents equal", "1E999999999", "10E999999998", "number", true);
        // Moving the point one place left adds one to an exponent far beyond any built-in integer,
        // and the test needs that carry to be exact.
        row("number: exponent of 30 digits", "12E123456789012345678901234567890",
            "1.2E123456789012345678901234567891", "number", true);
        row("number: exponent of 30 digits differs", "12E123456789012345678901234567890",
            "1.2E123456789012345678901234567890", "number", false);
        // 0.012E-X is 1.2E-(X+2), and 12E-(X+3) is also 1.2E-(X+2), with X the 30-digit exponent.
        row("number: negative exponent of 30 digits", "0.012E-123456789012345678901234567890",
            "12E-123456789012345678901234567893", "number", true);
        row("number: exponent with leading zeros", "1E00000000000000000000000000005", "100000",
            "number", true);
        // Only digits on both sides of a point make a number, so .5 and 5. are left as texts and
        // equal only themselves.
        row("number: .5 is no number", ".5", "0.5", "number", false);
        row("number: 5. is no number", "5.", "5", "number", false);
        row("number: grouping is no number", "1,000", "1000", "number", false);
        // The number reading does not apply blanks or width by itself; each must be chosen on its
        // own.
        row("number: blanks only under blanks", " 7", "7", "number", false);
        row("number: a line break after is no number", "7\n", "7", "number", false);
        row("number: full-width only under width", "７", "7", "number", false);
        row("number: hexadecimal is no number", "0x10", "16", "number", false);
        // Under number, a text that is no number compares unchanged, so abc and ABC stay apart
        // without case.
        row("number: texts that are no numbers compare as texts", "abc", "abc", "number", true);
        row("number: and stay as they are", "abc", "ABC", "number", false);
    }
    void equalUnderReadings() {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(QString, readings);
        QFETCH(bool, equal);
        const KeyReadings chosen = readingsNamed(readings);
        // Both orders are checked, since equality must not depend on which key comes first.
        QCOMPARE(equalUnder(view(a), view(b), chosen), equal);
        QCOMPARE(equalUnder(view(b), view(a), chosen), equal);
        QCOMPARE(canonicalKey(view(a), chosen) == canonicalKey(view(b), chosen), equal);
        // A form is its own form: the readings applied again change nothing.
        const std::string form = canonicalKey(view(a), chosen);
        QCOMPARE(canonicalKey(form, chosen), form);
        // isOwnForm may only claim keys that canonicalKey leaves as they are; the false side is
        // covered by ownForms.
        for (const QByteArray& key : {a, b}) {
            if (isOwnForm(view(key), chosen))
                QCOMPARE(canonicalKey(view(key), chosen), key.toStdString());
        }
        // The definitions, worked out independently, agree (the reference
        // writes numbers out in full, so not for huge exponents).
        static const QRegularExpression huge(QStringLiteral("[eE][+-]?0*[1-9][0-9]{4}"));
        // The pattern finds an exponent with five or more digits after any leading zeros, such as
        // E12345 or e-0012345, in either key; joining the keys with a space lets one match cover
        // both.
        if (!huge.match(QString::fromUtf8(a + ' ' + b)).hasMatch())
            QCOMPARE(vostrel::testing::referenceEqualUnder(view(a), view(b), chosen), equal);
    }

    /// The canonical form of a number: what a form looks like, and the texts
    /// that are no numbers.
    void canonicalNumbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("form"); // empty: no number
        const auto row = [](const char* text, const QByteArray& form) {
            QTest::newRow(text) << QByteArray(text) << form;
        };
        // Forms drop a plus sign, leading zeros, trailing fraction zeros, a trailing point and the
        // sign of zero.
        row("7", "7");
        row("007", "7");
        row("7.0", "7");
        row("7E0", "7");
        row("+7", "7");
        row("-7.50", "-7.5");
        row("-0", "0");
        row("0.000", "0");
        row("-0E-99999999999999999999999", "0");
        row("110101199001011234", "110101199001011234");
        row("0.001", "0.001");
        row("12.5", "12.5");
        // Forms are written out in plain digits from 1E-20 up to 1E63 and in E notation beyond,
        // with one digit before the point: 1E-20 gets twenty decimals, 1E-21 keeps its exponent.
        row("1E-20", "0.00000000000000000001");
        row("1E-21", "1E-21");
        row("1E63", "1" + QByteArray(63, '0'));
        row("1E64", "1E64");
        // 12.5E70 becomes 1.25E71 once one digit is left before the point.
        row("12.5E70", "1.25E71");
        row("-1.5e-30", "-1.5E-30");
        row("1E999999999", "1E999999999");
        // The point moves four places left, so the exponent grows by four: 99999999999999999999 +
        // 4 = 100000000000000000003.
        row("12345E+99999999999999999999", "1.2345E100000000000000000003");
        // 0.00012 is 1.2E-4, so the exponent falls by four more: -(99999999999999999999 + 4).
        row("0.00012E-99999999999999999999", "1.2E-100000000000000000003");
        // 100 is 1E2, so -99999999999999999999 + 2 gives -99999999999999999997.
        row("100E-99999999999999999999", "1E-99999999999999999997");
        row("0.01E99999999999999999999", "1E99999999999999999997");
        // Texts that are no numbers: a lone sign or point, an empty exponent, a second point or
        // sign, any blank, a separator, a full-width digit, a hex prefix, NaN, inf or a trailing
        // letter.
        for (const char* text : {"", "+", "-", ".", ".5", "5.", "1e", "1e+", "1.2.3", "1 ", " 1",
                                 "1_000", "１", "0x1F", "NaN", "inf", "1e5x", "--1", "1e--1"})
            QTest::newRow(qPrintable(QStringLiteral("no number: \"%1\"").arg(text)))
                << QByteArray(text) << QByteArray();
    }
    void canonicalNumbers() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, form);
        std::string out;
        // An empty form in the row means canonicalNumber must refuse the text; a number's form
        // must also give itself again when read back in.
        const bool isNumber = canonicalNumber(view(text), out);
        QCOMPARE(isNumber, !form.isEmpty());
        if (!isNumber)
            return;
        QCOMPARE(QByteArray::fromStdString(out), form);
        std::string again;
        QVERIFY(canonicalNumber(out, again));
        QCOMPARE(again, out);
    }

    /// Texts of a million bytes: forms no longer than the text and a few
    /// bytes, whatever the exponent says (no digits are written out for it).
    void hugeNumbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("form");
        // The form may be at most 24 bytes longer than the text, so it cannot spell out a power of
        // ten as digits.
        const QByteArray nines(1'000'000, '9');
        QTest::newRow("an exponent of a million digits") << "1E" + nines << "1E" + nines;
        // Zero, a point, a million zeros and then 1 is 10^-1000001, so the form needs the
        // exponent, not the zeros.
        QTest::newRow("a million zeros after the point")
            << "0." + QByteArray(1'000'000, '0') + "1" << QByteArray("1E-1000001");
        // A 1 followed by a million nines has 1,000,001 digits, so it is written with one digit
        // before the point and exponent 1000000.
        QTest::newRow("a million digits") << "1" + nines << "1." + nines + "E1000000";
        // A 1 with a million zeros, times 10^-1000000, is exactly 1.
        QTest::newRow("a million zeros before the exponent")
            << "1" + QByteArray(1'000'000, '0') + "E-1000000" << QByteArray("1");
    }
    void hugeNumbers() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, form);
        std::string out;
        QVERIFY(canonicalNumber(view(text), out));
        QVERIFY(out.size() <= static_cast<std::size_t>(text.size()) + 24);
        QCOMPARE(QByteArray::fromStdString(out), form);
        // For these ASCII number texts, the canonical key under every reading must be the same as
        // the canonical number.
        QCOMPARE(canonicalKey(view(text), KeyReadings::all()), out);
    }

    /// The keys the loose matcher enters once: they are their own forms, and
    /// are told so without making the form.
    void ownForms_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<bool>("ownForm");
        const auto row = [](const char* name, const char* key, const char* readings, bool own) {
            QTest::newRow(name) << QByteArray(key) << QString(readings) << own;
        };
        // A key is its own form only when no chosen reading would change it; k0000001 fails under
        // case but passes without it.
        const char* every = "blanks,width,case,number";
        row("a code in capitals", "K0000001", every, true);
        row("an 18-digit ID number", "110101199001011234", every, true);
        row("zero", "0", every, true);
        // Non-ASCII text that no reading changes counts as its own form.
        row("Chinese text", "编号", every, true);
        row("the empty key", "", every, true);
        row("small letters under case", "k0000001", every, false);
        row("small letters without case", "k0000001", "blanks,width,number", true);
        row("a leading zero under number", "007", every, false);
        row("a leading zero without number", "007", "blanks,width,case", true);
        row("a blank at the end under blanks", "K1 ", every, false);
        row("full-width under width", "Ｋ1", every, false);
    }
    void ownForms() {
        QFETCH(QByteArray, key);
        QFETCH(QString, readings);
        QFETCH(bool, ownForm);
        const KeyReadings chosen = readingsNamed(readings);
        QCOMPARE(isOwnForm(view(key), chosen), ownForm);
        QCOMPARE(canonicalKey(view(key), chosen) == key.toStdString(), ownForm);
    }

    // Every reading must map to its name and back; the lookup is case-sensitive and refuses the
    // empty name.
    void names() {
        // The cast assumes the KeyReading values run from 0 to kKeyReadingCount - 1 with no gaps.
        for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
            const auto reading = static_cast<KeyReading>(r);
            QCOMPARE(keyReadingNamed(keyReadingName(reading)), std::optional(reading));
        }
        QCOMPARE(keyReadingName(KeyReading::Blanks), std::string_view("blanks"));
        QCOMPARE(keyReadingName(KeyReading::Width), std::string_view("width"));
        QCOMPARE(keyReadingName(KeyReading::Case), std::string_view("case"));
        QCOMPARE(keyReadingName(KeyReading::Number), std::string_view("number"));
        QCOMPARE(keyReadingNamed("Blanks"), std::nullopt);
        QCOMPARE(keyReadingNamed(""), std::nullopt);
    }
};

// The GUI-less main is enough, since these tests create no widgets.
QTEST_GUILESS_MAIN(TestKeyReadings)
#include "tst_keyreadings.moc"
