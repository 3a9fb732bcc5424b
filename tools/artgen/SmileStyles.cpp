#include "SmileStyle.h"

namespace art {

namespace {

SkinRamp redFace(const QColor &outline)
{
    return {QColor("#ff8a70"), QColor("#f0462d"), QColor("#c62012"), outline};
}

// A bun of a face under a little knitted cap, a touch taller than wide.
SmileStyle kolobok()
{
    SmileStyle s;
    s.title = QStringLiteral("Kolobok");
    s.file = QStringLiteral("kolobok.png");
    s.width = 20;
    s.height = 23;
    s.head = QRectF(1, 4, 18, 19);
    s.shading = Shading::Vertical;
    s.skin = {QColor("#ffe27a"), QColor("#ffc23c"), QColor("#f08c14"), QColor("#9a4f10")};
    s.angry = redFace(QColor("#8a1e0c"));
    s.ink = QColor("#3b2006");
    s.mouthInside = QColor("#8c1d10");
    s.eyes = EyeKind::Dot;
    s.eyeW = 2;
    s.eyeH = 4;
    s.eyeDx = 3;
    s.eyeY = 0.40;
    s.mouthY = 0.70;
    s.mouthHalf = 0.27;
    s.line = 1.3;
    s.headwear = Headwear::Cap;
    return s;
}

// Bright, flat and bold: warm yellow with a dark brown rim and big glossy eyes.
SmileStyle agent()
{
    SmileStyle s;
    s.title = QStringLiteral("Агент");
    s.file = QStringLiteral("agent.png");
    s.width = 19;
    s.height = 19;
    s.head = QRectF(0, 0, 19, 19);
    s.shading = Shading::Flat;
    s.skin = {QColor("#ffe040"), QColor("#ffd21a"), QColor("#f5b800"), QColor("#6b3c00")};
    s.angry = redFace(QColor("#6b1500"));
    s.outlineWidth = 1.2;
    s.ink = QColor("#4a2800");
    s.mouthInside = QColor("#7a1a00");
    s.eyes = EyeKind::Shiny;
    s.eyeW = 3;
    s.eyeH = 5;
    s.eyeDx = 4;
    s.eyeY = 0.37;
    s.mouthY = 0.69;
    s.mouthHalf = 0.27;
    s.line = 1.4;
    return s;
}

// The house style: cool teal faces, navy features and a white gleam on the rim.
SmileStyle zarnik()
{
    SmileStyle s;
    s.title = QStringLiteral("Zarnik");
    s.file = QStringLiteral("zarnik.png");
    s.width = 16;
    s.height = 16;
    s.head = QRectF(0, 0, 16, 16);
    s.shading = Shading::RimLit;
    s.skin = {QColor("#9af4f4"), QColor("#3fd0dc"), QColor("#16a0b4"), QColor("#08586a")};
    s.angry = redFace(QColor("#6e1208"));
    s.ink = QColor("#0c2440");
    s.mouthInside = QColor("#0c2440");
    s.eyes = EyeKind::Shiny;
    s.eyeW = 2;
    s.eyeH = 4;
    s.eyeDx = 3;
    s.eyeY = 0.36;
    s.mouthY = 0.72;
    s.mouthHalf = 0.25;
    s.line = 1.2;
    return s;
}

// The Tango desktop palette: butter yellow with a soft gradient and an orange rim.
SmileStyle tinyTango()
{
    SmileStyle s;
    s.title = QStringLiteral("Tiny Tango");
    s.file = QStringLiteral("tinytango.png");
    s.width = 16;
    s.height = 16;
    s.head = QRectF(0, 0, 16, 16);
    s.shading = Shading::Radial;
    s.skin = {QColor("#fffbc4"), QColor("#fce94f"), QColor("#edd400"), QColor("#ce5c00")};
    s.angry = {QColor("#ffb0a0"), QColor("#ef2929"), QColor("#cc0000"), QColor("#a40000")};
    s.ink = QColor("#2e3436");
    s.mouthInside = QColor("#5c1010");
    s.eyes = EyeKind::Shiny;
    s.eyeW = 2;
    s.eyeH = 4;
    s.eyeDx = 3;
    s.eyeY = 0.37;
    s.mouthY = 0.70;
    s.mouthHalf = 0.27;
    s.line = 1.15;
    return s;
}

// The smiley everybody knows: lemon yellow, thin black lines, no shading at all.
SmileStyle classic()
{
    SmileStyle s;
    s.title = QStringLiteral("Классические");
    s.file = QStringLiteral("classic.png");
    s.width = 19;
    s.height = 19;
    s.head = QRectF(0, 0, 19, 19);
    s.shading = Shading::Flat;
    s.skin = {QColor("#ffff30"), QColor("#ffee00"), QColor("#ffee00"), QColor("#000000")};
    s.angry = {QColor("#ff5040"), QColor("#ff3a28"), QColor("#ff3a28"), QColor("#000000")};
    s.ink = QColor("#000000");
    s.mouthInside = QColor("#000000");
    s.eyes = EyeKind::Dot;
    s.eyeW = 2;
    s.eyeH = 4;
    s.eyeDx = 3.5;
    s.eyeY = 0.37;
    s.mouthY = 0.68;
    s.mouthHalf = 0.30;
    s.line = 1.1;
    return s;
}

// Glossy marbles: a deep radial gradient with a bright highlight on top.
SmileStyle digital()
{
    SmileStyle s;
    s.title = QStringLiteral("Объемные");
    s.file = QStringLiteral("digital.png");
    s.width = 20;
    s.height = 20;
    s.head = QRectF(0, 0, 20, 20);
    s.shading = Shading::Glossy;
    s.skin = {QColor("#fff3a0"), QColor("#ffc21a"), QColor("#e06a00"), QColor("#9c4400")};
    s.angry = {QColor("#ffb09a"), QColor("#f03a20"), QColor("#a81000"), QColor("#6a0a00")};
    s.ink = QColor("#4a1e00");
    s.mouthInside = QColor("#6e1200");
    s.eyes = EyeKind::Shiny;
    s.eyeW = 3;
    s.eyeH = 5;
    s.eyeDx = 3.5;
    s.eyeY = 0.40;
    s.mouthY = 0.70;
    s.mouthHalf = 0.27;
    s.line = 1.4;
    return s;
}

} // namespace

QList<SmileStyle> smileStyles()
{
    return {kolobok(), agent(), zarnik(), tinyTango(), classic(), digital()};
}

} // namespace art
