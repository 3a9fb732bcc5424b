#include "history/RtfCodepage.h"

#include "wire/Codec.h"

#include <QStringDecoder>

#include <array>

namespace {

// Bytes 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1. The five bytes
// without a character keep the control character of their number.
constexpr std::array<char16_t, 32> kCp1252Extra = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

QString decodeCp1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252Extra[b - 0x80] : char16_t(b));
    }
    return out;
}

const char *converterName(int codepage)
{
    switch (codepage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    default: return nullptr;
    }
}

} // namespace

int RtfCodepages::forCharset(int charset, int documentDefault)
{
    switch (charset) {
    case 0: return 1252;   // ANSI
    case 2: return 1252;   // symbol fonts: their bytes are taken as they are
    case 77: return 10000; // Mac Roman
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return documentDefault; // 1 (DEFAULT_CHARSET) and anything unknown
    }
}

int RtfCodepages::supported(int codepage)
{
    if (codepage == 1251 || codepage == 1252 || converterName(codepage))
        return codepage;
    return kAnsi;
}

RtfCodepages::RtfCodepages() = default;
RtfCodepages::~RtfCodepages() = default;

QString RtfCodepages::decode(QByteArrayView bytes, int codepage)
{
    if (codepage == 1251)
        return codec::decode(bytes);
    const char *name = converterName(codepage);
    if (!name)
        return decodeCp1252(bytes);
    auto it = converters.find(codepage);
    if (it == converters.end())
        it = converters.emplace(codepage, std::make_unique<QStringDecoder>(name, QStringDecoder::Flag::Stateless)).first;
    if (!it->second->isValid())
        return decodeCp1252(bytes);
    return it->second->decode(bytes);
}
