#pragma once

#include "net/NetModule.h"
#include "session/FrameFiles.h"

#include <functional>

// What the transfer panel commands: the UDP transfer, or files over the secure connection when
// both ends speak it. The panel's choice of a file and its layouts stay the UDP transfer's; a
// send goes over the connection when the server takes files there, and the answers go to
// whichever transfer made the offer that is shown.
class PanelTransfer final : public net::Transfer {
public:
    PanelTransfer(net::Transfer &udp, FrameFiles &frames, std::function<bool()> framesAvailable,
                  std::function<QString()> selectedNick)
        : m_udp(udp), m_frames(frames), m_framesAvailable(std::move(framesAvailable)),
          m_selectedNick(std::move(selectedNick))
    {
    }

    void setPorts(int dataPort, int ackPort) override { m_udp.setPorts(dataPort, ackPort); }
    int dataPort() const override { return m_udp.dataPort(); }
    int ackPort() const override { return m_udp.ackPort(); }
    void setBindAddress(const QString &address) override { m_udp.setBindAddress(address); }
    void setReceiveFolder(const QString &folder) override { m_udp.setReceiveFolder(folder); }
    QString receiveFolder() const override { return m_udp.receiveFolder(); }

    void openPanelForSelectedUser() override { m_udp.openPanelForSelectedUser(); }
    void chooseFile(const QString &path) override { m_udp.chooseFile(path); }
    void send() override;
    void cancel() override;
    void closePanel() override;
    void accept() override;
    void decline() override;
    void openReceivedFolder() override;

    void offerReceived(const QString &sender, const QString &recipient) override
    {
        m_frames.forgetReceived();
        m_udp.offerReceived(sender, recipient);
    }
    void connectionEstablished() override { m_udp.connectionEstablished(); }
    void connectionClosed() override;
    void shutdown() override;

    bool sending() const override { return m_udp.sending(); }
    QString chosenFile() const override { return m_udp.chosenFile(); }

private:
    net::Transfer &m_udp;
    FrameFiles &m_frames;
    std::function<bool()> m_framesAvailable;
    std::function<QString()> m_selectedNick;
};
