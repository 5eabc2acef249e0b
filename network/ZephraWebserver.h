// The local HTTP/1.0 server that completes the cloud platform's browser login: the platform's
// authorisation page redirects the browser here with the access token in the address's
// fragment, a script page sends the fragment back as a query, and the token goes to the main
// thread as the queued event "zephra_accesstoken_received". It listens on both loopback
// addresses, since "localhost" in the redirect may lead the browser to either, answers only
// connections from processes of the user it runs for (the login's state is in the browser's
// command line, which every user can read), and takes exactly one callback with the login's
// state: then it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class TZephraWebserver {
public:
  // Reports to the owner, each on the main thread.
  static constexpr uint8_t ReportListening = 0;
  static constexpr uint8_t ReportCannotListen = 1;
  static constexpr uint8_t ReportFinished = 2;
  using TOwnerCallback = std::function<void(uint8_t report)>;

  // A connection must deliver its whole request, and take its answer, within this time from
  // its accept; a peer that sends a byte now and then gains nothing by it.
  static constexpr int32_t RequestDeadlineMs = 5000;
  static constexpr size_t MaxRequestLine = 8192;
  static constexpr size_t MaxHeaderBytes = 16384;
  // Connections served side by side; a new one beyond them pushes out the oldest.
  static constexpr size_t MaxConnections = 32;
  // The loop looks at its stop flag at least this often, even without a wake-up.
  static constexpr int32_t AcceptWaitMs = 250;

  // state: the value that the callback's "state" must carry for a token to count.
  TZephraWebserver(int32_t port, std::string loginPageTitle, std::string loginPageContent,
                   std::string state, TOwnerCallback ownerCallback);
  // Stops and joins the thread; the owner hears nothing more.
  ~TZephraWebserver();
  TZephraWebserver(const TZephraWebserver&) = delete;
  TZephraWebserver& operator=(const TZephraWebserver&) = delete;

  void Start();
  // Ends the loop at once, dropping the connections still open.
  void Terminate();
  // On the main thread: ends the loop and waits for the thread's end, serving its synchronised
  // calls; reports still to come then no longer reach the owner. No open connection delays it.
  void Stop();
  bool IsFinished() const { return Finished; }
  int32_t GetPort() const { return Port; }

  // The two pages, as the server sends them after the response header.
  static std::string RedirectPage();
  std::string ConfirmationPage() const;

private:
  struct TConnection;
  void Execute();
  void Serve(int listener4, int listener6);
  // The answer to a whole request; sets CallbackAccepted when it was the login's callback.
  std::string HandleRequest(const std::string& requestLine);
  void Report(uint8_t report);
  void WakeLoop();

  const int32_t Port;
  const std::string LoginPageTitle;
  const std::string LoginPageContent;
  const std::string State;
  const TOwnerCallback OwnerCallback;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Silenced{false};
  std::atomic<bool> Finished{false};
  bool ErrorReported = false;
  bool CallbackAccepted = false;
  // Written by Terminate to end the loop's wait at once; -1 where none could be made.
  int WakeHandle = -1;
  std::thread Thread;
};

// The address the login server answers under, as given to the platform as redirect.
std::string ZephraLoginRedirectAddress(int32_t port);
