#pragma once

class QApplication;

// Start-up, the event loop and shutdown of the whole program. Returns the exit code.
int runZarnikClient(QApplication &app);
