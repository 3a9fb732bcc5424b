#include "session/FrameFiles.h"

#include "filetransfer/TransferRules.h"
#include "wire/FramePayloads.h"
#include "wire/Frames.h"
#include "wire/OfferName.h"

#include <QFileInfo>

using frames::FrameType;

namespace {

// What the server's refusal says when the recipient's program is a legacy one.
constexpr QStringView kOnlyUdpMark = u"только по UDP";

} // namespace

FrameFiles::FrameFiles(Host host, TransferView &view) : m_host(std::move(host)), m_view(view) {}

FrameFiles::~FrameFiles()
{
    if (m_in)
        m_in->file.discard();
}

bool FrameFiles::offer(const QString &path, const QString &recipient)
{
    auto out = std::make_unique<Outgoing>();
    out->file.setFileName(path);
    if (!out->file.open(QIODevice::ReadOnly)) {
        m_view.messageBox(BoxKind::Error, QStringLiteral("Файл %1 не открывается: %2").arg(path, out->file.errorString()));
        return false;
    }
    out->size = out->file.size();
    out->id = ++m_nextId;
    frames::FileOffer offer{out->id, recipient, offername::cleanOfferName(QFileInfo(path).fileName()),
                            quint64(out->size)};
    const std::optional<QByteArray> payload = frames::formatFileOffer(offer);
    if (!payload || !m_host.sendFrame(frames::typeByte(FrameType::FileOffer), *payload)) {
        m_view.messageBox(BoxKind::Error, QStringLiteral("Файл не предложен: %1").arg(offer.name));
        return false;
    }
    m_out = std::move(out);
    m_view.setGauge(m_out->size, 0);
    m_view.setStatusLine(QStringLiteral("Файл предложен, ждём согласия получателя"));
    return true;
}

void FrameFiles::frameReceived(quint8 type, const QByteArray &payload)
{
    switch (FrameType(type)) {
    case FrameType::FileOffer:
        incomingOffer(payload);
        return;
    case FrameType::FileAnswer:
        if (const auto answer = frames::parseFileAnswer(payload); answer && m_out && answer->id == m_out->id) {
            if (answer->accepted) {
                m_out->answered = true;
                m_view.setStatusLine(QStringLiteral("Получатель принял файл"));
                pump();
            } else {
                m_out.reset();
                m_view.setStatusLine(QStringLiteral("Получатель отклонил файл"));
            }
        }
        return;
    case FrameType::FileCredit:
        if (const auto credit = frames::parseFileCredit(payload); credit && m_out && credit->id == m_out->id) {
            m_out->credit += qint64(std::min<quint64>(credit->bytes, quint64(1) << 40));
            pump();
        }
        return;
    case FrameType::FileData:
        incomingData(payload);
        return;
    case FrameType::FileEnd:
        endReceived(payload);
        return;
    default:
        return;
    }
}

// Only what was granted goes out; the server grants no more than it can hold, so what is
// written here is bounded by its window.
void FrameFiles::pump()
{
    if (!m_out || !m_out->answered)
        return;
    while (m_out->credit > 0 && m_out->sent < m_out->size) {
        const qint64 n = std::min({m_out->credit, m_out->size - m_out->sent, qint64(frames::kMaxFileDataBytes)});
        const QByteArray block = m_out->file.read(n);
        if (block.size() != n) {
            sendCancel(m_out->id, QStringLiteral("файл не читается"));
            m_view.messageBox(BoxKind::Error,
                              QStringLiteral("Файл %1 не читается: %2").arg(m_out->file.fileName(), m_out->file.errorString()));
            m_out.reset();
            return;
        }
        m_out->hash.addData(block);
        m_host.sendFrame(frames::typeByte(FrameType::FileData), frames::formatFileData(m_out->id, quint64(m_out->sent), block));
        m_out->sent += n;
        m_out->credit -= n;
        m_view.setGauge(m_out->size, m_out->sent);
    }
    if (m_out->sent == m_out->size) {
        frames::FileEnd end{m_out->id, true, m_out->hash.result(), {}};
        m_host.sendFrame(frames::typeByte(FrameType::FileEnd), frames::formatFileEnd(end).value_or(QByteArray()));
        m_out.reset();
        m_view.setStatusLine(QStringLiteral("Файл отправлен"));
    }
}

void FrameFiles::incomingOffer(const QByteArray &payload)
{
    const std::optional<frames::FileOffer> offer = frames::parseFileOffer(payload);
    if (!offer)
        return;
    // One file at a time, as the panel shows one: a second offer is turned down at once.
    if (m_in) {
        m_host.sendFrame(frames::typeByte(FrameType::FileAnswer), frames::formatFileAnswer({offer->id, false}));
        return;
    }
    m_panelShowsReceived = false;
    m_in = std::make_unique<Incoming>();
    m_in->id = offer->id;
    m_in->sender = offer->peer;
    // The sender cleaned it; what arrives is cleaned again, as it names a file here.
    m_in->name = offername::cleanOfferName(offer->name);
    m_in->size = qint64(std::min<quint64>(offer->size, quint64(std::numeric_limits<qint64>::max())));
    m_view.setPanelMode(PanelMode::Recipient);
    m_view.setFileLabel(m_in->name);
    // Short, so that the panel keeps its width; the exact count is the hint.
    m_view.setSize(transfer::sizeLabel(m_in->size), QStringLiteral("%1 байт").arg(m_in->size));
    // The panel's question is as short as the UDP transfer's: name and size stand beside it.
    m_view.setOfferText(m_in->sender + transfer::kOfferQuestion.toString());
    // Consent given in advance, as for the UDP transfer: "Принимать всегда" with "Разрешить
    // передачу файлов".
    if (m_host.acceptAlways && m_host.acceptAlways() && m_host.filesAllowed && m_host.filesAllowed())
        accept();
}

void FrameFiles::accept()
{
    if (!m_in || m_in->accepted)
        return;
    const QString folder = m_host.downloadFolder ? m_host.downloadFolder() : QString();
    // The partial name adds its suffix, a free name " (2)": the name leaves room for both.
    const QString name = offername::fitNameToBytes(m_in->name, 255 - 16);
    if (const platform::Result<> made = m_in->file.create(folder, name); !made) {
        const QString &failed = made.error();
        sendCancel(m_in->id, QStringLiteral("получатель не может сохранить файл"));
        m_view.messageBox(BoxKind::Error, failed);
        endIncoming(QStringLiteral("Файл не принят: %1").arg(failed));
        return;
    }
    m_in->accepted = true;
    m_host.sendFrame(frames::typeByte(FrameType::FileAnswer), frames::formatFileAnswer({m_in->id, true}));
    m_host.sendFrame(frames::typeByte(FrameType::FileCredit),
                     frames::formatFileCredit({m_in->id, quint64(std::min(kInitialCredit, m_in->size))}));
    m_view.setPanelMode(PanelMode::Receiving);
    m_view.setGauge(m_in->size, 0);
    m_view.setStatusLine(QStringLiteral("Приём файла %1").arg(m_in->name));
}

void FrameFiles::decline()
{
    if (!m_in || m_in->accepted)
        return;
    m_host.sendFrame(frames::typeByte(FrameType::FileAnswer), frames::formatFileAnswer({m_in->id, false}));
    const QString sender = m_in->sender;
    m_in.reset();
    m_view.setPanelMode(PanelMode::Declined);
    m_view.setOfferText(QStringLiteral("Файл от %1 отклонён").arg(sender));
}

void FrameFiles::incomingData(const QByteArray &payload)
{
    const std::optional<frames::FileData> data = frames::parseFileData(payload);
    if (!data || !m_in || !m_in->accepted || data->id != m_in->id)
        return;
    const qint64 n = data->bytes.size();
    // Only what follows on, and nothing past the size offered.
    if (data->offset != quint64(m_in->received) || n > m_in->size - m_in->received) {
        sendCancel(m_in->id, QStringLiteral("данные файла пришли не по порядку"));
        endIncoming(QStringLiteral("Приём файла прерван: данные пришли не по порядку"));
        return;
    }
    if (const platform::Result<> written = m_in->file.append(data->bytes); !written) {
        const QString &failed = written.error();
        sendCancel(m_in->id, QStringLiteral("получатель не может сохранить файл"));
        m_view.messageBox(BoxKind::Error, failed);
        endIncoming(QStringLiteral("Приём файла прерван: %1").arg(failed));
        return;
    }
    m_in->hash.addData(data->bytes);
    m_in->received += n;
    m_view.setGauge(m_in->size, m_in->received);
    // What is on the disk may come again: the window stays as it was granted.
    if (n > 0 && m_in->received < m_in->size)
        m_host.sendFrame(frames::typeByte(FrameType::FileCredit), frames::formatFileCredit({m_in->id, quint64(n)}));
}

void FrameFiles::endReceived(const QByteArray &payload)
{
    const std::optional<frames::FileEnd> end = frames::parseFileEnd(payload);
    if (!end)
        return;
    if (m_out && end->id == m_out->id && !end->done) {
        const bool udpOnly = !m_out->answered && end->reason.contains(kOnlyUdpMark);
        m_out.reset();
        if (udpOnly) {
            if (m_host.recipientNeedsUdp)
                m_host.recipientNeedsUdp();
            return;
        }
        m_view.setStatusLine(QStringLiteral("Передача файла отменена: %1").arg(end->reason));
        return;
    }
    if (!m_in || end->id != m_in->id)
        return;
    if (!end->done) {
        endIncoming(QStringLiteral("Передача файла отменена: %1").arg(end->reason));
        return;
    }
    if (m_in->received != m_in->size || m_in->hash.result() != end->sha256) {
        endIncoming(QStringLiteral("Файл от %1 пришёл повреждённым и удалён").arg(m_in->sender));
        return;
    }
    const platform::Result<> finished = m_in->file.finish();
    const platform::Result<QString> landed = finished ? m_in->file.land() : platform::Result<QString>(platform::failure(finished.error()));
    if (!landed) {
        m_view.messageBox(BoxKind::Error, landed.error());
        endIncoming(QStringLiteral("Файл не сохранён: %1").arg(landed.error()));
        return;
    }
    m_lastReceived = *landed;
    m_panelShowsReceived = true;
    m_in.reset();
    m_view.setPanelMode(PanelMode::Received);
    m_view.setOfferText(QStringLiteral("Файл получен: %1").arg(QFileInfo(*landed).fileName()));
    m_view.setStatusLine(QStringLiteral("Файл передан"));
}

void FrameFiles::endIncoming(const QString &why)
{
    if (m_in)
        m_in->file.discard();
    m_in.reset();
    m_view.setPanelMode(PanelMode::Declined);
    m_view.setOfferText(why);
}

void FrameFiles::sendCancel(quint64 id, const QString &reason)
{
    frames::FileEnd end{id, false, {}, reason};
    m_host.sendFrame(frames::typeByte(FrameType::FileEnd), frames::formatFileEnd(end).value_or(QByteArray()));
}

void FrameFiles::cancel()
{
    if (m_out) {
        sendCancel(m_out->id, QStringLiteral("отправитель отменил передачу"));
        m_out.reset();
        m_view.setStatusLine(QStringLiteral("Передача файла отменена"));
    }
    if (m_in) {
        sendCancel(m_in->id, QStringLiteral("получатель отменил приём"));
        endIncoming(QStringLiteral("Приём файла отменён"));
    }
}

void FrameFiles::openReceivedFolder()
{
    if (!m_lastReceived.isEmpty())
        m_view.openFolder(QFileInfo(m_lastReceived).absolutePath());
}

void FrameFiles::connectionClosed()
{
    m_out.reset();
    if (m_in) {
        m_in->file.discard();
        m_in.reset();
    }
}
