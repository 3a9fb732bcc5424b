#include "session/PanelTransfer.h"

#include <QFileInfo>

void PanelTransfer::send()
{
    const QString path = m_udp.chosenFile();
    const QString recipient = m_selectedNick ? m_selectedNick() : QString();
    if (!m_framesAvailable || !m_framesAvailable() || path.isEmpty() || recipient.isEmpty()
        || !QFileInfo(path).isFile()) {
        m_udp.send();
        return;
    }
    m_frames.offer(path, recipient);
}

void PanelTransfer::cancel()
{
    if (m_frames.busy())
        m_frames.cancel();
    else
        m_udp.cancel();
}

void PanelTransfer::closePanel()
{
    m_frames.cancel();
    m_udp.closePanel();
}

void PanelTransfer::accept()
{
    if (m_frames.hasOffer())
        m_frames.accept();
    else
        m_udp.accept();
}

void PanelTransfer::decline()
{
    if (m_frames.hasOffer())
        m_frames.decline();
    else
        m_udp.decline();
}

void PanelTransfer::openReceivedFolder()
{
    // The download folder of a file that came over the connection, else the UDP transfer's.
    if (m_frames.panelShowsReceived())
        m_frames.openReceivedFolder();
    else
        m_udp.openReceivedFolder();
}

void PanelTransfer::connectionClosed()
{
    m_frames.connectionClosed();
    m_udp.connectionClosed();
}

void PanelTransfer::shutdown()
{
    m_frames.cancel();
    m_frames.connectionClosed();
    m_udp.shutdown();
}
