#pragma once

#include <QString>

struct ClientState;

// What the user options change on the main window. The main window implements it; the
// options controller calls it at start-up and at the moment a value changes.
class OptionsReactions {
public:
    virtual ~OptionsReactions() = default;
    virtual void setStayOnTop(bool on) = 0;
    virtual void setTopPanelVisible(bool on) = 0;
    // Shows or hides the tab headers of both conversation tabs, then selects the public tab.
    virtual void setPrivateChatLayout(bool on) = 0;
    virtual void chooseSmileSet(const QString &setName) = 0;
    virtual void setPaneFont(const QString &family) = 0;
    virtual void setAutoConnect(bool on) = 0;
    virtual void setAutoAwayInterval(int ms) = 0;
    virtual void setAutoNAInterval(int ms) = 0;
    // Own ports of the two file-transfer endpoints (applied by OK, and at load).
    virtual void setFileTransferPorts(int portFS, int portFC) = 0;
    virtual int fileTransferPortFS() const = 0;
    virtual int fileTransferPortFC() const = 0;
    virtual ClientState &clientState() = 0;
    // The application's top-level error display.
    virtual void reportError(const QString &text) = 0;
};
