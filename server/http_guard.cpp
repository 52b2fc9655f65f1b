#include "server/http_guard.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace qv::server {

// Watches one connection's requests as they pass, ahead of the server.
class RequestWatch : public QObject {
 public:
  RequestWatch(QTcpSocket* socket, const WebLimits& limits, const GuardedServer::Clock& clock)
      : QObject(socket), socket_(socket), limits_(limits), clock_(clock), last_(clock_()) {
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] { Check(); });
    idle_.start(limits_.http_idle);
    // Connected before the server's own: it sees the bytes first.
    connect(socket, &QIODevice::readyRead, this, [this] { Before(); });
  }

  // Closes the connection once it has been silent for http_idle, by the
  // clock; else the timer waits for the rest of that time.
  void Check() {
    if (!watching_) return;
    const auto silent = clock_() - last_;
    if (silent >= limits_.http_idle) {
      socket_->abort();
      return;
    }
    idle_.start(std::chrono::ceil<std::chrono::milliseconds>(limits_.http_idle - silent));
  }

 private:
  void Before() {
    if (discarding_) {
      socket_->readAll();  // the rest of a refused request: the server never sees it
      return;
    }
    if (!watching_) return;
    last_ = clock_();
    idle_.start(limits_.http_idle);
    const QByteArray all = socket_->peek(socket_->bytesAvailable());
    // What the server left unread last time was watched then.
    const std::string fresh = all.mid(left_over_).toStdString();
    if (const char* refusal = Watch(fresh)) {
      Refuse(refusal);
      return;
    }
    // After the server has read: what it left.
    QMetaObject::invokeMethod(
        this, [this] { left_over_ = socket_->bytesAvailable(); }, Qt::QueuedConnection);
  }

  // Null, or the status line that refuses the request.
  const char* Watch(std::string_view bytes) {
    while (!bytes.empty() && watching_) {
      if (body_left_ > 0) {
        const std::size_t n = std::min<std::size_t>(body_left_, bytes.size());
        body_left_ -= n;
        bytes.remove_prefix(n);
        continue;
      }
      const std::size_t before = head_.size();
      head_.append(bytes);
      const std::size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
      if (end == std::string::npos) {
        if (head_.size() > limits_.header_bytes) return "431 Request Header Fields Too Large";
        return nullptr;
      }
      if (end + 4 > limits_.header_bytes) return "431 Request Header Fields Too Large";
      const std::string head = Lower(head_.substr(0, end + 2));
      bytes.remove_prefix(end + 4 - before);
      head_.clear();
      if (head.find("\r\ntransfer-encoding:") != std::string::npos) {
        return "411 Length Required";
      }
      if (head.find("\r\nupgrade: websocket\r\n") != std::string::npos &&
          head.rfind("get /panel/ws", 0) == 0) {
        watching_ = false;  // the socket's own limits take over
        return nullptr;
      }
      const std::size_t length = head.find("\r\ncontent-length:");
      if (length != std::string::npos) {
        const std::string value =
            head.substr(length + 17, head.find("\r\n", length + 2) - length - 17);
        std::size_t n = 0;
        bool digits = false;
        for (const char c : value) {
          if (c == ' ' || c == '\t') continue;
          if (c < '0' || c > '9' || n > limits_.body_bytes) return "413 Content Too Large";
          n = n * 10 + static_cast<std::size_t>(c - '0');
          digits = true;
        }
        if (!digits) return "400 Bad Request";
        if (n > limits_.body_bytes) return "413 Content Too Large";
        body_left_ = n;
      }
    }
    return nullptr;
  }

  static std::string Lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  void Refuse(const char* status) {
    watching_ = false;
    const std::string why = std::string(status).substr(4) + "\n";
    const std::string reply = std::string("HTTP/1.1 ") + status +
                              "\r\nConnection: close\r\nContent-Type: text/plain\r\n"
                              "Content-Length: " +
                              std::to_string(why.size()) + "\r\n\r\n" + why;
    // Nothing of it reaches the server: read here and dropped, now and as
    // the rest comes, while the answer goes out and the connection closes.
    discarding_ = true;
    socket_->readAll();
    socket_->write(reply.data(), static_cast<qint64>(reply.size()));
    socket_->disconnectFromHost();
  }

  QTcpSocket* socket_;
  const WebLimits& limits_;
  GuardedServer::Clock clock_;
  std::chrono::steady_clock::time_point last_;
  QTimer idle_;
  std::string head_;
  std::size_t body_left_ = 0;
  qint64 left_over_ = 0;
  bool watching_ = true;
  bool discarding_ = false;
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
                             std::function<void(const std::string&)> log, Clock clock)
    : limits_(limits), tls_(std::move(tls)), log_(std::move(log)), clock_(std::move(clock)) {}

void GuardedServer::TimeMoved() {
  // A check may close a socket, and its watch with it.
  const std::set<RequestWatch*> now = watches_;
  for (RequestWatch* watch : now) {
    if (watches_.count(watch)) watch->Check();
  }
}

void GuardedServer::incomingConnection(qintptr descriptor) {
  if (open_ >= limits_.connections) {
    if (log_) log_("web: refused a connection: " + std::to_string(open_) + " are open already");
    ::close(static_cast<int>(descriptor));
    return;
  }
  QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    ::close(static_cast<int>(descriptor));
    return;
  }
  // A reply frame sent right after an event frame would otherwise wait for
  // the browser's delayed ACK of the first (40 ms), as the other doors know.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  ++open_;
  connect(socket, &QObject::destroyed, this, [this] { --open_; });
  auto* watch = new RequestWatch(socket, limits_, clock_);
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
