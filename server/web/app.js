// The page's frame: the connection, the status line with progress and
// Cancel, a refused action's reason, the lock holder, the SPI log and what
// every client of the board ran. Each view gets `perform` and registers what
// it shows of another client's unit.

import { Board } from "./board.js";
import { splitResponse } from "./wire.js";
import { MainPanel } from "./main_panel.js";
import { RegisterView } from "./register_view.js";
import { MemoryView } from "./memory_view.js";

const kLogLines = 5000;
const kJournalEntries = 500;
const kBatchMs = 16;
// The activity list and the SPI log take what came at most this often.
const kEventsMs = 100;
const $ = (id) => document.getElementById(id);

class Page {
  constructor() {
    this.followers = [];
    this.logLines = [];
    this.logTotal = 0;
    this.events = [];
    this.flushing = null;
    this.queue = Promise.resolve();
    this.running = null;
    this.cancelled = false;
    this.board = new Board((e) => this.event(e), (s) => this.state(s));
    $("cmdCancel").addEventListener("click", () => this.cancel());
    $("cmdClearLog").addEventListener("click", () => {
      $("spiLog").textContent = "";
      this.logLines = [];
      this.logTotal = 0;
    });
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && this.running) this.cancel();
    });
  }

  state(s) {
    $("connection").textContent = s.connected
      ? "connected as " + s.peer + (s.secured ? " (TLS)" : "")
      : "not connected: trying again...";
    document.body.dataset.connected = s.connected ? "yes" : "no";
    // With a login, Log out ends the session (its token proves the page).
    if (s.connected) {
      $("logoutCsrf").value = this.board.csrf;
      $("logout").hidden = !s.login;
    }
  }

  // Events are shown in batches, every tenth of a second: a long action
  // brings one journal entry and one progress frame a unit, and the page is
  // laid out once for many of them, not once each.
  event(e) {
    this.events.push(e);
    if (!this.flushing) this.flushing = setTimeout(() => this.flush(), kEventsMs);
  }

  flush() {
    this.flushing = null;
    const events = this.events;
    this.events = [];
    const list = $("journal");
    const log = $("spiLog");
    const added = document.createDocumentFragment();
    let logged = false;
    for (const e of events) {
      if (e.event === "journal") {
        if (e.lost) added.appendChild(listItem("(" + e.lost + " entries missed)"));
        for (const entry of e.entries) added.appendChild(this.journal(entry));
      } else if (e.event === "ops") {
        // One text node an event, the oldest dropped beyond the log's length.
        const text = e.lines.map((l) => l + "\n").join("") +
          (e.dropped ? "(" + e.dropped + " transactions left out)\n" : "");
        log.appendChild(document.createTextNode(text));
        this.logLines.push(e.lines.length + (e.dropped ? 1 : 0));
        this.logTotal += this.logLines[this.logLines.length - 1];
        logged = true;
      } else if (e.event === "lock") {
        const holder = e.holder;
        $("lock-holder").textContent = !holder
          ? "Lock: nobody holds it"
          : "Lock: held by " + holder + (holder === this.board.peer ? " (this page)" : "");
        document.body.dataset.lockHolder = holder || "";
      }
    }
    if (added.childNodes.length) {
      list.appendChild(added);
      while (list.children.length > kJournalEntries) list.firstChild.remove();
      list.scrollTop = list.scrollHeight;
    }
    while (this.logTotal > kLogLines && log.firstChild) {
      this.logTotal -= this.logLines.shift();
      log.firstChild.remove();
    }
    if (logged && $("chkFollowLog").checked) log.scrollTop = log.scrollHeight;
  }

  // The entry's line for the activity list; another client's unit is shown
  // as the window shows its own results.
  journal(entry) {
    const item = listItem((entry.self ? "this page" : entry.peer) + ": " + entry.unit +
      (entry.response ? " -> " + entry.response : ""));
    // A unit refused or failed shows nothing but its line.
    if (entry.self || /^-\d+,"/.test(entry.response || "")) return item;
    let response = [];
    try {
      response = entry.response ? splitResponse(entry.response)[0] : [];
    } catch (err) {
      return item;
    }
    for (const follow of this.followers) follow(entry.unit, response);
    return item;
  }

  // What a view shows of another client's unit: follow(unit, elements).
  follow(fn) {
    this.followers.push(fn);
  }

  status(text) {
    $("status-text").textContent = text;
  }

  refuse(caption, reason) {
    $("refusal").textContent = caption + ": " + reason;
  }

  cancel() {
    if (!this.running) return;
    this.cancelled = true;
    this.board.cancel(this.running.id);
    this.status("cancelling...");
  }

  // Runs one program message of `units` units as one action, one at a time
  // on this page as in the window; resolves with the response message, or
  // null when the server refused it (the reason shown) or it was cancelled.
  // `request` may instead be an upload ({upload: {row, name, text}}): the
  // server reads the file with the row's own reader and runs the row, and
  // this resolves with its whole answer ({reply, file, ...}); a file it
  // refuses is refused here with the server's message.
  perform(caption, request, units) {
    const run = () => this.performNow(caption, request, units || 1);
    const done = this.queue.then(run, run);
    this.queue = done.catch(() => null);
    return done;
  }

  async performNow(caption, request, units) {
    $("refusal").textContent = "";
    this.status(caption + "...");
    const scpi = typeof request === "string" ? request : null;
    const bar = $("progress");
    const showBar = (total) => {
      bar.max = total;
      bar.hidden = false;
      $("cmdCancel").hidden = false;
    };
    if (units > 1) {
      showBar(units);
      bar.value = 0;
      $("progress-count").textContent = "0/" + units;
    }
    this.cancelled = false;
    document.body.dataset.busy = "yes";
    try {
      // Progress shown at most once a frame's time.
      let shown = null;
      this.running = this.board.request(scpi !== null ? { scpi } : request, (done, total) => {
        const show = () => {
          shown = null;
          showBar(total);
          bar.value = done;
          $("progress-count").textContent = done + "/" + total;
        };
        if (done === 1) show();
        else if (!shown) shown = setTimeout(show, kBatchMs);
      });
      const answer = await this.running;
      this.running = null;
      // A message of queries answered unit for unit had no unit fail (the
      // first that fails ends a message); anything else asks the error queue.
      const errors = !this.cancelled && scpi !== null && answeredWhole(scpi, answer.reply)
        ? "" : await this.board.run("SYSTem:ERRor:ALL?");
      const failed = errors.replace(/^\+?0,"No error"$/, "");
      // How far a long upload came when it did not run whole.
      const came = answer.message ? " " + answer.message : "";
      if (this.cancelled || answer.cancelled) {
        this.status(caption + ": cancelled" + (came ? ":" + came : ""));
        return null;
      }
      if (failed) {
        this.refuse(caption, errorText(failed) + came);
        this.status(caption + ": refused");
        return null;
      }
      this.status(caption + ": done");
      return scpi !== null ? answer.reply : answer;
    } catch (err) {
      this.refuse(caption, err.message);
      this.status(caption + ": failed");
      return null;
    } finally {
      this.running = null;
      document.body.dataset.busy = "";
      document.body.dataset.done = String(Number(document.body.dataset.done || 0) + 1);
      bar.hidden = true;
      $("cmdCancel").hidden = true;
      $("progress-count").textContent = "";
    }
  }
}

// The message's units (split outside strings; the pages send no blocks).
function unitsOf(scpi) {
  const found = [];
  let unit = "";
  let quoted = false;
  for (const c of scpi) {
    if (c === '"') quoted = !quoted;
    if (c === ";" && !quoted) {
      found.push(unit);
      unit = "";
    } else {
      unit += c;
    }
  }
  found.push(unit);
  return found;
}

function answeredWhole(scpi, answer) {
  const sent = unitsOf(scpi);
  if (!sent.every((u) => /^\s*:?[^\s]*\?(\s|$)/.test(u)) || answer === "") return false;
  try {
    return splitResponse(answer).length === sent.length;
  } catch (err) {
    return false;
  }
}

function listItem(text) {
  const item = document.createElement("li");
  item.textContent = text;
  return item;
}

// "-222,"Data out of range; N 9 is outside 0..7"" as its texts.
function errorText(errors) {
  try {
    const elements = splitResponse(errors)[0];
    const texts = [];
    for (let i = 0; i + 1 < elements.length; i += 2) texts.push(elements[i + 1] + " (" + elements[i] + ")");
    return texts.join("; ");
  } catch (err) {
    return errors;
  }
}

const page = new Page();
new MainPanel(page);
new RegisterView(page);
new MemoryView(page);
window.qvPage = page;
