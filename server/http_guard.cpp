#include "server/http_guard.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <map>
#include <string_view>
#include <vector>

#include "device/text_file.h"
#include "server/http_answers.h"

namespace qv::server {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A request's line and headers, as far as the watch needs them.
struct Head {
  std::string method, target, version;
  std::multimap<std::string, std::string> fields;  // lower-case names

  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> values;
    for (auto [it, end] = fields.equal_range(name); it != end; ++it) values.push_back(it->second);
    return values;
  }
  std::string One(const std::string& name) const {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  }
  // Whether the comma-separated field `name` lists `token` (any case).
  bool Lists(const std::string& name, std::string_view token) const {
    for (const std::string& value : All(name)) {
      std::string_view rest = value;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (AsciiLower(Trimmed(rest.substr(0, comma))) == token) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return false;
  }
};

// `text`: the line and headers up to the last header's CRLF.
Head ParseHead(std::string_view text) {
  Head head;
  std::size_t at = text.find("\r\n");
  const std::string_view line = text.substr(0, at);
  const std::size_t a = line.find(' '), b = line.rfind(' ');
  if (a != std::string_view::npos && b > a) {
    head.method = line.substr(0, a);
    head.target = line.substr(a + 1, b - a - 1);
    head.version = line.substr(b + 1);
  }
  while (at != std::string_view::npos && at + 2 < text.size()) {
    const std::size_t from = at + 2;
    at = text.find("\r\n", from);
    const std::string_view field = text.substr(from, at == std::string_view::npos ? at : at - from);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    head.fields.emplace(AsciiLower(Trimmed(field.substr(0, colon))),
                        std::string(Trimmed(field.substr(colon + 1))));
  }
  return head;
}

std::string PathOf(const std::string& target) {
  return target.substr(0, target.find('?'));
}

// The connection's answers pass through AnswerHeads on their way out.
class AnswerWatch {
 public:
  void Closing() { heads_.Closing(); }

 protected:
  AnswerHeads heads_;
};

template <typename Socket>
class GuardedSocket : public Socket, public AnswerWatch {
 public:
  explicit GuardedSocket(QObject* parent) : Socket(parent) {}

 protected:
  qint64 writeData(const char* data, qint64 size) override {
    const std::string out = heads_.Pass(std::string_view(data, static_cast<std::size_t>(size)));
    if (!out.empty()) {
      const qint64 n = Socket::writeData(out.data(), static_cast<qint64>(out.size()));
      if (n != static_cast<qint64>(out.size())) return n < 0 ? n : -1;
    }
    return size;
  }
};

}  // namespace

// Watches one connection's requests as they pass, ahead of the server, and
// once it is a WebSocket, the client's frame headers.
class RequestWatch : public QObject {
 public:
  RequestWatch(QTcpSocket* socket, GuardedServer& server, std::uint64_t place)
      : QObject(socket),
        socket_(socket),
        server_(&server),
        place_(place),
        limits_(server.limits_),
        clock_(server.clock_),
        last_(clock_()) {
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { Check(); });
    idle_.start(limits_.http_idle);
    // Connected before the server's own: it sees the bytes first.
    connect(socket, &QIODevice::readyRead, this, [this] { Before(); });
    connect(socket, &QIODevice::bytesWritten, this, [this] { Written(); });
  }
  ~RequestWatch() override {
    if (server_) server_->Release(place_);
  }

  // Closes the connection once it has been silent for http_idle, or has
  // sent a part of a request's head for http_head, by the clock; else the
  // timer waits for the rest of the nearer time.
  void Check() {
    if (!watching_) return;
    const auto now = clock_();
    const auto silent = now - last_;
    if (silent >= limits_.http_idle) {
      socket_->abort();
      return;
    }
    auto wait = limits_.http_idle - silent;
    if (head_started_) {
      const auto slow = now - *head_started_;
      if (slow >= limits_.http_head) {
        Refuse("408 Request Timeout", "the request's line and headers took longer than " +
                                          std::to_string(limits_.http_head.count()) + " ms");
        return;
      }
      wait = std::min(wait, limits_.http_head - slow);
    }
    idle_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
  }

 private:
  void Before() {
    if (discarding_) {
      socket_->readAll();  // the rest of a refused request: the server never sees it
      return;
    }
    if ((!watching_ && !framed_) || !socket_->isOpen()) return;
    const QByteArray all = socket_->peek(socket_->bytesAvailable());
    // What the reader left unread last time was watched then.
    const std::string fresh = all.mid(left_over_).toStdString();
    if (framed_) {
      if (!Frames(fresh)) Unmasked();
    } else {
      last_ = clock_();
      const std::string refusal = Watch(fresh);
      if (!refusal.empty()) {
        Refuse(refusal.substr(0, refusal.find('\n')), refusal.substr(refusal.find('\n') + 1));
        return;
      }
      Check();
    }
    // After the reader has read: what it left.
    QMetaObject::invokeMethod(
        this, [this] { left_over_ = socket_->bytesAvailable(); }, Qt::QueuedConnection);
  }

  void CloseAfterAnswer() {
    close_after_ = true;
    if (auto* answers = dynamic_cast<AnswerWatch*>(socket_)) answers->Closing();
  }

  void Written() {
    if (close_after_ && socket_->bytesToWrite() == 0) socket_->disconnectFromHost();
  }

  // Empty, or the status line and (after a newline) why, refusing the request.
  std::string Watch(std::string_view bytes) {
    bool ended = false;  // a request ended in these bytes
    while (!bytes.empty() && watching_) {
      if (body_left_ > 0) {
        const std::size_t n = std::min<std::size_t>(body_left_, bytes.size());
        body_left_ -= n;
        bytes.remove_prefix(n);
        ended = body_left_ == 0;
        continue;
      }
      if (ended) {
        // Another request sent before the first's answer: the connection
        // ends after that answer, which says so, and the rest is not
        // served. Qt's server reads one request a turn, then asks for
        // another turn for what is left: what it left once it has read
        // this one is dropped before that turn comes.
        CloseAfterAnswer();
        watching_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!socket_->isOpen()) return;
              discarding_ = true;
              socket_->readAll();
            },
            Qt::QueuedConnection);
        return {};
      }
      if (!head_started_) head_started_ = clock_();
      const std::size_t before = head_.size();
      head_.append(bytes);
      const std::size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
      if (end == std::string::npos) {
        if (head_.size() > limits_.header_bytes) return "431 Request Header Fields Too Large\n";
        return {};
      }
      if (end + 4 > limits_.header_bytes) return "431 Request Header Fields Too Large\n";
      const Head head = ParseHead(std::string_view(head_).substr(0, end + 2));
      bytes.remove_prefix(end + 4 - before);
      head_.clear();
      head_started_.reset();
      if (std::string why = Framing(head); !why.empty()) return why;
      if (head.Lists("upgrade", "websocket")) {
        if (std::string why = Upgrade(head); !why.empty()) return why;
        watching_ = false;  // the socket's own limits take over, and the frames' watch
        early_frames_ = std::string(bytes);
        QMetaObject::invokeMethod(
            this, [this] { Upgraded(); }, Qt::QueuedConnection);
        return {};
      }
      if (head.Lists("connection", "close") ||
          (head.version == "HTTP/1.0" && !head.Lists("connection", "keep-alive"))) {
        CloseAfterAnswer();
      }
      ended = body_left_ == 0;
    }
    return {};
  }

  // Empty, or a refusal of the request's Host and framing.
  std::string Framing(const Head& head) {
    const std::vector<std::string> hosts = head.All("host");
    if (hosts.size() > 1)
      return "400 Bad Request\na request names one Host, not " + std::to_string(hosts.size());
    if (hosts.empty() && head.version == "HTTP/1.1") {
      return "400 Bad Request\nan HTTP/1.1 request needs a Host";
    }
    if (!hosts.empty() &&
        !server_->hosts_.Names(hosts.front(), socket_->localAddress().toString().toStdString(),
                               socket_->localPort())) {
      if (server_->log_) {
        server_->log_("web: " + socket_->peerAddress().toString().toStdString() +
                      ": refused a request for Host \"" + hosts.front().substr(0, 200) +
                      "\": not a name of this server (--http-host adds one)");
      }
      return "421 Misdirected Request\nthe request's Host is not a name of this server";
    }
    if (!head.All("transfer-encoding").empty()) return "411 Length Required\n";
    const std::vector<std::string> lengths = head.All("content-length");
    std::optional<std::size_t> length;
    for (const std::string& value : lengths) {
      std::size_t n = 0;
      bool big = false;
      if (value.empty()) return "400 Bad Request\nContent-Length is empty";
      for (const char c : value) {
        if (c < '0' || c > '9') return "400 Bad Request\nContent-Length is not a whole number";
        if (n > limits_.body_bytes) big = true;
        if (!big) n = n * 10 + static_cast<std::size_t>(c - '0');
      }
      if (big || n > limits_.body_bytes) return "413 Content Too Large\n";
      if (length && *length != n) return "400 Bad Request\ntwo different Content-Length values";
      length = n;
    }
    body_left_ = length.value_or(0);
    return {};
  }

  // Empty, or the refusal of a WebSocket's opening request.
  std::string Upgrade(const Head& head) {
    const std::string path = PathOf(head.target);
    if (path != "/panel/ws") return "400 Bad Request\nthe panel's socket is /panel/ws";
    if (head.method != "GET" || head.One("sec-websocket-key").empty()) {
      return "400 Bad Request\na WebSocket opens with a GET that has a Sec-WebSocket-Key";
    }
    if (head.One("sec-websocket-version") != "13") {
      // Answered here, with the version this server speaks: Qt's answer
      // to it leaves a warning in the log.
      return "400 Bad Request\nthe WebSocket version this server speaks is 13\n"
             "Sec-WebSocket-Version: 13";
    }
    if (!server_->refusal_) return {};
    std::string why =
        server_->refusal_({path, head.One("host"), head.One("origin"), head.One("cookie")});
    // The reason may quote the peer's own header values, where a bare LF
    // can stand: kept to one line, it cannot add a line to the answer's head.
    return why.empty() ? std::string() : "403 Forbidden\n" + QuotedLine(why, 1000);
  }

  // The HTTP server has handed the socket to the WebSocket server, which
  // took its signals: ours again, after theirs.
  void Upgraded() {
    if (!server_) return;
    connect(socket_, &QIODevice::readyRead, this, [this] { Before(); });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
      if (server_) server_->Release(place_);
    });
    framed_ = true;
    if (!Frames(early_frames_)) {
      Unmasked();
      return;
    }
    early_frames_.clear();
    // The WebSocket server reads the opening request after this, queued as
    // this was; what it leaves was seen.
    QMetaObject::invokeMethod(
        this, [this] { left_over_ = socket_->bytesAvailable(); }, Qt::QueuedConnection);
  }

  // Reads the client's frame headers in `bytes`: false when one is not masked.
  bool Frames(std::string_view bytes) {
    while (!bytes.empty()) {
      if (payload_left_ > 0) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size()));
        payload_left_ -= n;
        bytes.remove_prefix(n);
        continue;
      }
      frame_head_ += bytes.front();
      bytes.remove_prefix(1);
      if (frame_head_.size() < 2) continue;
      const auto second = static_cast<unsigned char>(frame_head_[1]);
      if (!(second & 0x80)) return false;
      const unsigned length7 = second & 0x7f;
      const std::size_t extra = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
      if (frame_head_.size() < 2 + extra + 4) continue;
      std::uint64_t length = length7;
      if (extra) {
        length = 0;
        for (std::size_t i = 0; i < extra; ++i) {
          length = (length << 8) | static_cast<unsigned char>(frame_head_[2 + i]);
        }
      }
      payload_left_ = length;
      frame_head_.clear();
    }
    return true;
  }

  // A client frame without a mask: the connection ends with 1002 before
  // the frame is read.
  void Unmasked() {
    framed_ = false;
    discarding_ = true;
    socket_->readAll();
    static const char reason[] = "a client's frames are masked";
    std::string close{'\x88', static_cast<char>(2 + sizeof reason - 1), '\x03', '\xea'};
    close += reason;
    socket_->write(close.data(), static_cast<qint64>(close.size()));
    socket_->disconnectFromHost();
  }

  // `why_text`: why, then (after a newline) one more header line, if any.
  void Refuse(const std::string& status, const std::string& why_text) {
    watching_ = false;
    idle_.stop();
    const std::size_t line = why_text.find('\n');
    const std::string extra =
        line == std::string::npos ? std::string() : why_text.substr(line + 1) + "\r\n";
    const std::string why = (why_text.empty() ? status.substr(4) : why_text.substr(0, line)) + "\n";
    const std::string reply = "HTTP/1.1 " + status +
                              "\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                              "X-Content-Type-Options: nosniff\r\n" +
                              extra + "Content-Length: " + std::to_string(why.size()) + "\r\n\r\n" +
                              why;
    // Nothing of it reaches the server: read here and dropped, now and as
    // the rest comes, while the answer goes out and the connection closes.
    discarding_ = true;
    socket_->readAll();
    socket_->write(reply.data(), static_cast<qint64>(reply.size()));
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  QPointer<GuardedServer> server_;  // null while the server goes (its sockets with it)
  std::uint64_t place_;
  const WebLimits& limits_;
  GuardedServer::Clock clock_;
  std::chrono::steady_clock::time_point last_;
  std::optional<std::chrono::steady_clock::time_point> head_started_;
  QTimer idle_;
  std::string head_;
  std::size_t body_left_ = 0;
  qint64 left_over_ = 0;
  bool watching_ = true;
  bool discarding_ = false;
  bool close_after_ = false;  // the connection ends once the answer is out
  bool framed_ = false;       // a WebSocket: its frames are watched
  std::string early_frames_;  // what came after the opening request with it
  std::string frame_head_;
  std::uint64_t payload_left_ = 0;
};

namespace {

// Whether the PEM private key belongs to the PEM certificate (its public key
// is the certificate's), as OpenSSL checks it.
bool KeyFitsCertificate(const QByteArray& cert_pem, const QByteArray& key_pem) {
  BIO* cert_bio = BIO_new_mem_buf(cert_pem.constData(), static_cast<int>(cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(key_pem.constData(), static_cast<int>(key_pem.size()));
  X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  const bool fits = cert && key && X509_check_private_key(cert, key) == 1;
  EVP_PKEY_free(key);
  X509_free(cert);
  BIO_free(key_bio);
  BIO_free(cert_bio);
  return fits;
}

}  // namespace

GuardedServer::GuardedServer(const WebLimits& limits, std::optional<QSslConfiguration> tls,
                             std::function<void(const std::string&)> log, Clock clock,
                             WebHosts hosts, SocketRefusal refusal)
    : limits_(limits),
      tls_(std::move(tls)),
      log_(std::move(log)),
      clock_(std::move(clock)),
      hosts_(std::move(hosts)),
      refusal_(std::move(refusal)) {}

std::size_t GuardedServer::Open() {
  Sweep();
  return places_.size();
}

void GuardedServer::Sweep() {
  for (auto it = places_.begin(); it != places_.end();) {
    if (!it->second.socket || it->second.socket->state() == QAbstractSocket::UnconnectedState) {
      it = places_.erase(it);
    } else {
      ++it;
    }
  }
}

void GuardedServer::TimeMoved() {
  // A check may close a socket, and its watch with it.
  const std::set<RequestWatch*> now = watches_;
  for (RequestWatch* watch : now) {
    if (watches_.count(watch)) watch->Check();
  }
}

void GuardedServer::incomingConnection(qintptr descriptor) {
  const std::size_t open = Open();
  if (open >= limits_.connections) {
    if (log_) log_("web: refused a connection: " + std::to_string(open) + " are open already");
    ::close(static_cast<int>(descriptor));
    return;
  }
  QTcpSocket* socket = tls_ ? static_cast<QTcpSocket*>(new GuardedSocket<QSslSocket>(this))
                            : new GuardedSocket<QTcpSocket>(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    ::close(static_cast<int>(descriptor));
    return;
  }
  bool v4 = false;
  const quint32 ipv4 = socket->peerAddress().toIPv4Address(&v4);
  const std::string address =
      (v4 ? QHostAddress(ipv4) : socket->peerAddress()).toString().toStdString();
  std::size_t from_address = 0;
  for (const auto& [id, place] : places_) from_address += place.address == address;
  if (from_address >= limits_.connections_per_address) {
    if (log_) {
      log_("web: refused a connection from " + address + ": " + std::to_string(from_address) +
           " are open from it already");
    }
    delete socket;
    return;
  }
  // A reply frame sent right after an event frame would otherwise wait for
  // the browser's delayed ACK of the first (40 ms), as the other doors know.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const std::uint64_t place = next_place_++;
  places_[place] = {socket, address};
  auto* watch = new RequestWatch(socket, *this, place);
  watches_.insert(watch);
  connect(watch, &QObject::destroyed, this, [this, watch] { watches_.erase(watch); });
  if (tls_) {
    auto* secure = static_cast<QSslSocket*>(socket);
    secure->setSslConfiguration(*tls_);
    // A peer that cannot finish the handshake is closed.
    connect(secure, &QSslSocket::sslErrors, secure, [secure] { secure->abort(); });
    connect(secure, &QAbstractSocket::errorOccurred, secure, [secure] { secure->abort(); });
    secure->startServerEncryption();
  }
  addPendingConnection(socket);
}

std::string LoadTls(const std::string& cert_file, const std::string& key_file,
                    QSslConfiguration& into) {
  if (!QSslSocket::supportsSsl()) return "--http-cert: this Qt has no TLS backend";
  QFile cert(QString::fromStdString(cert_file));
  if (!cert.open(QIODevice::ReadOnly)) {
    return "--http-cert " + cert_file + ": cannot read it (" + cert.errorString().toStdString() +
           ")";
  }
  const QByteArray cert_bytes = cert.readAll();
  const QList<QSslCertificate> chain = QSslCertificate::fromData(cert_bytes, QSsl::Pem);
  if (chain.isEmpty() || chain.front().isNull()) {
    return "--http-cert " + cert_file + ": not a PEM certificate";
  }
  QFile key(QString::fromStdString(key_file));
  if (!key.open(QIODevice::ReadOnly)) {
    return "--http-key " + key_file + ": cannot read it (" + key.errorString().toStdString() + ")";
  }
  const QByteArray key_bytes = key.readAll();
  QSslKey found;
  for (const auto algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
    found = QSslKey(key_bytes, algorithm, QSsl::Pem, QSsl::PrivateKey);
    if (!found.isNull()) break;
  }
  if (found.isNull()) {
    return "--http-key " + key_file + ": not an unencrypted PEM private key (RSA, EC or DSA)";
  }
  if (!KeyFitsCertificate(cert_bytes, key_bytes)) {
    return "--http-key " + key_file + ": not the private key of --http-cert " + cert_file;
  }
  into = QSslConfiguration::defaultConfiguration();
  into.setLocalCertificateChain(chain);
  into.setPrivateKey(found);
  into.setPeerVerifyMode(QSslSocket::VerifyNone);
  into.setProtocol(QSsl::TlsV1_2OrLater);
  return {};
}

}  // namespace qv::server
