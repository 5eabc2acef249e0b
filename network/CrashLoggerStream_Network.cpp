// The crash logger's network sink.
#include "network/CrashLoggerStream_Network.h"

#include "network/NullLogger.h"
#include "network/QGN_Client_Socket.h"
#include "network/QGN_Message_SendLogData.h"

#include <exception>

// Logger is declared before Client, so it exists when the client is given its pointer and is
// destroyed after the client.
TCrashLoggerStream_Network::TCrashLoggerStream_Network(const std::string& host, int32_t port)
    : StartTime(TCrashLoggerClock::now()), Logger(std::make_unique<TNullLogger>()),
      Client(std::make_unique<TQGN_Client_Socket>(Logger.get())) {
  Client->Connect(host, port, CrashLogConnectTimeoutMs);
}

// Defined here, where the client and logger types are complete: the header only declares them, and
// unique_ptr needs the full type to delete.
TCrashLoggerStream_Network::~TCrashLoggerStream_Network() = default;

void TCrashLoggerStream_Network::Write(const void* buffer, std::size_t count) {
  if (!Client) return;
  // Outlives the handler, so that the message can still be used once the client is freed.
  std::string failure;
  try {
    Client->SendMessage(
        std::make_unique<TQGN_Message_SendLogData>(buffer, static_cast<int64_t>(count)));
    return;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The warning comes back here through the crash logger: the client must be gone by then.
  Client.reset();
  if (TCrashLogger* logger = GetCrashLogger())
    logger->AddWarning(failure, WarningCategoryCrashLogger, true, CrashLogSendFailedLevel, true);
}

bool TCrashLoggerStream_Network::IsConnected() { return Client && Client->IsConnected(); }

void TCrashLoggerStream_Network::Close() {
  // Asked before the reset, after which the answer is false; a second Close therefore adds no
  // warning.
  const bool wasConnected = IsConnected();
  Client.reset();
  if (wasConnected) {
    if (TCrashLogger* logger = GetCrashLogger())
      logger->AddWarning("crash logging disabled...", WarningCategoryCrashLogger, true,
                         CrashLogClosedLevel, true);
  }
}
