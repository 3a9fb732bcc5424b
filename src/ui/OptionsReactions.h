#pragma once

#include <QString>

// What the user options change on the main window. The main window implements it; the
// options controller calls it at start-up and at the moment a value changes. What they change
// in the chat session is the chat client's business.
class OptionsReactions {
public:
    virtual ~OptionsReactions() = default;
    virtual void setStayOnTop(bool on) = 0;
    virtual void setTopPanelVisible(bool on) = 0;
    // Shows or hides the tab headers of both conversation tabs, then selects the public tab.
    virtual void setPrivateChatLayout(bool on) = 0;
    virtual void chooseSmileSet(const QString &setName) = 0;
    virtual void setPaneFont(const QString &family) = 0;
};
