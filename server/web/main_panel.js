// The main panel: the window's configuration, calibration, memory,
// synchronization and any-register panels, the resets and the SMEM file
// buttons. Each button sends the SCPI command of the catalogue row the
// window's button runs, with the arguments the window reads from its
// controls; the results fill the controls as the window fills them.

import { download } from "./download.js";
import {
  fileRequest, formatSmemFile, hexByte, kSmemLocations, matchUnit, parseDecimal16, parseHex16,
  programNumber, quoted, readChosen, splitResponse,
} from "./wire.js";

const $ = (id) => document.getElementById(id);
// Locations a save reads per program message unit: the progress it shows
// and where Cancel can stop it.
const kSaveUnit = 12;
// The row's flags in order: what Set Configuration Registers sends.
const kConfigFlags = [
  ["sdr", "optSDR"], ["unsigned", "optUnsigned"], ["inv-dclk-in", "chkInvDCLKIn"],
  ["inv-dclk-out", "chkInvDCLKOut"], ["dis-dclk-out", "chkDisDCLKOut"], ["sleep", "chkDACOutOff"],
  ["pwrdwn", "chkFullPwrDwn"], ["extref", "chkDisIntRef"],
];
const kCalLights = ["shpUnCal", "shpSelfCal", "shpFactoryCal", "shpUserCal"];
const kMemBoxes = ["chkReadSMEM", "chkWriteSMEM", "chkReadFMEM", "chkUnCal"];
const onOff = (on) => (on ? "ON" : "OFF");

function light(id, on) {
  const shape = $(id);
  shape.classList.toggle("lit", on);
  shape.setAttribute("aria-label", shape.getAttribute("aria-label").replace(/: (on|off)$/, on ? ": on" : ": off"));
}

export class MainPanel {
  constructor(page) {
    this.page = page;
    const on = (id, fn) => $(id).addEventListener("click", () => fn.call(this));
    on("cmdSetRegisters", this.setRegisters);
    on("cmdSWReset", () => this.page.perform("SW Reset", "RESet:SOFTware"));
    on("cmdHWReset", () => this.page.perform("HW Reset", "RESet:HARDware"));
    on("cmdWriteAnyReg", this.writeAnyReg);
    on("cmdReadAnyReg", this.readAnyReg);
    on("cmdReadCalMem", this.calStat);
    on("cmdSetCalClk", this.setCalClk);
    on("cmdGetCalClk", this.getCalClk);
    on("cmdRWMem", this.rwMem);
    on("cmdSyncSetMode", this.syncMode);
    on("cmdSyncSetQuad", this.setQuad);
    on("cmdSyncReadQuad", this.getQuad);
    on("cmdSyncAlrmStat", this.syncAlarm);
    on("cmdSyncUpd", () => this.page.perform("Send SYNCUPD", "SYNChronize:UPDate"));
    on("cmdSelfCal", () => this.page.perform("Self-Calibrate", "CALibration:SELF"));
    on("cmdFuseXfer", () => this.page.perform("Transfer FMEM-SMEM", "CALibration:FUSE:TRANsfer"));
    on("cmdSMEM2FILE", this.saveSmem);
    on("cmdFILE2SMEM", () => $("fileFILE2SMEM").click());
    $("fileFILE2SMEM").addEventListener("change", () => this.loadSmem());
    // The memory boxes exclude each other, as the window's do.
    for (const id of kMemBoxes) {
      $(id).addEventListener("change", () => {
        if (!$(id).checked) return;
        for (const other of kMemBoxes) if (other !== id) $(other).checked = false;
      });
    }
    page.follow((unit, response) => this.follow(unit, response));
  }

  setRegisters() {
    const on = kConfigFlags.filter(([, id]) => $(id).checked).map(([flag]) => flag);
    this.page.perform("Set Configuration Registers", "CONFig:FLAGs " + quoted(on.length ? on.join(",") : "none"));
  }

  writeAnyReg() {
    const data = parseHex16($("txtRegisterData").value);
    if (!data.ok) return this.page.refuse("HexData", '"' + $("txtRegisterData").value + '" ' + data.problem);
    const address = parseHex16($("txtRegisterAddr").value);
    if (!address.ok) return this.page.refuse("HexAddr", '"' + $("txtRegisterAddr").value + '" ' + address.problem);
    return this.page.perform("HexData Set", "REGister:VALue " + address.value + "," + data.value);
  }

  async readAnyReg() {
    const address = parseHex16($("txtRegisterAddr").value);
    if (!address.ok) return this.page.refuse("HexAddr", '"' + $("txtRegisterAddr").value + '" ' + address.problem);
    const answer = await this.page.perform("HexData Get", "REGister:VALue? " + address.value);
    if (answer !== null) $("txtRegisterData").value = hexByte(Number(answer));
    return answer;
  }

  showCalStat(elements) {
    const calstat = Number(elements[1]);
    kCalLights.forEach((id, i) => light(id, calstat === i));
    light("shpCalFlag", elements[2] === "1");
  }

  async calStat() {
    const answer = await this.page.perform("Get CALSTAT", "CALibration:STATus?");
    if (answer !== null) this.showCalStat(splitResponse(answer)[0]);
  }

  setCalClk() {
    const value = parseDecimal16($("txtCalClk").value);
    if (!value.ok) return this.page.refuse("CALCLK Value", '"' + $("txtCalClk").value + '" ' + value.problem);
    return this.page.perform("CALCLK Set", "CALibration:CLOCk " + value.value);
  }

  async getCalClk() {
    const answer = await this.page.perform("CALCLK Get", "CALibration:CLOCk?");
    if (answer !== null) $("txtCalClk").value = String(Number(answer));
  }

  async rwMem() {
    const write = $("chkWriteSMEM").checked;
    const readSmem = $("chkReadSMEM").checked;
    const readFmem = $("chkReadFMEM").checked;
    let data = { value: 0 };
    let address = { value: 0 };
    // Every text is converted before anything is sent: the data box first.
    if (write) {
      data = parseDecimal16($("txtMemData").value);
      if (!data.ok) return this.page.refuse("Data", '"' + $("txtMemData").value + '" ' + data.problem);
    }
    if (write || readSmem || readFmem) {
      address = parseDecimal16($("txtMemAddr").value);
      if (!address.ok) return this.page.refuse("Addr", '"' + $("txtMemAddr").value + '" ' + address.problem);
    }
    const scpi = write ? "MEMory:SMEM:VALue " + address.value + "," + data.value
      : readSmem ? "MEMory:SMEM:VALue? " + address.value
        : readFmem ? "MEMory:FMEM:VALue? " + address.value
          : "CALibration:UNCal " + onOff($("chkUnCal").checked);
    const answer = await this.page.perform("Set/Get Memory", scpi);
    if (answer) $("txtMemData").value = String(Number(answer));
    return answer;
  }

  syncMode() {
    return this.page.perform("Set SYNC Mode",
      "SYNChronize:MODE " + onOff($("chkSyncMan").checked) + "," + onOff($("chkSyncExt").checked));
  }

  selectQuadrant(q) {
    const option = document.querySelector('input[name=quadrant][value="' + q + '"]');
    if (option) option.checked = true;
  }

  setQuad() {
    const chosen = document.querySelector("input[name=quadrant]:checked");
    // No quadrant selected writes the quadrant bits 0, as quadrant 00 does.
    const q = chosen ? Number(chosen.value) : 0;
    const caption = ["00", "01", "10", "11"][q];
    return this.page.perform("Quadrant Set",
      "SYNChronize:QUADrant " + quoted(caption) + "," + onOff($("chkSyncExt").checked));
  }

  async getQuad() {
    const answer = await this.page.perform("Quadrant Get", "SYNChronize:QUADrant?");
    if (answer === null) return;
    const q = Number(splitResponse(answer)[0][1]);
    if (q >= 0 && q <= 3) this.selectQuadrant(q);
  }

  async syncAlarm() {
    const answer = await this.page.perform("Get SYNCALRM", "SYNChronize:ALARm?");
    if (answer !== null) $("txtSyncAlarm").value = String(Number(answer));
  }

  // SMEM 1..132 as one message of several units (progress, Cancel), offered
  // as the file qv4183ctl smem-save writes.
  async saveSmem() {
    const units = [];
    for (let first = 1; first <= kSmemLocations; first += kSaveUnit) {
      units.push(":MEMory:SMEM:DATA? " + first + "," + Math.min(first + kSaveUnit - 1, kSmemLocations));
    }
    const answer = await this.page.perform("Save SMEM to File", units.join(";"), units.length);
    if (answer === null) return null;
    const values = splitResponse(answer).flat().map(Number);
    if (values.length !== kSmemLocations) {
      this.page.refuse("Save SMEM to File", "the server gave " + values.length + " values, not " + kSmemLocations + "; nothing was saved");
      return null;
    }
    $("txtRegisterData").value = String(kSmemLocations);
    download("smem.txt", formatSmemFile(values));
    return values;
  }

  // The server reads the whole file before anything is sent, and writes
  // it a location a unit: progress, and Cancel between two locations.
  async loadSmem() {
    const input = $("fileFILE2SMEM");
    const reading = readChosen(input);
    input.value = "";
    const chosen = await reading;
    if (!chosen) return;
    const answer = await this.page.perform("Load File into SMEM", fileRequest("MEMory:SMEM:LOAD?", chosen));
    if (answer !== null) $("txtRegisterData").value = String(answer.file.values.length);
  }

  // Another client's unit, shown as the window shows its own results.
  follow(unit, response) {
    let args;
    if ((args = matchUnit(unit, "CONFig:FLAGs"))) {
      const given = (args[0] || "").split(",");
      if (given[0] && (given[0][0] === "+" || given[0][0] === "-")) {
        for (const item of given) {
          const flag = kConfigFlags.find(([name]) => name === item.slice(1));
          if (flag) this.setFlag(flag, item[0] === "+");
        }
      } else {
        for (const flag of kConfigFlags) this.setFlag(flag, given.includes(flag[0]));
      }
    } else if (matchUnit(unit, "CALibration:STATus?") && response.length >= 3) {
      this.showCalStat(response);
    } else if (matchUnit(unit, "CALibration:CLOCk?") && response.length) {
      $("txtCalClk").value = String(Number(response[0]));
    } else if ((args = matchUnit(unit, "CALibration:CLOCk")) && args.length) {
      $("txtCalClk").value = String(programNumber(args[0]));
    } else if ((args = matchUnit(unit, "REGister:VALue")) && args.length >= 2) {
      $("txtRegisterAddr").value = hexByte(programNumber(args[0]));
      $("txtRegisterData").value = hexByte(programNumber(args[1]));
    } else if ((args = matchUnit(unit, "REGister:VALue?")) && args.length && response.length) {
      $("txtRegisterAddr").value = hexByte(programNumber(args[0]));
      $("txtRegisterData").value = hexByte(Number(response[0]));
    } else if ((args = matchUnit(unit, "MEMory:SMEM:VALue")) && args.length >= 2) {
      this.memBox("chkWriteSMEM", args[0], programNumber(args[1]));
    } else if ((args = matchUnit(unit, "MEMory:SMEM:VALue?")) && args.length && response.length) {
      this.memBox("chkReadSMEM", args[0], Number(response[0]));
    } else if ((args = matchUnit(unit, "MEMory:FMEM:VALue?")) && args.length && response.length) {
      this.memBox("chkReadFMEM", args[0], Number(response[0]));
    } else if ((args = matchUnit(unit, "CALibration:UNCal")) && args.length) {
      for (const id of kMemBoxes) $(id).checked = false;
      $("chkUnCal").checked = /^(ON|1)$/i.test(args[0]);
    } else if (matchUnit(unit, "SYNChronize:ALARm?") && response.length) {
      $("txtSyncAlarm").value = String(Number(response[0]));
    } else if (matchUnit(unit, "SYNChronize:QUADrant?") && response.length >= 2) {
      const q = Number(response[1]);
      if (q >= 0 && q <= 3) this.selectQuadrant(q);
    } else if ((args = matchUnit(unit, "SYNChronize:QUADrant")) && args.length >= 1) {
      const q = ["00", "01", "10", "11"].indexOf(args[0]);
      if (q >= 0) this.selectQuadrant(q);
      if (args[1]) $("chkSyncExt").checked = /^(ON|1)$/i.test(args[1]);
    } else if ((args = matchUnit(unit, "SYNChronize:MODE")) && args.length >= 2) {
      if (!/^KEEP$/i.test(args[0])) $("chkSyncMan").checked = /^(ON|1)$/i.test(args[0]);
      if (!/^KEEP$/i.test(args[1])) $("chkSyncExt").checked = /^(ON|1)$/i.test(args[1]);
    }
  }

  setFlag([name, id], on) {
    if (name === "sdr") $(on ? "optSDR" : "optDDR").checked = true;
    else if (name === "unsigned") $(on ? "optUnsigned" : "opt2sComp").checked = true;
    else $(id).checked = on;
  }

  memBox(id, location, value) {
    for (const box of kMemBoxes) $(box).checked = box === id;
    $("txtMemAddr").value = String(programNumber(location));
    $("txtMemData").value = String(value);
  }
}
