# The web pages' files, relative to server/web/: compiled into
# qv4183-server and served under /panel/ (nothing else is).
set(QV_WEB_FILES
  login.css
  login.html
)
