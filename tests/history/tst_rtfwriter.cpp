// The history writer: exact bytes for what the pane holds.

#include "history/RtfWriter.h"

#include "RtfTestSupport.h"

#include <QBuffer>
#include <QPixmap>
#include <QTest>

using namespace rtftest;

namespace {

// The body of a one-run document, between the run's control words and the closing brace.
QByteArray bodyOf(const QString &text)
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextCursor(&document).insertText(text, runFormat(QStringLiteral("Tahoma"), 8));
    const QByteArray rtf = writeRtf(document);
    const QByteArray start = "\\plain\\f0\\fs16\\cf0";
    const qsizetype from = rtf.indexOf(start);
    if (from < 0 || !rtf.endsWith("}\r\n"))
        return "unexpected: " + rtf;
    return rtf.mid(from + start.size(), rtf.size() - 3 - from - start.size());
}

QImage testPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 255));
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    return image;
}

QImage decodeHex(const QByteArray &hex)
{
    return QImage::fromData(QByteArray::fromHex(hex), "PNG");
}

struct PictureGroup {
    QByteArray controlWords;
    QByteArray hex;
};

// Every \pict group of the output: its control words and its data.
QList<PictureGroup> pictureGroups(const QByteArray &rtf)
{
    QList<PictureGroup> groups;
    qsizetype at = 0;
    while ((at = rtf.indexOf("{\\pict", at)) >= 0) {
        const qsizetype dataStart = rtf.indexOf("\r\n", at);
        const qsizetype end = rtf.indexOf('}', at);
        PictureGroup group;
        group.controlWords = rtf.mid(at + 1, dataStart - at - 1);
        group.hex = rtf.mid(dataStart, end - dataStart).replace("\r\n", "");
        groups.append(group);
        at = end;
    }
    return groups;
}

} // namespace

class RtfWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tinyDocumentGivesExactBytes();
    void emptyDocument();
    void text_data();
    void text();
    void everyCodePageCharacterIsOneHexEscape();
    void coloursAreListedInOrderOfFirstUse();
    void fontsAreListedInOrderOfFirstUse();
    void sizes_data();
    void sizes();
    void pictureFromEachKindOfResource_data();
    void pictureFromEachKindOfResource();
    void pictureSize_data();
    void pictureSize();
    void equalNeighbouringPicturesAreWrittenEach();
    void unresolvablePictureIsLeftOut();
    void sameContentGivesSameBytes();
};

void RtfWriterTest::tinyDocumentGivesExactBytes()
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Hi {ok} \\ x"), runFormat(QStringLiteral("Tahoma"), 8));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Привет"), runFormat(QStringLiteral("Tahoma"), 9, Qt::red, true));
    cursor.insertText(QStringLiteral(" café"), runFormat(QStringLiteral("Arial"), 12, {}, false, true, true));
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat()); // an empty line in the base font
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(QStringLiteral("end"), QTextCharFormat());

    QCOMPARE(writeRtf(document),
             QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\r\n"
                        "{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}{\\f1\\fnil\\fcharset204 Arial;}}\r\n"
                        "{\\colortbl;\\red255\\green0\\blue0;}\r\n"
                        "\\pard\r\n"
                        "\\plain\\f0\\fs16\\cf0 Hi \\{ok\\} \\\\ x\\par\r\n"
                        "\\plain\\f0\\fs18\\b\\cf1\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"
                        "\\plain\\f1\\fs24\\i\\ul\\cf0  caf\\u233?\\par\r\n"
                        "\\plain\\f0\\fs20\\cf0\\par\r\n"
                        "end}\r\n"));
}

void RtfWriterTest::emptyDocument()
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QCOMPARE(writeRtf(document),
             QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\r\n"
                        "{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}}\r\n"
                        "{\\colortbl;}\r\n"
                        "\\pard\r\n"
                        "}\r\n"));
}

void RtfWriterTest::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("ascii") << QStringLiteral("Anna [9:5:3] > hi") << QByteArray(" Anna [9:5:3] > hi");
    QTest::newRow("leading space kept after the delimiter") << QStringLiteral(" x") << QByteArray("  x");
    QTest::newRow("digits after a control word") << QStringLiteral("\t1") << QByteArray("\\tab 1");
    QTest::newRow("backslash and braces") << QStringLiteral("\\{}") << QByteArray("\\\\\\{\\}");
    QTest::newRow("cyrillic") << QStringLiteral("Ёжик ёж") << QByteArray("\\'a8\\'e6\\'e8\\'ea \\'b8\\'e6");
    QTest::newRow("code page punctuation") << QStringLiteral("«»–—€№") << QByteArray("\\'ab\\'bb\\'96\\'97\\'88\\'b9");
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << QByteArray(" a\\'a0b");
    QTest::newRow("latin letter outside the code page") << QStringLiteral("é") << QByteArray("\\u233?");
    QTest::newRow("question mark itself") << QStringLiteral("?") << QByteArray(" ?");
    QTest::newRow("above 32767 is negative") << QStringLiteral("\uFF01") << QByteArray("\\u-255?");
    QTest::newRow("surrogate pair as two units") << QStringLiteral("😀") << QByteArray("\\u-10179?\\u-8704?");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray(" a\\tab b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QByteArray(" a\\line b");
    QTest::newRow("control characters dropped") << QStringLiteral("a\x01\x1f\x7f\u0085b") << QByteArray(" ab");
    QTest::newRow("byte order mark dropped") << QStringLiteral("a\uFEFFb") << QByteArray(" ab");
}

void RtfWriterTest::text()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    QCOMPARE(bodyOf(text), body);
}

void RtfWriterTest::everyCodePageCharacterIsOneHexEscape()
{
    // Every byte from 0xC0 to 0xFF is a Cyrillic letter; each goes as its own byte.
    QString letters;
    QByteArray expected;
    for (int byte = 0xC0; byte <= 0xFF; ++byte) {
        letters += QChar(0x0410 + byte - 0xC0);
        expected += "\\'" + QByteArray::number(byte, 16);
    }
    QCOMPARE(bodyOf(letters), expected);
}

void RtfWriterTest::coloursAreListedInOrderOfFirstUse()
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a"), runFormat(QStringLiteral("Tahoma"), 8, QColor(0, 0, 255)));
    cursor.insertText(QStringLiteral("b"), runFormat(QStringLiteral("Tahoma"), 8));
    cursor.insertText(QStringLiteral("c"), runFormat(QStringLiteral("Tahoma"), 8, QColor(255, 0, 0, 100)));
    cursor.insertText(QStringLiteral("d"), runFormat(QStringLiteral("Tahoma"), 8, QColor(0, 0, 255)));
    const QByteArray rtf = writeRtf(document);
    QVERIFY2(rtf.contains("{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"), rtf);
    QVERIFY2(rtf.contains("\\plain\\f0\\fs16\\cf1 a\\plain\\f0\\fs16\\cf0 b\\plain\\f0\\fs16\\cf2 c"
                          "\\plain\\f0\\fs16\\cf1 d}"),
             rtf);
}

void RtfWriterTest::fontsAreListedInOrderOfFirstUse()
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a"), runFormat(QStringLiteral("Arial"), 8));
    cursor.insertText(QStringLiteral("b"), runFormat(QStringLiteral("Шрифт;1"), 8));
    cursor.insertText(QStringLiteral("c"), runFormat(QStringLiteral("Tahoma"), 8));
    cursor.insertText(QStringLiteral("d"), runFormat(QStringLiteral("Arial"), 8));
    const QByteArray rtf = writeRtf(document);
    // The base face is \f0 whether used or not; a semicolon cannot stand in a name.
    QVERIFY2(rtf.contains("{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}{\\f1\\fnil\\fcharset204 Arial;}"
                          "{\\f2\\fnil\\fcharset204\\'d8\\'f0\\'e8\\'f4\\'f21;}}"),
             rtf);
    QVERIFY2(rtf.contains("\\plain\\f1\\fs16\\cf0 a\\plain\\f2\\fs16\\cf0 b\\plain\\f0\\fs16\\cf0 c"
                          "\\plain\\f1\\fs16\\cf0 d}"),
             rtf);
}

void RtfWriterTest::sizes_data()
{
    QTest::addColumn<QTextCharFormat>("format");
    QTest::addColumn<QByteArray>("words");

    QTextCharFormat points = runFormat(QStringLiteral("Tahoma"), 8.25);
    QTest::newRow("points, half-points rounded") << points << QByteArray("\\plain\\f0\\fs17\\cf0");
    QTextCharFormat pixels;
    QFont pixelFont(QStringLiteral("Tahoma"));
    pixelFont.setPixelSize(16);
    pixels.setFont(pixelFont);
    QTest::newRow("pixels at 96 dpi") << pixels << QByteArray("\\plain\\f0\\fs24\\cf0");
    QTest::newRow("unset: the base font's 13 px") << QTextCharFormat() << QByteArray("\\plain\\f0\\fs20\\cf0");
    QTest::newRow("absurdly large") << runFormat(QStringLiteral("Tahoma"), 1e9) << QByteArray("\\plain\\f0\\fs3276\\cf0");
    QTextCharFormat heavy;
    heavy.setFontWeight(QFont::Black);
    QTest::newRow("heavier than bold is bold") << heavy << QByteArray("\\plain\\f0\\fs20\\b\\cf0");
}

void RtfWriterTest::sizes()
{
    QFETCH(QTextCharFormat, format);
    QFETCH(QByteArray, words);
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextCursor(&document).insertText(QStringLiteral("x"), format);
    const QByteArray rtf = writeRtf(document);
    QVERIFY2(rtf.contains("\\pard\r\n" + words + " x}\r\n"), rtf);
}

void RtfWriterTest::pictureFromEachKindOfResource_data()
{
    QTest::addColumn<QVariant>("resource");
    const QImage image = testPicture(19, 19);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QTest::newRow("QImage") << QVariant(image);
    QTest::newRow("QPixmap") << QVariant(QPixmap::fromImage(image));
    QTest::newRow("encoded bytes") << QVariant(encoded);
}

void RtfWriterTest::pictureFromEachKindOfResource()
{
    QFETCH(QVariant, resource);
    QTextDocument document;
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("smile:3")), resource);
    QTextImageFormat format;
    format.setName(QStringLiteral("smile:3"));
    QTextCursor(&document).insertImage(format);

    const QList<PictureGroup> groups = pictureGroups(writeRtf(document));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].controlWords, QByteArray("\\pict\\pngblip\\picw19\\pich19\\picwgoal285\\pichgoal285"));
    QCOMPARE(decodeHex(groups[0].hex).convertToFormat(QImage::Format_ARGB32), testPicture(19, 19));
}

void RtfWriterTest::pictureSize_data()
{
    QTest::addColumn<double>("width"); // 0: not set
    QTest::addColumn<double>("height");
    QTest::addColumn<QByteArray>("words");

    QTest::newRow("own size") << 0.0 << 0.0 << QByteArray("\\picw20\\pich10\\picwgoal300\\pichgoal150");
    QTest::newRow("both set") << 40.0 << 30.0 << QByteArray("\\picw20\\pich10\\picwgoal600\\pichgoal450");
    QTest::newRow("width only keeps proportions") << 40.0 << 0.0 << QByteArray("\\picw20\\pich10\\picwgoal600\\pichgoal300");
    QTest::newRow("height only keeps proportions") << 0.0 << 5.0 << QByteArray("\\picw20\\pich10\\picwgoal150\\pichgoal75");
    QTest::newRow("absurd size is capped") << 1e9 << 1e9 << QByteArray("\\picw20\\pich10\\picwgoal61440\\pichgoal61440");
}

void RtfWriterTest::pictureSize()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QByteArray, words);
    QTextDocument document;
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), testPicture(20, 10));
    QTextImageFormat format;
    format.setName(QStringLiteral("p"));
    if (width > 0)
        format.setWidth(width);
    if (height > 0)
        format.setHeight(height);
    QTextCursor(&document).insertImage(format);
    const QList<PictureGroup> groups = pictureGroups(writeRtf(document));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].controlWords, "\\pict\\pngblip" + words);
}

void RtfWriterTest::equalNeighbouringPicturesAreWrittenEach()
{
    QTextDocument document;
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), testPicture(19, 19));
    QTextImageFormat format;
    format.setName(QStringLiteral("p"));
    QTextCursor cursor(&document);
    cursor.insertImage(format);
    cursor.insertImage(format); // the document keeps these two as one fragment
    cursor.insertText(QStringLiteral("x"));
    cursor.insertImage(format);
    const QList<PictureGroup> groups = pictureGroups(writeRtf(document));
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[1].hex, groups[0].hex);
    QCOMPARE(groups[2].hex, groups[0].hex);
}

void RtfWriterTest::unresolvablePictureIsLeftOut()
{
    QTextDocument document;
    document.setDefaultFont(paneFont());
    QTextImageFormat format;
    format.setName(QStringLiteral("nowhere:1"));
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("a"), runFormat(QStringLiteral("Tahoma"), 8));
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral("b"), runFormat(QStringLiteral("Tahoma"), 8));
    const QByteArray rtf = writeRtf(document);
    QVERIFY2(rtf.endsWith("\\plain\\f0\\fs16\\cf0 ab}\r\n"), rtf);
}

void RtfWriterTest::sameContentGivesSameBytes()
{
    const QImage smile(QFINDTESTDATA("fixtures/smile19.png"));
    QVERIFY(!smile.isNull());
    QTextDocument first;
    buildConversation(first, smile);
    QTextDocument second;
    buildConversation(second, smile.copy());
    const QByteArray bytes = writeRtf(first);
    QCOMPARE(writeRtf(first), bytes);
    QCOMPARE(writeRtf(second), bytes);
}

QTEST_MAIN(RtfWriterTest)
#include "tst_rtfwriter.moc"
