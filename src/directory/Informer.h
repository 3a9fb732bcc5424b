#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The informer at the right end of the bar under the conversation panes: a caption and a
// link (a web address without its scheme), both from the news file.
struct InformerState {
    static constexpr QStringView kDefaultCaption = u"Новости Zarnik";
    // A caption this long is shortened for the label; the bar has room for a few words.
    static constexpr qsizetype kMaxCaption = 100;

    QString caption = kDefaultCaption.toString();
    QString link = defaultLink();

    static QString defaultLink();

    // The informer a news file gives: line 1 the caption, line 2 the link (empty when there
    // is none); with line 1 empty, the start caption and link. Control characters in the
    // caption are shown as spaces. The caption is plain text: it is never read as markup.
    static InformerState fromNewsFile(const QByteArray &bytes);

    // What a click opens: "http://" followed by the link, when that is an http or https
    // address; an empty QUrl when nothing may be opened.
    QUrl clickTarget() const;

    friend bool operator==(const InformerState &, const InformerState &) = default;
};
