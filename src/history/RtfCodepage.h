#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <unordered_map>

class QStringDecoder;

// The code pages that RTF text comes in: the document's (\ansicpg), a font's (\fcharset,
// \cpg). Windows-1251 and Windows-1252 are decoded here; the few other code pages Windows
// writers use go through Qt's converters. Anything else reads as Windows-1252, so that a
// file never makes us hold more than a handful of converters.
class RtfCodepages {
public:
    static constexpr int kAnsi = 1252;

    // The code page of a \fcharset number; `documentDefault` for DEFAULT_CHARSET and
    // charsets we do not know.
    static int forCharset(int charset, int documentDefault);
    // The code page itself when we can decode it, otherwise Windows-1252.
    static int supported(int codepage);

    RtfCodepages();
    ~RtfCodepages();

    QString decode(QByteArrayView bytes, int codepage);

private:
    std::unordered_map<int, std::unique_ptr<QStringDecoder>> converters;
};
