# The files served under /panel/, compiled in as Qt resources (with
# register_rows.js, written at build time from the register table).
set(QV_WEB_FILES
  index.html
  panel.css
  app.js
  board.js
  wire.js
  download.js
  register_map.js
  main_panel.js
  register_view.js
  memory_view.js
  login.css
  login.html)
