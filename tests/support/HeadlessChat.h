#pragma once

#include "FakeSessionView.h"
#include "ScriptedServer.h"

#include "session/ChatSession.h"
#include "sockets/ChatSocket.h"
#include "sockets/UdpEndpoints.h"

#include <QTest>
#include <unistd.h>

// One headless session against a chat server scripted by the test on an address of its own:
// the main port greets with "#N", the side port takes the side connection. History is off
// unless a test turns it on.
struct HeadlessChat {
    ScriptedServer main, side;
    FakeSessionView view;
    Options options;
    ChatSession session{view, options};
    QString address;
    quint16 port;

    HeadlessChat(const QString &addr, quint16 mainPort) : address(addr), port(mainPort)
    {
        options.History = false;
        main.greeting = "#N";
        // Port 911 needs root; other users' runs take a port of the tests' own.
        if (geteuid() != 0)
            ChatSession::sideConnectionPort = 24911;
        // File-transfer ports of this address alone, so that no other suite's endpoints clash.
        const int last = addr.section(u'.', 3, 3).toInt();
        session.fileTransfer().setBindAddress(addr);
        session.setTransferPorts(31000 + 2 * last, 31001 + 2 * last);
    }

    bool listen(bool withSidePort = true)
    {
        return main.listen(address, port) && (!withSidePort || side.listen(address, ChatSession::sideConnectionPort));
    }

    // Runs the connect command with the dialog confirmed and waits for the login reply.
    bool logIn(const QString &nick)
    {
        const int before = main.connections();
        view.answer = {true, address, QString::number(port), nick};
        session.connectToServer();
        return main.waitForConnections(before + 1) && main.waitForUnits(before, 1)
               && QTest::qWaitFor([&] { return session.mainConnection()->isOpen(); });
    }

    bool linesContain(const QString &text) const
    {
        for (const QString &l : view.lines)
            if (l.contains(text))
                return true;
        return false;
    }
};
