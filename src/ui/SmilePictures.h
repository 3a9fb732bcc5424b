#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <array>

// The current emoticon picture set of the main window.
//
// A set is one image strip under Data/Smiles, sixteen pictures side by side in the order of
// SmileCodes. Strips are read when a set is first chosen, so start-up reads only one.
class SmilePictureSource {
public:
    // Pictures for the screens the program is on: at device pixel ratio 2 each picture is the
    // set's own drawing at twice the pixels (device pixel ratio 2, the same logical size).
    SmilePictureSource();
    // 1 or 2, whatever the screens.
    explicit SmilePictureSource(int scale);

    // Makes the named set current. A name that is not one of the six sets (including
    // "Не использовать") changes nothing and returns false. A set whose strip is missing or
    // too small becomes current all the same, with blank pictures of the set's size, so that
    // a damaged installation shows gaps rather than failing to start.
    bool choose(const QString &setName);

    bool hasSet() const { return m_current >= 0; }
    QString setName() const;
    // The set's picture size in logical pixels, whatever the scale.
    QSize pictureSize() const;
    // A blank image when no set is current or index is outside 0..15.
    QImage picture(int index) const;
    // Names the picture inside a document: the same picture always has the same name.
    QString resourceName(int index) const;

    static QSize sizeOfSet(const QString &setName); // invalid for unknown names
    // "Агент": the set whose pictures the emoticon tool bar shows before the options choose
    // one, and keeps when the stored name matches no set.
    static QString defaultSetName();

private:
    int m_scale = 1;
    int m_current = -1;
    std::array<std::array<QImage, 16>, 6> m_pictures;
    std::array<bool, 6> m_loaded{};
};
