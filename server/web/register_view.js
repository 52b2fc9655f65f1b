// The register map: every address with its name, value, binary and decoded
// fields; Read, Read All (the registers the filter shows, but RegMemCtrl,
// as one message with progress and Cancel), Write, Write Modified, writes on
// demand or at once, Auto Read, and the configuration as a download and from
// an upload. Each read or write is the reg-read or reg-write row.

import { download } from "./download.js";
import {
  fileRequest, hexByte, matchUnit, programNumber, readChosen, splitResponse,
} from "./wire.js";
import { binary, describeFields, fieldLines, findRegister, kMemCtrl, kRegisterCount } from "./register_map.js";

const $ = (id) => document.getElementById(id);

export class RegisterView {
  constructor(page) {
    this.page = page;
    // Per address: the value last read or written (known), and an edit.
    this.known = new Array(kRegisterCount).fill(null);
    this.edited = new Array(kRegisterCount).fill(null);
    this.changed = new Array(kRegisterCount).fill(false);
    this.selected = 0;
    this.timer = null;
    this.build();
    $("regFilter").addEventListener("input", () => this.filter());
    $("regValue").addEventListener("change", () => this.edit());
    $("cmdRegRead").addEventListener("click", () => this.read());
    $("cmdReadAll").addEventListener("click", () => this.readAll());
    $("cmdRegWrite").addEventListener("click", () => this.write());
    $("cmdWriteModified").addEventListener("click", () => this.writeModified());
    $("regAutoRead").addEventListener("change", () => this.autoRead());
    $("cmdSaveConfig").addEventListener("click", () => this.saveConfig());
    $("cmdLoadConfig").addEventListener("click", () => $("fileLoadConfig").click());
    $("fileLoadConfig").addEventListener("change", () => this.loadConfig());
    $("cmdVerifyConfig").addEventListener("click", () => $("fileVerifyConfig").click());
    $("fileVerifyConfig").addEventListener("change", () => this.verifyConfig());
    page.follow((unit, response) => this.follow(unit, response));
  }

  build() {
    const body = $("regTable").tBodies[0];
    for (let a = 0; a < kRegisterCount; a++) {
      const row = body.insertRow();
      row.dataset.address = String(a);
      row.tabIndex = -1;
      const r = findRegister(a);
      for (const text of ["0x" + hexByte(a), r ? r.name : "", "", "", ""]) row.insertCell().textContent = text;
      row.cells[2].className = "value";
      row.addEventListener("click", () => this.select(a));
      row.addEventListener("keydown", (e) => this.key(e, a));
    }
    body.rows[0].tabIndex = 0;
    this.refreshAll();
    this.select(0, false);
  }

  key(e, a) {
    const rows = this.shownRows();
    const i = rows.indexOf(a);
    let to = null;
    if (e.key === "ArrowDown") to = rows[Math.min(i + 1, rows.length - 1)];
    else if (e.key === "ArrowUp") to = rows[Math.max(i - 1, 0)];
    else if (e.key === "Home") to = rows[0];
    else if (e.key === "End") to = rows[rows.length - 1];
    else if (e.key === "Enter") $("regValue").focus();
    if (to === null || to === undefined) return;
    e.preventDefault();
    this.select(to, true);
  }

  shown(a) {
    return this.edited[a] !== null ? this.edited[a] : this.known[a];
  }

  shownRows() {
    const rows = [];
    for (const row of $("regTable").tBodies[0].rows) if (!row.hidden) rows.push(Number(row.dataset.address));
    return rows;
  }

  refresh(a) {
    const row = $("regTable").tBodies[0].rows[a];
    const v = this.shown(a);
    row.cells[2].textContent = v === null ? "" : hexByte(v);
    row.cells[3].textContent = v === null ? "" : binary(v);
    row.cells[4].textContent = v === null ? "" : describeFields(a, v);
    row.classList.toggle("modified", this.edited[a] !== null && this.edited[a] !== this.known[a]);
    row.classList.toggle("changed", this.changed[a]);
    if (a === this.selected) this.detail();
  }

  refreshAll() {
    for (let a = 0; a < kRegisterCount; a++) this.refresh(a);
  }

  select(a, focus) {
    const rows = $("regTable").tBodies[0].rows;
    rows[this.selected].classList.remove("selected");
    rows[this.selected].tabIndex = -1;
    rows[this.selected].removeAttribute("aria-selected");
    this.selected = a;
    rows[a].classList.add("selected");
    rows[a].tabIndex = 0;
    rows[a].setAttribute("aria-selected", "true");
    if (focus) rows[a].focus();
    this.detail();
  }

  detail() {
    const a = this.selected;
    const r = findRegister(a);
    $("regDetailTitle").textContent = "0x" + hexByte(a) + (r ? " " + r.name + ": " + r.meaning : "");
    const v = this.shown(a);
    if (document.activeElement !== $("regValue")) $("regValue").value = v === null ? "" : hexByte(v);
    const list = $("regFields");
    list.textContent = "";
    for (const line of fieldLines(a, v === null ? 0 : v)) {
      const item = document.createElement("li");
      item.textContent = line.bits + " " + line.name + (v === null ? "" : " = " + line.value) + ": " + line.meaning;
      list.appendChild(item);
    }
  }

  filter() {
    const text = $("regFilter").value.trim().toLowerCase();
    for (const row of $("regTable").tBodies[0].rows) {
      const a = Number(row.dataset.address);
      const r = findRegister(a);
      const names = r ? [r.name].concat(r.fields.map((f) => f.name)).join(" ").toLowerCase() : "";
      row.hidden = text !== "" && !names.includes(text) && !("0x" + hexByte(a)).toLowerCase().includes(text);
    }
  }

  take(a, value) {
    this.changed[a] = this.known[a] !== null && this.known[a] !== value;
    this.known[a] = value;
    this.edited[a] = null;
    this.refresh(a);
  }

  wrote(a, value) {
    this.known[a] = value;
    this.edited[a] = null;
    this.changed[a] = false;
    this.refresh(a);
  }

  async edit() {
    let text = $("regValue").value.trim();
    if (/^0x/i.test(text)) text = text.slice(2);
    const value = /^[0-9A-Fa-f]{1,4}$/.test(text) && parseInt(text, 16) <= 0xff ? parseInt(text, 16) : -1;
    const a = this.selected;
    if (value < 0) {
      $("regValue").value = this.shown(a) === null ? "" : hexByte(this.shown(a));
      return;
    }
    if (this.shown(a) === value) return;
    if ($("regWriteMode").value === "now") {
      await this.writeNow(a, value, "Write");
    } else {
      this.edited[a] = value;
      this.refresh(a);
    }
  }

  async writeNow(a, value, caption) {
    const answer = await this.page.perform(caption, "REGister:VALue " + a + "," + value);
    if (answer !== null) this.wrote(a, value);
    return answer;
  }

  async read() {
    const a = this.selected;
    const answer = await this.page.perform("Read", "REGister:VALue? " + a);
    if (answer !== null) this.take(a, Number(answer));
  }

  write() {
    const a = this.selected;
    const v = this.shown(a);
    if (v === null) return this.page.refuse("Write", "no value to write for 0x" + hexByte(a) + ": read it or type one");
    return this.writeNow(a, v, "Write");
  }

  // The registers the filter shows, but RegMemCtrl (a read of it would
  // start nothing, but the window leaves it out), one unit each.
  async readAll(caption) {
    const addresses = this.shownRows().filter((a) => a !== kMemCtrl);
    if (!addresses.length) return null;
    const scpi = addresses.map((a) => ":REGister:VALue? " + a).join(";");
    const answer = await this.page.perform(caption || "Read All", scpi, addresses.length);
    if (answer === null) return null;
    const values = splitResponse(answer).map((u) => Number(u[0]));
    addresses.forEach((a, i) => {
      if (i < values.length) this.take(a, values[i]);
    });
    return values;
  }

  async writeModified() {
    const addresses = [];
    for (let a = 0; a < kRegisterCount; a++) {
      if (this.edited[a] !== null && this.edited[a] !== this.known[a]) addresses.push(a);
    }
    if (!addresses.length) return this.page.refuse("Write Modified", "no register was edited since its last read or write");
    const scpi = addresses.map((a) => ":REGister:VALue " + a + "," + this.edited[a]).join(";");
    const values = addresses.map((a) => this.edited[a]);
    const answer = await this.page.perform("Write Modified", scpi, addresses.length);
    if (answer !== null) addresses.forEach((a, i) => this.wrote(a, values[i]));
    return answer;
  }

  autoRead() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    const ms = Number($("regAutoRead").value);
    // A poll waits for the last one: the page queues one action at a time.
    if (ms > 0) {
      this.timer = setInterval(() => {
        if (document.body.dataset.busy !== "yes") this.readAll("Auto Read");
      }, ms);
    }
  }

  async saveConfig() {
    const answer = await this.page.perform("Save Configuration", "CONFig:DATA?");
    if (answer === null) return;
    const numbers = splitResponse(answer)[0].filter((s) => s !== "").map(Number);
    let text = "# QV4183 register configuration\n# program: qv4183 web panel\n# date: " +
      new Date().toISOString().replace("T", " ").replace(/\..*/, "") + "\n";
    for (let i = 0; i + 1 < numbers.length; i += 2) {
      const [a, v] = [numbers[i], numbers[i + 1]];
      this.take(a, v);
      const r = findRegister(a);
      text += "0x" + hexByte(a) + " 0x" + hexByte(v) + (r ? "  # " + r.name + " " + describeFields(a, v) : "") + "\n";
    }
    download("qv4183.qvregs", text);
  }

  // The chosen configuration file as an upload for the command `header`,
  // which the server reads whole before it sends anything; null when none
  // was chosen.
  async chosenConfig(input, header) {
    const reading = readChosen(input);
    input.value = "";
    const chosen = await reading;
    return chosen ? fileRequest(header, chosen) : null;
  }

  // Differences as the server lists them: a count, then register, file or
  // written value, chip value.
  differences(elements, at) {
    const n = Number(elements[at]);
    const lines = [];
    for (let i = 0; i < n; i++) {
      const [a, expected, actual] = elements.slice(at + 1 + 3 * i, at + 4 + 3 * i).map(Number);
      lines.push("0x" + hexByte(a) + " " + hexByte(expected) + " but the chip holds " + hexByte(actual));
      this.take(a, actual);
    }
    return lines;
  }

  async loadConfig() {
    const upload = await this.chosenConfig($("fileLoadConfig"), "CONFig:LOAD?");
    if (!upload) return;
    const answer = await this.page.perform("Load Configuration", upload);
    if (answer === null) return;
    for (const [address, value] of answer.file.settings) this.wrote(address, value);
    // written, the notes (their count first), the read-back differences.
    const elements = splitResponse(answer.reply)[0];
    const notes = Number(elements[1]);
    const differs = this.differences(elements, 2 + notes);
    const said = answer.file.skipped.concat(differs.length ? ["read back differs: " + differs.join("; ")] : []);
    this.page.status("Load Configuration: " + elements[0] + " registers written" + (said.length ? "; " + said.join("; ") : ""));
  }

  async verifyConfig() {
    const upload = await this.chosenConfig($("fileVerifyConfig"), "CONFig:VERify?");
    if (!upload) return;
    const answer = await this.page.perform("Verify Configuration", upload);
    if (answer === null) return;
    const differs = this.differences(splitResponse(answer.reply)[0], 0);
    this.page.status("Verify Configuration: " + (differs.length ? differs.join("; ") : "every register holds what the file says"));
  }

  follow(unit, response) {
    let args;
    if ((args = matchUnit(unit, "REGister:VALue?")) && args.length && response.length) {
      this.take(programNumber(args[0]), Number(response[0]));
    } else if ((args = matchUnit(unit, "REGister:VALue")) && args.length >= 2) {
      const a = programNumber(args[0]);
      if (a >= 0 && a < kRegisterCount) this.wrote(a, programNumber(args[1]) & 0xff);
    } else if (matchUnit(unit, "REGister:DUMP?") && response.length >= kRegisterCount) {
      for (let a = 0; a < kRegisterCount; a++) this.take(a, Number(response[a]));
    }
  }
}
