#pragma once

#include "FakeSessionView.h"
#include "session/ChatSession.h"
#include "settings/Options.h"

#include <QStringList>

// One headless client: a session and the view it reports to, without a history file.
struct HeadlessClient {
    FakeSessionView view;
    Options options;
    ChatSession session{view, options};

    HeadlessClient() { options.History = false; }
    void connectTo(const QString &address, quint16 port, const QString &nick)
    {
        view.answer = {true, address, QString::number(port), nick};
        session.connectToServer();
    }
    static bool anyContains(const QStringList &texts, const QString &text)
    {
        for (const QString &t : texts)
            if (t.contains(text))
                return true;
        return false;
    }
    bool linesContain(const QString &text) const { return anyContains(view.lines, text); }
    bool noticesContain(const QString &text) const { return anyContains(view.notices, text); }
};
