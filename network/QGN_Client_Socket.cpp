// The packet client on POSIX sockets.
#include "network/QGN_Client_Socket.h"

#include "foundation/FastBuffers.h"
#include "foundation/LittleEndian.h"
#include "network/QGN_Exception.h"
#include "network/QGN_Packet.h"

#include <algorithm>
#include <cerrno>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Implements the packet client on one blocking TCP socket, whose descriptor is the only connection
// state. Connect opens it and consumes the server's greeting; after that SendPacket and
// ReceivePacket may be called, and both refuse to work without a connection. Received bytes are
// collected in memory until the announced length is there, then handed to the packet parser.
// Socket failures go through RaiseError, which closes the socket before it throws, so a failed
// exchange needs a new Connect.
constexpr int32_t MEMORY_BLOCK_SIZE = 65536;
constexpr int32_t RECEIVE_BUFFER_SIZE = 1024;

// Fills the pattern by hand and writes the colon itself, so the pattern must hold %s and %d with
// just a colon between them. Host "logs" and port 21 give "Connecting with logs:21...".
std::string ConnectingText(const std::string& host, int32_t port) {
  const std::string pattern = GetQGNClientStatusText(1);
  std::string text = pattern.substr(0, pattern.find("%s")) + host + ":" + std::to_string(port);
  return text + pattern.substr(pattern.find("%d") + 2);
}

// Repeats a recv that a signal interrupted. The result may be less than count; 0 means that the
// peer closed the connection, a negative value that errno tells the failure.
ssize_t ReceiveSome(int socket, void* buffer, size_t count) {
  ssize_t received;
  do {
    received = recv(socket, buffer, count, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

}  // namespace

// Within a destructor the virtual call reaches this class's own Disconnect.
TQGN_Client_Socket::~TQGN_Client_Socket() { Disconnect(); }

// A hang-up or socket error also counts as readable; the recv that follows tells it apart from
// data. A negative time-out waits without limit, as poll defines it.
int TQGN_Client_Socket::WaitReadable(int32_t timeoutMs) {
  pollfd entry{Socket, POLLIN, 0};
  int result;
  do {
    result = poll(&entry, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return -1;
  return result > 0 ? 1 : 0;
}

void TQGN_Client_Socket::Connect(const std::string& host, int32_t port, int32_t timeoutMs) {
  Log(ConnectingText(host, port));
  // An earlier connection is closed first, as its descriptor would be lost when Socket is
  // overwritten.
  Disconnect();
  Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (Socket < 0) RaiseError(17);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &addresses) != 0 || addresses == nullptr)
    RaiseError(18);
  // The address is copied because freeaddrinfo releases the list. Only the first result is tried,
  // and the AF_INET hint is what makes the cast to sockaddr_in valid.
  sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(addresses->ai_addr);
  freeaddrinfo(addresses);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    RaiseError(19);

  uint8_t greeting[QGN_GREETING_SIZE];
  int32_t received = 0;
  // TCP may deliver the greeting in pieces, so the loop runs until all 68 bytes are in. Only the
  // first four are checked, but the rest must be consumed too, or ReceivePacket would take them
  // for a packet header.
  while (received < QGN_GREETING_SIZE) {
    const int ready = WaitReadable(timeoutMs);
    if (ready < 0) RaiseError(20);
    if (ready == 0) RaiseError(21);
    const ssize_t n =
        ReceiveSome(Socket, greeting + received, static_cast<size_t>(QGN_GREETING_SIZE - received));
    if (n == 0) RaiseError(22);
    if (n < 0) RaiseError(23);
    received += static_cast<int32_t>(n);
  }
  if (GetUInt16(greeting) != QGN_PACKET_SIGN) RaiseError(24);
  if (GetUInt16(greeting + 2) != QGN_PACKET_VERSION) RaiseError(25);
}

void TQGN_Client_Socket::SendPacket(TQGN_Packet& packet) {
  if (!IsConnected()) RaiseError(26);
  // The packet is built in memory first because its header is completed only after the fields are
  // written. If that raises, nothing has been sent and the connection stays open.
  TFastMemoryStream stream(MEMORY_BLOCK_SIZE);
  packet.WriteToStream(stream);
  stream.SetPosition(0);
  int64_t sent = 0;
  const std::byte* chunk = nullptr;
  int64_t length = 0;
  bool failed = false;
  while (!failed && stream.NextChunk(chunk, length)) {
    while (length > 0) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a
      // SIGPIPE, which would end the process by default.
      const ssize_t n = send(Socket, chunk, static_cast<size_t>(length), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        break;
      }
      // A send may take only part of the chunk: if 600 of 1000 bytes go out, the next round sends
      // the remaining 400.
      sent += n;
      chunk += n;
      length -= n;
    }
  }
  if (sent != stream.GetSize()) RaiseError(23);
}

std::unique_ptr<TQGN_Packet> TQGN_Client_Socket::ReceivePacket(int32_t timeoutMs) {
  if (!IsConnected()) RaiseError(26);
  auto stream = std::make_unique<TFastMemoryStream>(MEMORY_BLOCK_SIZE);
  // Stays -1 until the whole header has arrived and its length has been checked.
  int64_t expected = -1;
  uint8_t buffer[RECEIVE_BUFFER_SIZE];
  while (expected < 0 || stream->GetSize() < expected) {
    const int ready = WaitReadable(timeoutMs);
    if (ready < 0) RaiseError(22);
    if (ready == 0) RaiseError(31);
    const int64_t size = stream->GetSize();
    // Until the header is complete only its missing bytes are requested, so expected is known
    // whenever the second branch is used. With 2500 bytes left after the header, full reads take
    // 1024, 1024 and 452.
    const int64_t wanted = size < QGN_HEADER_SIZE
                               ? QGN_HEADER_SIZE - size
                               : std::min<int64_t>(expected - size, RECEIVE_BUFFER_SIZE);
    const ssize_t n = ReceiveSome(Socket, buffer, static_cast<size_t>(wanted));
    if (n == 0) RaiseError(22);
    if (n < 0) RaiseError(23);
    stream->WriteBuffer(buffer, n);
    if (expected < 0 && stream->GetSize() >= QGN_HEADER_SIZE) {
      uint8_t header[QGN_HEADER_SIZE];
      stream->SetPosition(0);
      stream->ReadBuffer(header, QGN_HEADER_SIZE);
      stream->Seek(0, TSeekOrigin::soEnd);
      if (GetUInt16(header) != QGN_PACKET_SIGN) RaiseError(24);
      if (GetUInt16(header + 2) != QGN_PACKET_VERSION) RaiseError(25);
      expected = GetInt32(header + 4);
      // The announced length counts the header too, so a smaller value is refused, as is one above
      // the maximum, before any of the body is read.
      if (expected < QGN_HEADER_SIZE || expected > QGN_MAX_PACKET_SIZE) RaiseError(27);
    }
  }
  // CreateFromStream reads from the current position and expects the header there.
  stream->SetPosition(0);
  // The packet takes the stream at once and frees it also when reading raises.
  return TQGN_Packet::CreateFromStream(stream.release(), true);
}

// May be called repeatedly: the -1 keeps a descriptor from being closed twice.
void TQGN_Client_Socket::Disconnect() {
  if (Socket >= 0) close(Socket);
  Socket = -1;
}

void TQGN_Client_Socket::RaiseError(uint8_t code) {
  // The exception is made before Disconnect because close may change errno.
  EQGNException error(code, errno);
  Disconnect();
  throw error;
}
