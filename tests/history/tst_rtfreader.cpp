// The history reader: what an RTF or plain-text file shows in the pane, and that a file it
// cannot read leaves the pane as it was.

#include "history/RtfReader.h"
#include "history/RtfWriter.h"

#include "RtfTestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace rtftest;

namespace {

const QByteArray kHeader = "{\\rtf1\\ansi\\ansicpg1251\\deff0"
                           "{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}{\\f1\\fswiss\\fcharset0 Arial;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n";

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QImage testPicture(int width, int height, QRgb fill = qRgba(10, 200, 30, 255))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    image.setPixel(0, 0, qRgba(255, 0, 0, 128));
    return image;
}

QString pictureName(const QByteArray &png)
{
    return QStringLiteral("rtf-picture:")
           + QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex());
}

QImage argb(const QImage &image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The document a test loads into: the pane's base font, some content of its own and one
// picture the pane added, so that a failed load can be seen to keep everything.
void prepare(QTextDocument &document)
{
    document.setDefaultFont(paneFont());
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("smile:kolobok:3")),
                         testPicture(19, 19));
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("earlier line"), runFormat(QStringLiteral("Tahoma"), 8, Qt::red));
    QTextImageFormat smile;
    smile.setName(QStringLiteral("smile:kolobok:3"));
    smile.setWidth(19);
    smile.setHeight(19);
    cursor.insertImage(smile);
    cursor.insertBlock();
}

QString load(const QByteArray &bytes, LoadResult expected, QTextDocument &document)
{
    prepare(document);
    const LoadResult result = readRtf(bytes, document);
    if (result != expected)
        return QStringLiteral("load result %1, expected %2").arg(int(result)).arg(int(expected));
    return describe(document);
}

QImage loadedPicture(const QTextDocument &document, int index)
{
    const QList<QImage> pictures = picturesOf(document);
    return index < pictures.size() ? pictures[index] : QImage();
}

QStringList pictureNames(const QTextDocument &document)
{
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    names.append(it.fragment().charFormat().toImageFormat().name());
    return names;
}

} // namespace

class RtfReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void styles_data();
    void styles();
    void embeddedPicture();
    void pictureFromBinaryData();
    void pictureShownSize_data();
    void pictureShownSize();
    void equalPicturesShareOneResource();
    void picturesThatAreNotShown_data();
    void picturesThatAreNotShown();
    void shapePictureIsShownOnce();
    void tooManyDifferentPicturesAreCut();
    void paneResourcesSurviveALoad();
    void brokenFileKeepsTheDocument_data();
    void brokenFileKeepsTheDocument();
    void deepNestingIsReadWithoutRecursion();
    void binaryDataIsSkipped_data();
    void binaryDataIsSkipped();
    void plainText_data();
    void plainText();
    void oversizedInputIsRefused();
    void libreOfficeFiles_data();
    void libreOfficeFiles();
    void roundTrip();
    void roundTripOfAwkwardText_data();
    void roundTripOfAwkwardText();
};

void RtfReaderTest::text_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // blocks joined by "\n"

    QTest::newRow("ascii") << QByteArray("Hello, world") << QStringLiteral("Hello, world");
    QTest::newRow("delimiting space is not text") << QByteArray("\\b0 x") << QStringLiteral("x");
    QTest::newRow("cyrillic as hex escapes") << QByteArray("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\'b8\\'a8")
                                             << QStringLiteral("Привет ёЁ");
    QTest::newRow("cyrillic as raw bytes") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QStringLiteral("Привет");
    QTest::newRow("hex escape in a western font") << QByteArray("\\'e9{\\f1 caf\\'e9}")
                                                  << QStringLiteral("йcafé");
    QTest::newRow("unicode with ? fallback") << QByteArray("\\u1055?\\u1088?\\u1080?") << QStringLiteral("При");
    QTest::newRow("unicode with hex fallback") << QByteArray("\\u1055\\'3f\\u1088\\'cf!") << QStringLiteral("Пр!");
    QTest::newRow("uc2 skips two") << QByteArray("\\uc2\\u1055??x") << QStringLiteral("Пx");
    QTest::newRow("uc0 skips none") << QByteArray("\\uc0\\u1055 x") << QStringLiteral("Пx");
    QTest::newRow("uc is scoped to its group") << QByteArray("{\\uc2\\u1055??}\\u1056?x") << QStringLiteral("ПРx");
    QTest::newRow("negative unicode") << QByteArray("\\u-255?") << QStringLiteral("\uFF01");
    QTest::newRow("surrogate pair") << QByteArray("\\u-10179?\\u-8704?") << QStringLiteral("😀");
    QTest::newRow("escaped braces and backslash") << QByteArray("\\{x\\} \\\\") << QStringLiteral("{x} \\");
    QTest::newRow("tab") << QByteArray("a\\tab b") << QStringLiteral("a\tb");
    QTest::newRow("line is a break inside the line") << QByteArray("a\\line b") << QStringLiteral("a\u2028b");
    QTest::newRow("par ends a block") << QByteArray("a\\par b\\par") << QStringLiteral("a\nb\n");
    QTest::newRow("symbols") << QByteArray("\\~\\emdash\\endash\\ldblquote\\rdblquote\\bullet")
                             << QStringLiteral("\u00A0—–“”•");
    QTest::newRow("line breaks in the file are not text") << QByteArray("a\r\nb\nc\rd") << QStringLiteral("abcd");
    QTest::newRow("unknown control words") << QByteArray("\\foo12 a\\bar b\\zz-3 c") << QStringLiteral("abc");
    QTest::newRow("unknown destination") << QByteArray("a{\\*\\foo hidden {\\b nested} \\par text}b")
                                         << QStringLiteral("ab");
    QTest::newRow("known destinations that show nothing")
        << QByteArray("{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}a{\\*\\generator X;}b")
        << QStringLiteral("ab");
    QTest::newRow("field shows its result") << QByteArray("{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}")
                                            << QStringLiteral("link");
    QTest::newRow("control characters are not text") << QByteArray("a\\u1?\\u127?\\u65279?b") << QStringLiteral("ab");
    QTest::newRow("object mark is not text") << QByteArray("a\\u-4?b") << QStringLiteral("ab");
    QTest::newRow("trailing content after the end") << QByteArray("a}b{\\par c") << QStringLiteral("a");
}

void RtfReaderTest::text()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QTextDocument document;
    prepare(document);
    QCOMPARE(readRtf(kHeader + body + "}", document), LoadResult::Rtf);
    QCOMPARE(document.toRawText().replace(QChar::ParagraphSeparator, u'\n'), text);
}

void RtfReaderTest::styles_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("description");

    QTest::newRow("unset face and size follow the pane")
        << QByteArray("x") << QStringLiteral("[Tahoma 13px auto]x");
    QTest::newRow("bold, italic, underline on and off")
        << QByteArray("\\b b\\b0 n\\i i\\i0\\ul u\\ulnone n\\ul\\ul0 n")
        << QStringLiteral("[Tahoma 13px b auto]b[Tahoma 13px auto]n[Tahoma 13px i auto]i[Tahoma 13px u auto]u"
                          "[Tahoma 13px auto]nn");
    QTest::newRow("underline kinds") << QByteArray("\\uldb d\\ulwave w")
                                     << QStringLiteral("[Tahoma 13px u auto]dw");
    QTest::newRow("group scope") << QByteArray("{\\b x{\\i y}}z")
                                 << QStringLiteral("[Tahoma 13px b auto]x[Tahoma 13px b i auto]y[Tahoma 13px auto]z");
    QTest::newRow("plain resets") << QByteArray("\\f1\\fs24\\b\\i\\cf1 x\\plain y")
                                  << QStringLiteral("[Arial 12pt b i #ff0000]x[Tahoma 13px auto]y");
    QTest::newRow("face and size") << QByteArray("\\f1\\fs24 A\\fs17 B\\f0\\fs16 C")
                                   << QStringLiteral("[Arial 12pt]A[Arial 8.5pt]B[Tahoma 8pt]C").replace(QStringLiteral("]"), QStringLiteral(" auto]"));
    QTest::newRow("unknown font is the default face") << QByteArray("\\f77 x")
                                                      << QStringLiteral("[Tahoma 13px auto]x");
    QTest::newRow("colours, cf0 automatic") << QByteArray("\\cf1 r\\cf2 b\\cf0 a\\cf99 o")
                                            << QStringLiteral("[Tahoma 13px #ff0000]r[Tahoma 13px #0000ff]b"
                                                              "[Tahoma 13px auto]ao");
    QTest::newRow("format at a par is the line's") << QByteArray("\\cf1 red\\par\\cf2 blue")
                                                   << QStringLiteral("[Tahoma 13px #ff0000]red\n"
                                                                     "[Tahoma 13px #0000ff]blue");
}

void RtfReaderTest::styles()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, description);
    QTextDocument document;
    QCOMPARE(load(kHeader + body + "}", LoadResult::Rtf, document), description);
}

void RtfReaderTest::embeddedPicture()
{
    const QImage image = testPicture(20, 10);
    const QByteArray png = pngOf(image);
    // Hex digits may be split by line breaks and spaces anywhere.
    QByteArray hex = png.toHex();
    hex.insert(7, "\r\n");
    hex.insert(30, " ");
    QTextDocument document;
    QCOMPARE(load(kHeader + "a{\\pict\\pngblip\\picw20\\pich10\r\n" + hex + "}b}", LoadResult::Rtf, document),
             QStringLiteral("[Tahoma 13px auto]a[img 20x10][Tahoma 13px auto]b"));
    QCOMPARE(pictureNames(document), QStringList{pictureName(png)});
    QCOMPARE(argb(loadedPicture(document, 0)), image);
}

void RtfReaderTest::pictureFromBinaryData()
{
    const QImage image = testPicture(7, 5);
    const QByteArray png = pngOf(image);
    QTextDocument document;
    // The data holds bytes that would otherwise end the group or the file.
    QVERIFY(png.contains('\0'));
    QCOMPARE(load(kHeader + "{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}x}",
                  LoadResult::Rtf, document),
             QStringLiteral("[img 7x5][Tahoma 13px auto]x"));
    QCOMPARE(argb(loadedPicture(document, 0)), image);
}

void RtfReaderTest::pictureShownSize_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QSize>("shown");

    QTest::newRow("own size") << QByteArray("") << QSize(20, 10);
    QTest::newRow("goal in twips") << QByteArray("\\picwgoal600\\pichgoal300") << QSize(40, 20);
    QTest::newRow("scaled") << QByteArray("\\picscalex50\\picscaley200") << QSize(10, 20);
    QTest::newRow("goal and scale") << QByteArray("\\picwgoal600\\pichgoal300\\picscalex50\\picscaley50")
                                    << QSize(20, 10);
    QTest::newRow("absurd goal is capped") << QByteArray("\\picwgoal2000000000\\pichgoal99999999999")
                                           << QSize(4096, 4096);
    QTest::newRow("zero scale is ignored") << QByteArray("\\picscalex0") << QSize(20, 10);
}

void RtfReaderTest::pictureShownSize()
{
    QFETCH(QByteArray, words);
    QFETCH(QSize, shown);
    QTextDocument document;
    QCOMPARE(load(kHeader + "{\\pict\\pngblip" + words + " " + pngOf(testPicture(20, 10)).toHex() + "}}",
                  LoadResult::Rtf, document),
             QStringLiteral("[img %1x%2]").arg(shown.width()).arg(shown.height()));
    QCOMPARE(loadedPicture(document, 0).size(), QSize(20, 10));
}

void RtfReaderTest::equalPicturesShareOneResource()
{
    const QByteArray first = pngOf(testPicture(5, 5)).toHex();
    const QByteArray second = pngOf(testPicture(5, 5, qRgb(0, 0, 200))).toHex();
    QTextDocument document;
    QCOMPARE(load(kHeader + "{\\pict\\pngblip " + first + "}{\\pict\\pngblip " + second + "}{\\pict\\pngblip "
                      + first + "}}",
                  LoadResult::Rtf, document),
             QStringLiteral("[img 5x5][img 5x5][img 5x5]"));
    const QStringList names = pictureNames(document);
    QCOMPARE(names[0], names[2]);
    QVERIFY(names[0] != names[1]);
    QCOMPARE(loadedPicture(document, 1).pixel(1, 1), qRgb(0, 0, 200));
}

void RtfReaderTest::picturesThatAreNotShown_data()
{
    QTest::addColumn<QByteArray>("group");
    const QByteArray png = pngOf(testPicture(5, 5)).toHex();

    QTest::newRow("windows metafile") << QByteArray("{\\pict\\wmetafile8\\picw5\\pich5 010009000003}");
    QTest::newRow("enhanced metafile") << QByteArray("{\\pict\\emfblip 0100000000}");
    QTest::newRow("device-independent bitmap") << QByteArray("{\\pict\\dibitmap0 28000000}");
    QTest::newRow("no kind given") << "{\\pict " + png + "}";
    QTest::newRow("png data that is not png") << QByteArray("{\\pict\\pngblip 0123456789abcdef}");
    QTest::newRow("truncated png data") << "{\\pict\\pngblip " + png.left(png.size() / 2) + "}";
    QTest::newRow("png data under jpeg") << "{\\pict\\jpegblip " + png + "}";
    QTest::newRow("no data") << QByteArray("{\\pict\\pngblip}");
    QTest::newRow("wider than the limit") << "{\\pict\\pngblip " + pngOf(testPicture(5000, 1)).toHex() + "}";
    QTest::newRow("picture in a skipped destination") << "{\\*\\foo{\\pict\\pngblip " + png + "}}";
}

void RtfReaderTest::picturesThatAreNotShown()
{
    QFETCH(QByteArray, group);
    QTextDocument document;
    QCOMPARE(load(kHeader + "a" + group + "b}", LoadResult::Rtf, document), QStringLiteral("[Tahoma 13px auto]ab"));
}

void RtfReaderTest::shapePictureIsShownOnce()
{
    // Word and LibreOffice give a PNG with a metafile copy for older readers, or a shape
    // whose result repeats the picture.
    const QByteArray png = pngOf(testPicture(6, 4)).toHex();
    QTextDocument document;
    QCOMPARE(load(kHeader + "a{\\*\\shppict{\\pict\\pngblip " + png + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b"
                      + "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright300\\shpbottom150"
                      + "{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip " + pngOf(testPicture(9, 9)).toHex() + "}}}"
                      + "{\\sp{\\sn pib}{\\sv {\\pict\\pngblip " + png + "}}}}"
                      + "{\\shprslt{\\pict\\pngblip " + png + "}}}c}",
                  LoadResult::Rtf, document),
             QStringLiteral("[Tahoma 13px auto]a[img 6x4][Tahoma 13px auto]b[img 20x10][Tahoma 13px auto]c"));
}

void RtfReaderTest::tooManyDifferentPicturesAreCut()
{
    // A history holds a few smiles many times; thousands of different pictures are not one,
    // and decoding each would make loading slow and large.
    const int limit = 4096;
    QByteArray body;
    QByteArray first;
    for (int i = 0; i <= limit; ++i) {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(i & 0xFF, i >> 8, 7));
        const QByteArray png = pngOf(image);
        if (i == 0)
            first = png;
        body += "{\\pict\\pngblip\\bin" + QByteArray::number(png.size()) + " " + png + "}";
    }
    body += "{\\pict\\pngblip\\bin" + QByteArray::number(first.size()) + " " + first + "}x";
    QTextDocument document;
    prepare(document);
    QCOMPARE(readRtf(kHeader + body + "}", document), LoadResult::Rtf);
    const QStringList names = pictureNames(document);
    QCOMPARE(names.size(), limit + 1); // the last different one is left out, the repeat is not
    QCOMPARE(names.last(), pictureName(first));
    QCOMPARE(loadedPicture(document, limit - 1).pixel(0, 0), qRgb((limit - 1) & 0xFF, (limit - 1) >> 8, 7));
    QVERIFY(document.toPlainText().endsWith(u'x'));
}

void RtfReaderTest::paneResourcesSurviveALoad()
{
    QTextDocument document;
    load(kHeader + "x}", LoadResult::Rtf, document);
    QCOMPARE(document.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("smile:kolobok:3"))).value<QImage>(),
             testPicture(19, 19));
}

void RtfReaderTest::brokenFileKeepsTheDocument_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("outermost group never closes") << kHeader + "abc\\par";
    QTest::newRow("inner group never closes") << kHeader + "{\\b abc}{\\i x";
    QTest::newRow("ends inside a control word") << kHeader + "abc\\pa";
    QTest::newRow("ends after a backslash") << kHeader + "abc\\";
    QTest::newRow("ends inside picture data") << kHeader + "{\\pict\\pngblip 89504e47";
    QTest::newRow("binary data past the end") << kHeader + "{\\pict\\pngblip\\bin100 abc}}";
    QTest::newRow("huge binary length") << kHeader + "\\bin2000000000 x}";
    QTest::newRow("binary length beyond 32 bits") << kHeader + "\\bin99999999999999999999 x}";
    QTest::newRow("NUL byte") << kHeader + QByteArray("a\0b}", 4);
    QTest::newRow("NUL byte after a backslash") << kHeader + QByteArray("a\\\0b}", 5);
    QTest::newRow("control byte") << kHeader + "a\x01"
                                               "b}";
    QTest::newRow("control byte in a skipped group") << kHeader + "{\\*\\foo \x02}b}";
    QTest::newRow("100000 open braces") << "{\\rtf1 " + QByteArray(100000, '{');
    QTest::newRow("just the signature") << QByteArray("{\\rtf");
}

void RtfReaderTest::brokenFileKeepsTheDocument()
{
    QFETCH(QByteArray, bytes);
    QTextDocument document;
    prepare(document);
    const QString before = describe(document);
    QCOMPARE(readRtf(bytes, document), LoadResult::Failed);
    QCOMPARE(describe(document), before);
    QCOMPARE(picturesOf(document), QList<QImage>{testPicture(19, 19)});
}

void RtfReaderTest::deepNestingIsReadWithoutRecursion()
{
    // Far deeper than any writer goes: the outer text stays, the innermost is left out.
    const qsizetype depth = 100000;
    const QByteArray bytes = kHeader + "\\b a" + QByteArray(depth, '{') + "\\i hidden\\bin2 }}" + QByteArray(depth, '}')
                             + "c}";
    QTextDocument document;
    QCOMPARE(load(bytes, LoadResult::Rtf, document), QStringLiteral("[Tahoma 13px b auto]ac"));
}

void RtfReaderTest::binaryDataIsSkipped_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    QTest::newRow("in the text") << QByteArray("a\\bin3 {}xb") << QStringLiteral("ab");
    QTest::newRow("in a skipped destination") << QByteArray("a{\\*\\foo\\bin2 }{}b") << QStringLiteral("ab");
    QTest::newRow("zero length") << QByteArray("a\\bin0 b") << QStringLiteral("ab");
    QTest::newRow("negative length") << QByteArray("a\\bin-5 b") << QStringLiteral("ab");
    QTest::newRow("control bytes inside") << QByteArray("a\\bin3 \0\x01\x02"
                                                        "b",
                                                        11)
                                          << QStringLiteral("ab");
}

void RtfReaderTest::binaryDataIsSkipped()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QTextDocument document;
    prepare(document);
    QCOMPARE(readRtf(kHeader + body + "}", document), LoadResult::Rtf);
    QCOMPARE(document.toPlainText(), text);
}

void RtfReaderTest::plainText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("description");

    QTest::newRow("CR LF") << QByteArray("first\r\nsecond\r\n")
                           << QStringLiteral("[Tahoma 13px auto]first\n[Tahoma 13px auto]second\n");
    QTest::newRow("LF") << QByteArray("first\nsecond") << QStringLiteral("[Tahoma 13px auto]first\n[Tahoma 13px auto]second");
    QTest::newRow("CR") << QByteArray("first\rsecond") << QStringLiteral("[Tahoma 13px auto]first\n[Tahoma 13px auto]second");
    QTest::newRow("empty lines") << QByteArray("a\r\n\r\nb") << QStringLiteral("[Tahoma 13px auto]a\n\n[Tahoma 13px auto]b");
    QTest::newRow("windows-1251") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xb9 \x85")
                                  << QStringLiteral("[Tahoma 13px auto]Привет, мир! № …");
    QTest::newRow("braces are just text") << QByteArray("{\\rt1 {not rtf}")
                                          << QStringLiteral("[Tahoma 13px auto]{\\rt1 {not rtf}");
    QTest::newRow("rtf signature not at the start") << QByteArray(" {\\rtf1 x}")
                                                    << QStringLiteral("[Tahoma 13px auto] {\\rtf1 x}");
    QTest::newRow("tab kept, other control characters dropped")
        << QByteArray("a\tb\x01\x1b"
                      "c")
        << QStringLiteral("[Tahoma 13px auto]a\tbc");
    QTest::newRow("empty file") << QByteArray() << QString();
}

void RtfReaderTest::plainText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, description);
    QTextDocument document;
    QCOMPARE(load(bytes, LoadResult::PlainText, document), description);
}

void RtfReaderTest::oversizedInputIsRefused()
{
    QTextDocument document;
    prepare(document);
    const QString before = describe(document);
    QByteArray huge(64 * 1024 * 1024 + 1, 'a');
    QCOMPARE(readRtf(huge, document), LoadResult::Failed);
    huge.replace(0, 7, "{\\rtf1 ");
    huge[huge.size() - 1] = '}';
    QCOMPARE(readRtf(huge, document), LoadResult::Failed);
    QCOMPARE(describe(document), before);

    // Text with NUL is binary, not a text file.
    QCOMPARE(readRtf(QByteArray("text\0more", 9), document), LoadResult::Failed);
    QCOMPARE(describe(document), before);
}

void RtfReaderTest::libreOfficeFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("pictures");

    // Typed in LibreOffice Writer (from libreoffice-source.fodt) and saved as RTF: Cyrillic
    // as \u with \'3f fallbacks, the smile as a shape.
    QTest::newRow("written by LibreOffice")
        << QStringLiteral("libreoffice-writer.rtf")
        << QStringLiteral("[Tahoma 8pt auto]Anna [9:5:3] > [Tahoma 8pt b auto]Привет[Tahoma 8pt auto], мир! "
                          "[img 19x19][Tahoma 8pt auto] ok\n"
                          "[Tahoma 9pt #ff0000]Server> Добро пожаловать\n"
                          "[Tahoma 9pt #0000ff]Zarnik Client> Соединение установлено\n"
                          "[Tahoma 8pt i auto]курсив[Tahoma 8pt auto] и [Tahoma 8pt u auto]подчёркнутый"
                          "[Tahoma 8pt auto] [Arial 12pt auto]Arial 12\n")
        << 1;
    // A history of ours opened in LibreOffice and saved again as RTF.
    QTest::newRow("history resaved by LibreOffice")
        << QStringLiteral("libreoffice-resaved-history.rtf")
        << QStringLiteral("[Tahoma 9pt #ff0000]Server> Добро пожаловать в чат!\n"
                          "[Tahoma 9pt #0000ff]Zarnik Client> Соединение установлено {ok} \\ path\n"
                          "[Tahoma 8pt auto]Anna [9:5:3] > [Tahoma 8pt b auto]Привет[Tahoma 8pt auto], как дела? "
                          "[img 19x19][img 19x19][Tahoma 8pt i u auto] «ёлки» € [img 19x19][Tahoma 8pt auto] "
                          "café ✓ 😀\n")
        << 3;
}

void RtfReaderTest::libreOfficeFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, description);
    QFETCH(int, pictures);
    QFile in(QFINDTESTDATA(QStringLiteral("fixtures/") + file));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QImage smile(QFINDTESTDATA("fixtures/smile19.png"));
    QVERIFY(!smile.isNull());
    QTextDocument document;
    QCOMPARE(load(in.readAll(), LoadResult::Rtf, document), description);
    const QList<QImage> shown = picturesOf(document);
    QCOMPARE(shown.size(), pictures);
    for (const QImage &picture : shown)
        QCOMPARE(argb(picture), argb(smile));
}

void RtfReaderTest::roundTrip()
{
    const QImage smile(QFINDTESTDATA("fixtures/smile19.png"));
    QVERIFY(!smile.isNull());
    QTextDocument original;
    buildConversation(original, smile);
    const QByteArray written = writeRtf(original);

    QTextDocument loaded;
    QCOMPARE(load(written, LoadResult::Rtf, loaded),
             QStringLiteral("[Tahoma 9pt #ff0000]Server> Добро пожаловать!\n"
                            "[Tahoma 9pt #0000ff]Zarnik Client> Соединение установлено\n"
                            "[Tahoma 8pt auto]Anna [9:5:3] > [Tahoma 8pt b auto]Привет[Tahoma 8pt auto], "
                            "[Tahoma 8pt i auto]как[Tahoma 8pt auto] [Tahoma 8pt u auto]дела[Tahoma 8pt auto]? "
                            "[img 19x19][img 19x19][Arial 9pt b i u auto] ёлки {1} \\ 2 [img 19x19]\n"));
    const QList<QImage> pictures = picturesOf(loaded);
    QCOMPARE(pictures.size(), 3);
    for (const QImage &picture : pictures)
        QCOMPARE(argb(picture), argb(smile));
    // Saved again, the history is the same file: it survives any number of connections.
    QCOMPARE(writeRtf(loaded), written);
}

void RtfReaderTest::roundTripOfAwkwardText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("outside the code page") << QStringLiteral("café ✓ 😀 \uFF01");
    QTest::newRow("rtf syntax as text") << QStringLiteral("{\\rtf1 \\par} \\'41 \\u65?");
    QTest::newRow("tabs and line breaks") << QStringLiteral("\ta\u2028b\t");
    QTest::newRow("code page punctuation") << QStringLiteral("«»–—€№\u00A0…");
    QTest::newRow("spaces only") << QStringLiteral("   ");
    QTest::newRow("digits after words") << QStringLiteral("1\t2\u20283");
}

void RtfReaderTest::roundTripOfAwkwardText()
{
    QFETCH(QString, text);
    QTextDocument original;
    original.setDefaultFont(paneFont());
    QTextCursor cursor(&original);
    cursor.insertText(text, runFormat(QStringLiteral("Tahoma"), 8));
    cursor.insertBlock();
    cursor.insertText(text, runFormat(QStringLiteral("Arial"), 10, QColor(1, 2, 3), true, true, true));
    QTextDocument loaded;
    QCOMPARE(load(writeRtf(original), LoadResult::Rtf, loaded), describe(original));
}

QTEST_MAIN(RtfReaderTest)
#include "tst_rtfreader.moc"
