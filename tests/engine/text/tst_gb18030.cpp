// The GB18030 decoder against iconv's own GB18030 converter: every two-byte
// code, a spread of four-byte codes, bytes that are no character and mixed
// text, converted whole and cut into pieces with little room for the output.
// Both sides are run through the same driver, which writes down every stop
// (a bad byte skipped, a character cut off at the end), so they must agree
// on the text and on where each stop falls.
#include "excel/engine/text/Gb18030.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

using vostrel::engine::text::Gb18030ToUtf8;

namespace {

/// Converts `input` offered `piece` bytes more at a time into an output of
/// `room` bytes, as a reader would: a cut character waits for the next piece,
/// a bad byte is written down and skipped.
template <class Convert>
std::string transcript(const QByteArray& input, std::size_t piece, std::size_t room,
                       Convert convert) {
    const auto n = static_cast<std::size_t>(input.size());
    std::string result;
    std::vector<char> buffer(room);
    std::size_t pos = 0;
    std::size_t offered = std::min(piece, n);
    while (pos < n) {
        char* in = const_cast<char*>(input.constData()) + pos;
        std::size_t inLeft = offered - pos;
        char* out = buffer.data();
        std::size_t outLeft = room;
        const std::size_t r = convert(&in, &inLeft, &out, &outLeft);
        const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
        result.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
        pos = static_cast<std::size_t>(in - input.constData());
        if (error == E2BIG)
            continue;
        if (error == 0 || error == EINVAL) {
            if (offered == n) {
                if (error == EINVAL)
                    result += "<cut at " + std::to_string(pos) + ">";
                break;
            }
            offered = std::min(offered + piece, n);
            continue;
        }
        result += "<bad at " + std::to_string(pos) + ">";
        ++pos;
        offered = std::max(offered, pos);
    }
    return result;
}

QByteArray everyTwoByteCode() {
    QByteArray codes;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x40; trail <= 0xFF; ++trail) {
            codes += static_cast<char>(lead);
            codes += static_cast<char>(trail);
            codes += '\n';
        }
    }
    return codes;
}

QByteArray fourByteCodes(int step) {
    QByteArray codes;
    for (int a = 0x81; a <= 0xFE; ++a)
        for (int b = 0x30; b <= 0x39; ++b)
            for (int c = 0x81; c <= 0xFE; c += step)
                for (int d = 0x30; d <= 0x39; ++d)
                    for (const int byte : {a, b, c, d})
                        codes += static_cast<char>(byte);
    return codes;
}

/// Runs of ASCII, two-byte and four-byte characters and stray bytes in a
/// random order (fixed seed), ending on a cut four-byte character.
QByteArray mixedText() {
    std::mt19937 random(1830);
    QByteArray text;
    const auto byteIn = [&](int low, int high) {
        return static_cast<char>(std::uniform_int_distribution<int>(low, high)(random));
    };
    for (int i = 0; i < 200'000; ++i) {
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
        case 1:
        case 2:
            text +=
                QByteArray(std::uniform_int_distribution<int>(1, 20)(random), byteIn(0x20, 0x7E));
            break;
        case 3:
            text += byteIn(0x81, 0xFE);
            text += byteIn(0x30, 0x39);
            text += byteIn(0x81, 0xFE);
            text += byteIn(0x30, 0x39);
            break;
        case 4:
            text += byteIn(0x80, 0xFF);
            break;
        default:
            text += byteIn(0xB0, 0xF7);
            text += byteIn(0xA1, 0xFE);
        }
    }
    return text + "\x81\x30\x81";
}

} // namespace

class TestGb18030 : public QObject {
    Q_OBJECT
private slots:
    void matchesIconv_data();
    void matchesIconv();
};

void TestGb18030::matchesIconv_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("room");

    const QByteArray twoByte = everyTwoByteCode();
    const QByteArray fourByte = fourByteCodes(5);
    const QByteArray mixed = mixedText();
    QTest::newRow("every two-byte code, whole") << twoByte << int(twoByte.size()) << 20;
    QTest::newRow("every two-byte code, in odd pieces") << twoByte << 7 << 5;
    QTest::newRow("four-byte codes, whole") << fourByte << int(fourByte.size()) << 20;
    QTest::newRow("four-byte codes, in pieces") << fourByte << 3 << 6;
    QTest::newRow("mixed text, whole") << mixed << int(mixed.size()) << 16;
    QTest::newRow("mixed text, byte by byte") << mixed << 1 << 4;
    QTest::newRow("mixed text, in pieces") << mixed << 4093 << 9;
}

void TestGb18030::matchesIconv() {
    QFETCH(QByteArray, input);
    QFETCH(int, piece);
    QFETCH(int, room);

    const iconv_t cd = iconv_open("UTF-8", "GB18030");
    QVERIFY(cd != reinterpret_cast<iconv_t>(-1));
    const std::string expected =
        transcript(input, static_cast<std::size_t>(piece), static_cast<std::size_t>(room),
                   [&](char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
                       return iconv(cd, in, inLeft, out, outLeft);
                   });
    iconv_close(cd);

    Gb18030ToUtf8 decoder;
    QVERIFY(decoder.valid());
    const std::string actual =
        transcript(input, static_cast<std::size_t>(piece), static_cast<std::size_t>(room),
                   [&](char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
                       return decoder.convert(in, inLeft, out, outLeft);
                   });
    // The inputs hold characters and stops of every kind.
    QVERIFY(expected.find("<bad at ") != std::string::npos);
    const auto differ =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differ.first - actual.begin());
    // Where they first differ, and what follows there on each side.
    QCOMPARE(QByteArray::fromStdString(actual.substr(at, 40)),
             QByteArray::fromStdString(expected.substr(at, 40)));
}

QTEST_GUILESS_MAIN(TestGb18030)
#include "tst_gb18030.moc"
