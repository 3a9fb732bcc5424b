#pragma once

#include "directory/Informer.h"

#include <QUrl>

// What the news download shows: the chat session's view (the main window; tests fake it).
class InformerView {
public:
    virtual ~InformerView() = default;
    // The informer label's caption (plain text, never markup) and link.
    virtual void showInformer(const InformerState &informer) = 0;
    // Opens a web address in the user's browser, through the program's one gate for links.
    virtual void openWebAddress(const QUrl &url) = 0;
};
