// The page's one connection to the board server: a WebSocket at /panel/ws
// that runs SCPI program messages through the server's scheduler and lock,
// and brings every client's actions, the SPI log and the lock holder.

const kReconnectMs = 2000;

export class Board {
  constructor(onEvent, onState) {
    this.onEvent = onEvent;
    this.onState = onState;
    this.nextId = 1;
    this.pending = new Map();
    this.csrf = "";
    this.peer = "";
    this.frameBytes = 0;
    this.socket = null;
    this.connect();
  }

  connect() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const socket = new WebSocket(scheme + "//" + location.host + "/panel/ws");
    this.socket = socket;
    socket.addEventListener("message", (e) => this.take(e.data));
    socket.addEventListener("close", () => {
      if (this.socket !== socket) return;
      this.csrf = "";
      for (const p of this.pending.values()) p.reject(new Error("the connection to the server closed"));
      this.pending.clear();
      this.onState({ connected: false });
      setTimeout(() => this.connect(), kReconnectMs);
    });
  }

  take(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch (e) {
      return;
    }
    if (message.hello) {
      this.csrf = message.hello.csrf;
      this.peer = message.hello.peer;
      this.frameBytes = message.hello.frame_bytes || 0;
      this.onState({ connected: true, peer: this.peer, secured: message.hello.secured, login: message.hello.login });
      if ("lock" in message.hello) this.onEvent({ event: "lock", holder: message.hello.lock });
      return;
    }
    if (message.event) {
      this.onEvent(message);
      return;
    }
    const p = this.pending.get(message.id);
    if (!p) return;
    if (message.progress) {
      if (p.progress) p.progress(message.progress[0], message.progress[1]);
      return;
    }
    if ("reply" in message || "error" in message || "file" in message) {
      this.pending.delete(message.id);
      if ("error" in message) p.reject(new Error(message.error));
      else p.resolve(message);
    }
  }

  get ready() {
    return this.csrf !== "" && this.socket && this.socket.readyState === WebSocket.OPEN;
  }

  // Sends one request: {scpi} (a program message), {upload} (a file the
  // server reads with the row's own reader, then runs the row on) or
  // {parse} (the same reading alone). Resolves with the server's answer
  // frame ({reply, cancelled, file, message}); rejects with the reason of a
  // frame the server refused, nothing of it run. `progress(done, total)`
  // hears of each unit of a longer message.
  request(fields, progress) {
    if (!this.ready) return Promise.reject(new Error("not connected to the server"));
    const id = this.nextId++;
    const frame = JSON.stringify(Object.assign({ id, csrf: this.csrf }, fields));
    const bytes = new TextEncoder().encode(frame).length;
    if (this.frameBytes && bytes > this.frameBytes) {
      return Promise.reject(new Error("too large to send: " + bytes + " bytes, and the server takes frames of at most " +
        this.frameBytes + " bytes; nothing was sent"));
    }
    const promise = new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, progress });
    });
    promise.id = id;
    this.socket.send(frame);
    return promise;
  }

  // Runs one program message; resolves with the response message ("" when
  // it has none).
  run(scpi, progress) {
    const answer = this.request({ scpi }, progress);
    const reply = answer.then((m) => m.reply);
    reply.id = answer.id;
    return reply;
  }

  // Drops the queued units of the message `id` (what run() returned carries
  // it); the running unit ends whole, and the message is answered as usual.
  cancel(id) {
    if (!this.ready) return;
    this.socket.send(JSON.stringify({ id, csrf: this.csrf, cancel: true }));
  }
}
