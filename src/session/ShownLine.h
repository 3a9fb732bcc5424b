#pragma once

#include "protocol/Dispatch.h"
#include "session/SessionView.h"

#include <QString>

// A chat line at the moment the pane shows it, with what it is: the conversation archive keeps
// it, the mentions look at it.
struct ShownLine {
    ConversationPane pane = ConversationPane::Public;
    LineSource source;
    QString line;    // as rendered
    QString ownNick; // at that moment
};
