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
const $ = (id) => document.getElementById(id);

class Page {
  constructor() {
    this.followers = [];
    this.queue = Promise.resolve();
    this.running = null;
    this.cancelled = false;
    this.board = new Board((e) => this.event(e), (s) => this.state(s));
    $("cmdCancel").addEventListener("click", () => this.cancel());
    $("cmdClearLog").addEventListener("click", () => {
      $("spiLog").textContent = "";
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
  }

  event(e) {
    if (e.event === "journal") {
      for (const entry of e.entries) this.journal(entry);
    } else if (e.event === "ops") {
      const log = $("spiLog");
      log.textContent += e.lines.map((l) => l + "\n").join("");
      const lines = log.textContent.split("\n");
      if (lines.length > kLogLines) log.textContent = lines.slice(lines.length - kLogLines).join("\n");
      if ($("chkFollowLog").checked) log.scrollTop = log.scrollHeight;
    } else if (e.event === "lock") {
      const holder = e.holder;
      $("lock-holder").textContent = !holder
        ? "Lock: nobody holds it"
        : "Lock: held by " + holder + (holder === this.board.peer ? " (this page)" : "");
      document.body.dataset.lockHolder = holder || "";
    }
  }

  journal(entry) {
    const list = $("journal");
    const item = document.createElement("li");
    item.textContent = (entry.self ? "this page" : entry.peer) + ": " + entry.unit +
      (entry.response ? " -> " + entry.response : "");
    list.appendChild(item);
    while (list.children.length > kJournalEntries) list.firstChild.remove();
    list.scrollTop = list.scrollHeight;
    // A unit refused or failed shows nothing but its line.
    if (entry.self || /^-\d+,"/.test(entry.response || "")) return;
    let response = [];
    try {
      response = entry.response ? splitResponse(entry.response)[0] : [];
    } catch (err) {
      return;
    }
    for (const follow of this.followers) follow(entry.unit, response);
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
  perform(caption, scpi, units) {
    const run = () => this.performNow(caption, scpi, units || 1);
    const done = this.queue.then(run, run);
    this.queue = done.catch(() => null);
    return done;
  }

  async performNow(caption, scpi, units) {
    $("refusal").textContent = "";
    this.status(caption + "...");
    const long = units > 1;
    const bar = $("progress");
    if (long) {
      bar.max = units;
      bar.value = 0;
      bar.hidden = false;
      $("cmdCancel").hidden = false;
      $("progress-count").textContent = "0/" + units;
    }
    this.cancelled = false;
    document.body.dataset.busy = "yes";
    try {
      this.running = this.board.run(scpi, (done, total) => {
        bar.max = total;
        bar.value = done;
        $("progress-count").textContent = done + "/" + total;
      });
      const answer = await this.running;
      this.running = null;
      const errors = await this.board.run("SYSTem:ERRor:ALL?");
      const failed = errors.replace(/^\+?0,"No error"$/, "");
      if (this.cancelled) {
        this.status(caption + ": cancelled");
        return null;
      }
      if (failed) {
        this.refuse(caption, errorText(failed));
        this.status(caption + ": refused");
        return null;
      }
      this.status(caption + ": done");
      return answer;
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
