#pragma once

#include "directory/DirectoryDownload.h"
#include "directory/NewsDownload.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// The connection dialog as the tests see it: the state it would show, and every box.
class RecordingDirectoryView : public DirectoryView {
public:
    QList<DirectoryActivity> activities;
    QStringList countTexts;
    QList<QList<ServerEntry>> listings; // every replacement of the rows, in order
    QStringList informations;           // "caption|text"
    QStringList errors;

    DirectoryActivity activity() const { return activities.isEmpty() ? DirectoryActivity{} : activities.last(); }
    QList<ServerEntry> rows() const { return listings.isEmpty() ? QList<ServerEntry>{} : listings.last(); }

    void showDirectoryActivity(const DirectoryActivity &a) override { activities << a; }
    void showCountText(const QString &text) override { countTexts << text; }
    void showServers(const QList<ServerEntry> &r) override { listings << r; }
    void showInformation(const QString &caption, const QString &text) override { informations << caption + u'|' + text; }
    void showError(const QString &text) override { errors << text; }
    bool silent() const
    {
        return activities.isEmpty() && countTexts.isEmpty() && listings.isEmpty() && informations.isEmpty()
               && errors.isEmpty();
    }
};

class RecordingInformerView : public InformerView {
public:
    QList<InformerState> shown;
    QList<QUrl> opened;
    void showInformer(const InformerState &informer) override { shown << informer; }
    void openWebAddress(const QUrl &url) override { opened << url; }
};
