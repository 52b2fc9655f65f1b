// One headless Firefox (Debian's firefox-esr) driven by puppeteer-core over
// WebDriver BiDi, for a Python test: one JSON request a line on stdin, one
// JSON answer a line on stdout ({"ok": value} or {"error": "..."}). The
// browser starts from the JSON in argv[2]: {downloads, width, height, zoom}.
// Errors the page logs to its console and uncaught exceptions are kept for
// the test to ask about ("errors").
"use strict";

const readline = require("readline");
const puppeteer = require("puppeteer-core");

const kFirefox = process.env.QV_FIREFOX || "/usr/bin/firefox-esr";
const kStepTimeout = 60000; // ms a step may take before the bridge gives up on it

async function start(options) {
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: kFirefox,
    headless: true,
    protocolTimeout: kStepTimeout,
    extraPrefsFirefox: {
      // Downloads go to the test's folder, without asking.
      "browser.download.folderList": 2,
      "browser.download.dir": options.downloads,
      "browser.download.useDownloadDir": true,
      "browser.download.always_ask_before_handling_new_types": false,
      "browser.download.alwaysOpenPanel": false,
      "browser.download.start_downloads_in_tmp_dir": false,
      "browser.helperApps.neverAsk.saveToDisk": "text/plain,text/csv,image/svg+xml,application/octet-stream",
    },
  });
  const page = await browser.newPage();
  page.setDefaultTimeout(kStepTimeout);
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error") errors.push("console: " + message.text());
  });
  page.on("pageerror", (error) => errors.push("exception: " + (error && error.message ? error.message : String(error))));
  await page.setViewport({ width: options.width, height: options.height, deviceScaleFactor: options.zoom || 1 });
  return { browser, page, errors };
}

// A script of the test's as the body of a function of `args`; run by the
// browser's automation, which the page's content security policy does not
// govern.
function expression(body, args) {
  return "(function () {" + body + "\n}).apply(null, " + JSON.stringify(args || []) + ")";
}

async function typeInto(page, selector, text) {
  await page.focus(selector);
  // Selected and typed over, as a user does.
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  if (text === "") {
    await page.keyboard.press("Delete");
    return;
  }
  const parts = text.split("\t");
  for (let i = 0; i < parts.length; i++) {
    if (i > 0) await page.keyboard.press("Tab");
    if (parts[i] !== "") await page.keyboard.type(parts[i]);
  }
}

async function perform(session, request) {
  const { page } = session;
  switch (request.op) {
    case "goto":
      await page.goto(request.url);
      return null;
    case "url":
      return page.url();
    case "script":
      return await page.evaluate(expression(request.body, request.args));
    case "click":
      await page.click(request.selector);
      return null;
    case "type":
      await typeInto(page, request.selector, request.text);
      return null;
    case "press":
      await page.keyboard.press(request.key);
      return null;
    case "upload": {
      const input = await page.$(request.selector);
      if (!input) throw new Error("no element " + request.selector);
      await input.uploadFile(request.path);
      return null;
    }
    case "screenshot":
      await page.screenshot({ path: request.path });
      return null;
    case "errors":
      return session.errors.slice();
    default:
      throw new Error("unknown request " + JSON.stringify(request.op));
  }
}

async function main() {
  const session = await start(JSON.parse(process.argv[2]));
  const answer = (value) => process.stdout.write(JSON.stringify(value) + "\n");
  answer({ ok: "ready" });
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    const request = JSON.parse(line);
    if (request.op === "close") break;
    try {
      const value = await perform(session, request);
      answer({ ok: value === undefined ? null : value });
    } catch (error) {
      const message = String(error && error.message ? error.message : error);
      // A script that met the page going away for the next one (a login,
      // a log out): the test may ask again.
      const navigating = request.op === "script" && /destroyed|navigat|no such frame|discarded/i.test(message);
      answer({ error: message, navigating });
    }
  }
  await session.browser.close();
}

main().catch((error) => {
  process.stdout.write(JSON.stringify({ error: "Firefox did not start: " + String(error && error.message ? error.message : error) }) + "\n");
  process.exit(1);
});
