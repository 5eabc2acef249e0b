// The crash logger's network sink: every block the crash logger writes goes to the log
// collector as one log-data packet. Once a send fails the sink gives the connection up for good.
#pragma once

#include "foundation/CrashLogger.h"

#include <cstdint>
#include <memory>
#include <string>

class TNullLogger;
class TQGN_Client_Socket;

// The collector of the crash log on the local machine.
inline constexpr const char* CrashLogCollectorHost = "127.0.0.1";
inline constexpr int32_t CrashLogCollectorPort = 8743;
// Each wait for the collector's greeting.
inline constexpr int32_t CrashLogConnectTimeoutMs = 4500;
// The warnings of the sink: crash-logger category, level of a failed send and of closing.
inline constexpr int32_t WarningCategoryCrashLogger = 4100;
inline constexpr int32_t CrashLogSendFailedLevel = 3;
inline constexpr int32_t CrashLogClosedLevel = 4;

class TCrashLoggerStream_Network : public TCrashLoggerStream {
public:
  // Connects to the collector; an unreachable collector or a wrong greeting raises the
  // client's EQGNException, and no sink comes into being.
  TCrashLoggerStream_Network(const std::string& host, int32_t port);
  ~TCrashLoggerStream_Network() override;

  TCrashLoggerClock::time_point GetStartTime() override { return StartTime; }
  // One packet per call; a failed send frees the client and adds one warning, and every later
  // call does nothing. Never raises.
  void Write(const void* buffer, std::size_t count) override;
  bool IsConnected() override;
  // Gives the connection up; a sink that was connected adds "crash logging disabled...".
  void Close() override;

private:
  TCrashLoggerClock::time_point StartTime;
  std::unique_ptr<TNullLogger> Logger;
  std::unique_ptr<TQGN_Client_Socket> Client;  // null once the connection is given up
};
