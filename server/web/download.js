// Offers text the page made (a memory dump, a configuration, a table, a
// plot) as a file the browser saves, under the name the programs' own
// commands give it.

export function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type: type || "text/plain" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // The browser has taken the file by the next turn; a second later the
  // blob is let go.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
